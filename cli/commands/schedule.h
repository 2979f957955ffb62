// kbk schedule: the task definition it registers with the Windows Task
// Scheduler (cli/taskschd/scheduler.h).
#pragma once
#include <string>

// What the scheduled backup does and when. Texts are code page 932, as
// everything in kbk.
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

// The definition in the Task Scheduler's XML schema (version 1.2), code
// page 932 with a line feed after each line; its declaration names
// `encoding`, the one it is handed on in: "UTF-16" for the Scheduler, which
// takes it as UTF-16 text, "UTF-8" for one printed as UTF-8.
std::string ScheduleTaskXml(const ScheduledBackup &backup, const char *encoding);
// The command line the task runs (program and arguments), for the user.
std::string ScheduleCommandLine(const ScheduledBackup &backup);
