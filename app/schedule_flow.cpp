// The automatic backups dialog's texts and its one call on OK; see
// schedule_flow.h.
#include "app/schedule_flow.h"

#include "app/text_format.h"
#include "jtext.h"
#include "res/resource.h"

#include <stdlib.h>

namespace {

// Carries the dialog's choices to the Task Scheduler calls and turns their results into messages.
// ApplyScheduleForm goes to Remove or to Register, and both first call the Scheduler without leave
// to touch another program's task, then repeat the call with it only after a Yes. Register has
// ReadForm check the fields first, so a refused field never reaches the Scheduler.
// ScheduleStatusText and OpeningForm go the other way and read the registered task's XML back
// through ReadScheduledBackup. Nothing is kept here between calls.
std::string When(const ScheduledBackup &b) {
  return b.logon ? LoadText(IDS_SCHED_AT_LOGON) : FormatText(IDS_SCHED_DAILY_AT, {ScheduleTimeText(b.hour, b.minute)});
}

// The system's words for a refusal on a line of their own, or "".
std::string Detail(const ScheduleError &error) {
  // The result brings its own line break, so a message with no detail gets no empty line beneath
  // it.
  if (error.notWindows || (error.code == 0 && error.text.empty())) return "";
  std::string code = ScheduleErrorCode(error);
  std::string told = error.text.empty() ? FormatText(IDS_SCHED_ERROR_CODE, {code}) : error.text + " " + code;
  return "\n(" + told + ")";
}

void Tell(OsWindow owner, const std::string &text, unsigned icon) {
  OsMessageBox(owner, text.c_str(), JT_CAPTION, OS_MB_OK | icon);
}

// A field of digits as a number within [low, high], or -1.
long Number(const std::string &text, long low, long high) {
  // Six digits at most keep atol within a long. Signs and blanks are refused, so -1 can only mean
  // a bad field. With the range 0 to 23, "07" gives 7 and "24" gives -1.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  long n = atol(text.c_str());
  return n >= low && n <= high ? n : -1;
}

// The Scheduler's refusal as the dialog tells it.
int Refused(OsWindow owner, int rc, const ScheduleError &error) {
  // Every other code falls to the general refusal, so callers must deal with SCHED_OK and
  // SCHED_TAKEN before they come here.
  unsigned id = rc == SCHED_NONE ? IDS_SCHED_NONE : rc == SCHED_DENIED ? IDS_SCHED_DENIED : IDS_SCHED_REFUSED;
  Tell(owner, FormatText(id, {Detail(error)}), OS_MB_ICONEXCLAMATION);
  return SCHEDULE_NOT_APPLIED;
}

// Another program's task of the name is taken over (text 32) or removed
// (text 51) only on Yes.
bool AskTakeOver(OsWindow owner, unsigned question) {
  std::string text = FormatText(question, {kScheduleTaskName});
  return OsMessageBox(owner, text.c_str(), JT_CAPTION, OS_MB_YESNO | OS_MB_ICONQUESTION) == OS_IDYES;
}

int Remove(OsWindow owner) {
  ScheduleError error;
  int rc = ScheduleDelete(false, &error);
  if (rc == SCHED_TAKEN && AskTakeOver(owner, IDS_SCHED_TAKEN_REMOVE)) rc = ScheduleDelete(true, &error);
  // Still taken after a No: the question was message enough, so nothing more is told.
  if (rc == SCHED_TAKEN) return SCHEDULE_NOT_APPLIED;
  if (rc == SCHED_NOT_FOUND) return SCHEDULE_APPLIED;  // nothing was registered: nothing to tell
  if (rc != SCHED_OK) return Refused(owner, rc, error);
  Tell(owner, LoadText(IDS_SCHED_REMOVED), OS_MB_ICONINFORMATION);
  return SCHEDULE_APPLIED;
}

// The form as the task's definition: 0, or the refusal's text id.
unsigned ReadForm(const ScheduleForm &form, ScheduledBackup *b) {
  // At logon the time fields are not read, so a bad time left in them cannot refuse the form.
  b->logon = form.mode == SCHEDULE_LOGON;
  if (!b->logon) {
    long hour = Number(form.hour, 0, 23), minute = Number(form.minute, 0, 59);
    if (hour < 0 || minute < 0) return IDS_SCHED_BAD_TIME;
    b->hour = (int)hour;
    b->minute = (int)minute;
  }
  long keep = Number(form.keep, 1, 999999);
  if (keep < 0) return IDS_SCHED_BAD_KEEP;
  b->keep = (int)keep;
  if (form.folder.empty()) return IDS_SCHED_NEED_FOLDER;
  if (!form.buttons && !form.settings) return IDS_NO_CONTENT;
  // A flag is set only when its part is chosen alone: both boxes checked give false and false,
  // buttons alone true and false. Neither box would also give two false flags and so read as both
  // parts, which is why it is refused above.
  b->buttons = form.buttons && !form.settings;
  b->settings = form.settings && !form.buttons;
  b->program = ScheduleWindowlessProgram();
  if (b->program.empty()) return IDS_SCHED_NO_PROGRAM;
  b->folder = ScheduleAbsolute(form.folder);
  b->date = ScheduleStartDate();
  b->user = ScheduleUser();
  return 0;
}

int Register(OsWindow owner, const ScheduleForm &form) {
  ScheduledBackup backup;
  unsigned refusal = ReadForm(form, &backup);
  if (refusal != 0) {
    Tell(owner, LoadText(refusal), OS_MB_ICONEXCLAMATION);
    return SCHEDULE_NOT_APPLIED;
  }
  ScheduleError error;
  int rc = ScheduleBackupTask(backup, false, &error);
  if (rc == SCHED_TAKEN && AskTakeOver(owner, IDS_SCHED_TAKEN)) rc = ScheduleBackupTask(backup, true, &error);
  if (rc == SCHED_TAKEN) return SCHEDULE_NOT_APPLIED;
  if (rc == SCHED_NO_FOLDER) {
    int code = 0;
    OsLastFailure(&code);
    // Code 0 fills the text's second place with nothing.
    std::string reason = code != 0 ? "\n(" + FormatText(IDS_SCHED_ERROR_CODE, {std::to_string(code)}) + ")" : "";
    Tell(owner, FormatText(IDS_SCHED_NO_FOLDER, {backup.folder, reason}), OS_MB_ICONEXCLAMATION);
    return SCHEDULE_NOT_APPLIED;
  }
  if (rc != SCHED_OK) return Refused(owner, rc, error);
  // The folder told is the absolute one that was registered, not the text typed.
  Tell(owner, FormatText(IDS_SCHED_REGISTERED, {When(backup), backup.folder, std::to_string(backup.keep)}),
       OS_MB_ICONINFORMATION);
  return SCHEDULE_APPLIED;
}

}  // namespace

