// kbk schedule: the task definition it registers with the Windows Task
// Scheduler, and the Scheduler itself behind a small interface (Windows
// only; elsewhere every call says there is none).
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

// The task's name in the Scheduler's root folder, and the mark in its
// definition that tells a task of ours from another program's of that name.
extern const char kScheduleTaskName[];
extern const char kScheduleSource[];

// The definition in the Task Scheduler's XML schema (version 1.2), code
// page 932 with a line feed after each line; its declaration names
// `encoding`, the one it is handed on in: "UTF-16" for the Scheduler, which
// takes it as UTF-16 text, "UTF-8" for one printed as UTF-8.
std::string ScheduleTaskXml(const ScheduledBackup &backup, const char *encoding);
// The command line the task runs (program and arguments), for the user.
std::string ScheduleCommandLine(const ScheduledBackup &backup);

// ---- The Task Scheduler (kbk_taskschd.cpp) ----

enum {
  SCHED_OK = 0,
  SCHED_NONE = 1,     // no Task Scheduler here (not Windows, too old, or its service is off)
  SCHED_DENIED = 2,   // access denied
  SCHED_TAKEN = 3,    // a task of that name is another program's
  SCHED_FAILED = 4,   // any other refusal (the system's text in `error`)
  SCHED_NOT_FOUND = 5 // no task of that name
};

struct ScheduledTask {
  bool ours = false;
  std::string xml;      // the definition as the Scheduler gives it back (code page 932)
  std::string state;    // "ready", "running", "disabled" ... in the user's language (code page 932)
  std::string lastRun;  // "YYYY-MM-DD HH:MM:SS", empty when it never ran
  long lastResult = 0;  // the last run's exit code (or the Scheduler's code)
  std::string nextRun;
};

// Registers the definition under kScheduleTaskName for the current user
// (interactive token). A task of that name that is not ours is replaced only
// with `replace`.
int ScheduleRegister(const std::string &xml, bool replace, std::string *error);
int ScheduleQuery(ScheduledTask *task, std::string *error);
// Removes our task (another program's only with `replace`).
int ScheduleDelete(bool replace, std::string *error);
// This program's own path, the windowless twin beside it when there is one
// (kbkw.exe runs without a console window), and the current user.
std::string ScheduleProgramPath();
std::string ScheduleUser();
// `path` made absolute from the current folder: the task runs elsewhere.
std::string ScheduleAbsolute(const std::string &path);
