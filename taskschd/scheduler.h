/* The Windows Task Scheduler (2.0) behind a small interface, for both front
 * ends: the scheduled backup's task (engine/schedule.h) registered, queried
 * and removed under kScheduleTaskName in the root folder, for the current
 * user with an interactive token. Elsewhere every call says there is none.
 * Each call opens and closes COM on the calling thread by itself. Nothing
 * here shows anything: a failure comes back as a SCHED_ code and the system's
 * own words (ScheduleError), which the front end puts into its sentence. */
#pragma once
#include "engine/schedule.h"

#include <string>

enum {
  SCHED_OK = 0,
  SCHED_NONE = 1,     // no Task Scheduler here (not Windows, too old, or its service is off)
  SCHED_DENIED = 2,   // access denied
  SCHED_TAKEN = 3,    // a task of that name is another program's
  SCHED_FAILED = 4,   // any other refusal
  SCHED_NOT_FOUND = 5, // no task of that name
  SCHED_NO_FOLDER = 6  // ScheduleBackupTask: the backups' folder cannot be made (OsLastFailure says why)
};

/* Why the Scheduler refused. notWindows: there is none on this platform.
 * Else code is the system's HRESULT (0: nothing to tell) and text its words
 * for it in code page 932 ("" when the system has none). */
struct ScheduleError {
  bool notWindows = false;
  long code = 0;
  std::string text;
};
/* The code as the system writes it, "0x80070005". */
std::string ScheduleErrorCode(const ScheduleError &error);

/* The task's state as the Scheduler tells it (TASK_STATE's values). */
enum {
  SCHED_STATE_UNKNOWN = 0,
  SCHED_STATE_DISABLED = 1,
  SCHED_STATE_QUEUED = 2,
  SCHED_STATE_READY = 3,
  SCHED_STATE_RUNNING = 4
};

struct ScheduledTask {
  bool ours = false;
  std::string xml;      // the definition as the Scheduler gives it back (code page 932)
  int state = SCHED_STATE_UNKNOWN;
  std::string lastRun;  // "YYYY-MM-DD HH:MM:SS", empty when it never ran
  long lastResult = 0;  // the last run's exit code (or the Scheduler's code)
  std::string nextRun;  // "" when none
};

/* Registers the definition under kScheduleTaskName. A task of that name that
 * is not ours is replaced only with `replace` (else SCHED_TAKEN). */
int ScheduleRegister(const std::string &xml, bool replace, ScheduleError *error);
/* Makes the backups' folder when it is missing (so that the first run does
 * not fail on it), then registers the task that `backup` defines. SCHED_OK,
 * SCHED_NO_FOLDER (nothing registered), or ScheduleRegister's refusal. */
int ScheduleBackupTask(const ScheduledBackup &backup, bool replace, ScheduleError *error);
/* The registered task of that name, ours or not. SCHED_NOT_FOUND: none. */
int ScheduleQuery(ScheduledTask *task, ScheduleError *error);
/* Removes our task (another program's only with `replace`). */
int ScheduleDelete(bool replace, ScheduleError *error);

/* kbkw.exe (kbk without a console window, which the task runs) beside this
 * program, or "" when it is not there. */
std::string ScheduleWindowlessProgram();
/* This program's own path. */
std::string ScheduleOwnProgram();
/* The current user, DOMAIN\user. */
std::string ScheduleUser();
/* `path` made absolute from the current folder: the task runs elsewhere. */
std::string ScheduleAbsolute(const std::string &path);