std::string ScheduleStatusText(int queried, const ScheduledTask &task, const ScheduleError &error) {
  if (queried == SCHED_NOT_FOUND) return LoadText(IDS_SCHED_NOT_REGISTERED);
  if (queried != SCHED_OK) return FormatText(IDS_SCHED_UNKNOWN, {Detail(error)});
  ScheduledBackup registered;
  // A task whose XML does not read back as a backup still gets a status line, with a text in place
  // of its time.
  std::string when = ReadScheduledBackup(task.xml, &registered) == 0 ? When(registered) : LoadText(IDS_SCHED_NOT_TOLD);
  std::string last;
  // Tested before lastResult, which is not looked at for a task that never ran.
  if (task.lastRun.empty())
    last = LoadText(IDS_SCHED_NEVER_RUN);
  else if (task.lastResult == 0)
    last = FormatText(IDS_SCHED_RUN_DONE, {task.lastRun});
  else
    last = FormatText(IDS_SCHED_RUN_FAILED, {task.lastRun, std::to_string(task.lastResult)});
  return FormatText(IDS_SCHED_STATUS, {when, task.ours ? "" : LoadText(IDS_SCHED_OTHERS), last});
}

ScheduleForm OpeningForm(int queried, const ScheduledTask &task) {
  ScheduledBackup b;
  // Another program's task must not fill the fields, even if its XML would read back.
  bool registered = queried == SCHED_OK && task.ours && ReadScheduledBackup(task.xml, &b) == 0;
  if (!registered) {
    // Drops whatever a failed read left in b.
    b = ScheduledBackup();
    if (ScheduleDefaultFolder(&b.folder) != 0) b.folder.clear();
  }
  ScheduleForm form;
  // SCHEDULE_OFF is not an opening choice: with nothing registered the form opens on daily.
  form.mode = b.logon ? SCHEDULE_LOGON : SCHEDULE_DAILY;
  form.hour = std::to_string(b.hour);
  // The cut at 3 needs a two-digit hour in front: "07:05" gives "05".
  form.minute = ScheduleTimeText(b.hour, b.minute).substr(3);  // two digits, as the time is written
  form.folder = b.folder;
  form.keep = std::to_string(b.keep);
  // Neither flag: both parts.
  form.buttons = b.buttons || !b.settings;
  form.settings = b.settings || !b.buttons;
  return form;
}

int ApplyScheduleForm(OsWindow owner, const ScheduleForm &form) {
  return form.mode == SCHEDULE_OFF ? Remove(owner) : Register(owner, form);
}
