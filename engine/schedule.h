/* The scheduled backup's task: what it does and when, its definition in the
 * Task Scheduler's XML schema (version 1.2), and the same read back from a
 * definition the Scheduler returns. Both front ends build and read the task
 * here, so that the dialog and kbk schedule register the same thing; the
 * Scheduler itself is reached through taskschd/scheduler.h. Texts are code
 * page 932. Nothing here shows anything or touches the Scheduler. */
#pragma once
#include <string>

/* The task's name in the Scheduler's root folder, and the mark in its
 * definition that tells a task of ours from another program's of that name. */
extern const char kScheduleTaskName[];
extern const char kScheduleSource[];
/* The default folder's name in the launcher's user data folder (beside Undo). */
extern const char kScheduleFolderName[];

/* The defaults are those of kbk schedule daily: 12:30, 10 kept, both parts. */
struct ScheduledBackup {
  bool logon = false;   // at the user's logon, else daily
  int hour = 12, minute = 30;
  std::string date;     // the first day, "YYYY-MM-DD"
  std::string user;     // DOMAIN\user (the principal, and whose logon counts)
  std::string program;  // the full path of the program the task runs
  std::string folder;   // where the dated backups go
  int keep = 10;
  bool buttons = false, settings = false;  // neither: both
};

/* The definition in the Task Scheduler's XML schema (version 1.2), code
 * page 932 with a line feed after each line; its declaration names
 * `encoding`, the one it is handed on in: "UTF-16" for the Scheduler, which
 * takes it as UTF-16 text, "UTF-8" for one printed as UTF-8. */
std::string ScheduleTaskXml(const ScheduledBackup &backup, const char *encoding);
/* The command line the task runs (program and arguments), for the user. */
std::string ScheduleCommandLine(const ScheduledBackup &backup);

/* "<user data folder>\Backups" into *folder: 0, or -1 when the launcher names
 * no user data folder or the path does not fit (*folder unchanged). */
int ScheduleDefaultFolder(std::string *folder);
/* Today as "YYYY-MM-DD", in the local time the dated backups are named by. */
std::string ScheduleStartDate();

/* What a registered definition says: when, the folder, how many are kept
 * and the parts, from its description (which a Scheduler that keeps less of
 * a definition, as Wine's, still gives back) or else from its trigger and
 * arguments. 0 with *backup filled (the rest left as it was); -1 when the
 * definition tells too little (*backup unchanged). */
int ReadScheduledBackup(const std::string &xml, ScheduledBackup *backup);

/* The text of element <tag> in xml with its entities undone, or "". */
std::string ScheduleXmlValue(const std::string &xml, const std::string &tag);
/* One argument as the Windows command line parser reads it back: quoted,
 * with the backslashes before a quote (or before the closing one) doubled.
 * Double-byte characters pass whole (a trail byte 0x5C is no backslash). */
std::string ScheduleQuoteArgument(const std::string &arg);
/* "HH:MM", 00:00 to 23:59, into *hour and *minute: true, or false. */
bool ScheduleParseTime(const std::string &text, int *hour, int *minute);
/* The time as "HH:MM" (each part taken modulo 100, a negative one as 0). */
std::string ScheduleTimeText(int hour, int minute);
