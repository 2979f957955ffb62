/* What the automatic backups dialog shows, asks and does around the Task
 * Scheduler, kept apart from its windows (it reaches them through the os/
 * seam) so that it is tested on every platform. The task is registered,
 * replaced and removed exactly as kbk schedule does it: the engine's
 * definition (engine/schedule.h) through taskschd/scheduler.h.
 *
 * Calling order: ScheduleQuery, then ScheduleStatusText and OpeningForm for
 * the dialog's first look; on OK, ApplyScheduleForm with what the fields
 * hold. */
#pragma once
#include "engine/schedule.h"
#include "os/os.h"
#include "taskschd/scheduler.h"

#include <string>

enum { SCHEDULE_DAILY = 0, SCHEDULE_LOGON = 1, SCHEDULE_OFF = 2 };

/* The dialog's fields as texts (code page 932), and its choices. */
struct ScheduleForm {
  int mode = SCHEDULE_DAILY;
  std::string hour, minute;  // digits
  std::string folder;
  std::string keep;
  bool buttons = true, settings = true;
};

/* The line on what is registered now, when it last ran and how that ended:
 * ScheduleQuery's result, its task and its error. */
std::string ScheduleStatusText(int queried, const ScheduledTask &task, const ScheduleError &error);

/* What the dialog opens with: our registered task as it reads back, else
 * kbk schedule daily's defaults (12:30, Backups in the launcher's user data
 * folder, or an empty folder when the launcher names none, 10 kept, both
 * parts). */
ScheduleForm OpeningForm(int queried, const ScheduledTask &task);

enum {
  SCHEDULE_APPLIED = 0,  /* registered, replaced or removed (or nothing to remove), and told */
  SCHEDULE_NOT_APPLIED = 1 /* a field refused, the replacing declined, or the Scheduler refused:
                              told; the registered task is as it was */
};
/* Does what OK asks, every message over `owner`: refuses a time outside
 * 0:00 to 23:59, a count outside 1 to 999999, an empty folder or no
 * kbkw.exe beside the program; a relative folder is taken from the current
 * folder; both parts chosen is kbk's default (no --buttons, no --settings).
 * Another program's task of the name is replaced only after a Yes to text
 * 32, removed only after a Yes to text 51. */
int ApplyScheduleForm(OsWindow owner, const ScheduleForm &form);
