// kbk schedule: a daily (or at-logon) backup registered with the Windows Task
// Scheduler, into dated files of which the newest N are kept. The definition
// is the engine's (engine/schedule.h), in the Scheduler's XML schema, so that
// --dry-run shows on any platform exactly what would be registered; the
// Scheduler is reached through taskschd/scheduler.h, as the dialog reaches it.
#include "engine/schedule.h"
#include "taskschd/scheduler.h"

#include "cli/commands/commands.h"

#include <stdlib.h>

#include <algorithm>

namespace {

// What the system names in its own encoding, as code page 932 (a character
// code page 932 lacks as '?'); on Windows the seam gives code page 932 already.
std::string SystemText(const std::string &native) {
#ifdef _WIN32
  return native;
#else
  std::string out;
  NativeToCp932(native, &out);
  return out;
#endif
}

// The system's words for a refusal, in kbk's sentence.
std::string ErrorText(const ScheduleError &error) {
  if (error.notWindows) return Msg(KM_SCHED_NOT_WINDOWS);
  if (error.code == 0 && error.text.empty()) return "";
  std::string code = ScheduleErrorCode(error);
  return error.text.empty() ? Msg(KM_SCHED_ERROR_CODE, code) : error.text + " (" + code + ")";
}

int SchedulerFailure(KbkIo *io, int rc, const ScheduleError &told) {
  std::string error = ErrorText(told);
  switch (rc) {
    case SCHED_NONE:
      Fail(io, Msg(KM_SCHED_NONE, error.empty() ? "" : Msg(KM_SCHED_ERROR_PAREN, error)));
      return KBK_EXIT_NO_SCHEDULER;
    case SCHED_DENIED:
      Fail(io, Msg(KM_SCHED_DENIED, error.empty() ? "" : Msg(KM_SCHED_ERROR_PAREN, error)));
      return KBK_EXIT_SCHEDULE_REFUSED;
    case SCHED_TAKEN:
      Fail(io, Msg(KM_SCHED_TAKEN, kScheduleTaskName));
      return KBK_EXIT_TASK_TAKEN;
    default:
      Fail(io, Msg(KM_SCHED_REFUSED, error.empty() ? "" : Msg(KM_SCHED_ERROR_COLON, error)));
      return KBK_EXIT_SCHEDULE_REFUSED;
  }
}

int ShowSchedule(KbkIo *io) {
  ScheduledTask task;
  ScheduleError error;
  int rc = ScheduleQuery(&task, &error);
  if (rc == SCHED_NOT_FOUND) {
    Out(io, Msg(KM_SCHED_NOT_REGISTERED), TEXT_NATIVE);
    return KBK_EXIT_OK;
  }
  if (rc != SCHED_OK) return SchedulerFailure(io, rc, error);
  std::string text = MsgData(KM_SCHED_TASK, kScheduleTaskName, task.ours ? "" : MsgData(KM_SCHED_OTHERS));
  // What the Scheduler gives back of the definition; the description holds
  // the same in words, for a Scheduler that keeps less of it.
  std::string when;
  if (task.xml.find("<LogonTrigger") != std::string::npos) {
    when = MsgData(KM_SCHED_AT_LOGON);
  } else {
    std::string start = ScheduleXmlValue(task.xml, "StartBoundary");
    if (task.xml.find("<CalendarTrigger") != std::string::npos && start.size() >= 16)
      when = MsgData(KM_SCHED_DAILY_AT, start.substr(11, 5));
  }
  std::string command = ScheduleXmlValue(task.xml, "Command");
  std::string arguments = ScheduleXmlValue(task.xml, "Arguments");
  std::string described = ScheduleXmlValue(task.xml, "Description");
  std::string untold = MsgData(KM_SCHED_NOT_TOLD);
  text += MsgData(KM_SCHED_WHEN, when.empty() ? untold : when);
  text += MsgData(KM_SCHED_RUNS, command.empty() ? untold : ScheduleQuoteArgument(command) + " " + arguments);
  if (!described.empty()) text += MsgData(KM_SCHED_DESCRIBED, described);
  // In code page 932, as kbk schedule shows the rest.
  static const int kStates[] = {KM_SCHED_STATE_UNKNOWN, KM_SCHED_STATE_DISABLED, KM_SCHED_STATE_QUEUED,
                                KM_SCHED_STATE_READY, KM_SCHED_STATE_RUNNING};
  bool known = task.state >= SCHED_STATE_UNKNOWN && task.state <= SCHED_STATE_RUNNING;
  text += MsgData(KM_SCHED_STATE, MsgData(known ? kStates[task.state] : KM_SCHED_STATE_UNKNOWN));
  if (task.lastRun.empty()) {
    text += MsgData(KM_SCHED_NEVER_RUN);
  } else {
    std::string result = task.lastResult == 0 ? MsgData(KM_SCHED_RUN_DONE)
                                              : MsgData(KM_SCHED_RUN_FAILED, std::to_string(task.lastResult));
    text += MsgData(KM_SCHED_LAST_RUN, task.lastRun, result);
  }
  if (!task.nextRun.empty()) text += MsgData(KM_SCHED_NEXT_RUN, task.nextRun);
  Out(io, text, TEXT_DATA);
  return KBK_EXIT_OK;
}

}  // namespace

int CmdSchedule(KbkIo *io, const KbkArgs &args) {
  std::string what = args.positional.empty() ? "" : args.positional[0];
  bool defining = what == "daily" || what == "logon";
  if (!what.empty() && !defining && what != "off") {
    Fail(io, Msg(KM_SCHED_WHAT));
    return KBK_EXIT_USAGE;
  }
  bool dryRun = args.Has("dry-run");
  for (const char *option : {"at", "folder", "keep"})
    if (!defining && args.values.count(option)) {
      Fail(io, Msg(KM_SCHED_OPTION_NEEDS_WHEN, option));
      return KBK_EXIT_USAGE;
    }
  if (!defining && (dryRun || args.Has("buttons") || args.Has("settings"))) {
    Fail(io, Msg(KM_SCHED_FLAGS_NEED_WHEN));
    return KBK_EXIT_USAGE;
  }
  if (what.empty()) return ShowSchedule(io);
  if (what == "off") {
    ScheduleError error;
    int rc = ScheduleDelete(args.Has("replace"), &error);
    if (rc == SCHED_NOT_FOUND) {
      Note(io, Msg(KM_SCHED_NOTHING_TO_REMOVE));
      return KBK_EXIT_OK;
    }
    if (rc != SCHED_OK) return SchedulerFailure(io, rc, error);
    Note(io, Msg(KM_SCHED_REMOVED));
    return KBK_EXIT_OK;
  }

  ScheduledBackup backup;
  backup.logon = what == "logon";
  auto at = args.values.find("at");
  if (at != args.values.end()) {
    if (backup.logon) {
      Fail(io, Msg(KM_SCHED_AT_LOGON_ONLY));
      return KBK_EXIT_USAGE;
    }
    if (!ScheduleParseTime(at->second, &backup.hour, &backup.minute)) {
      Fail(io, Msg(KM_SCHED_BAD_TIME));
      return KBK_EXIT_USAGE;
    }
  }
  auto keep = args.values.find("keep");
  if (keep != args.values.end()) {
    if (!ParseKeep(keep->second, &backup.keep)) {
      Fail(io, Msg(KM_SCHED_BAD_KEEP));
      return KBK_EXIT_USAGE;
    }
  }
  // The default folder is the launcher's, and the task's backups need the
  // launcher beside kbk: a task that could never back up is not registered.
  int bound = NeedLauncher(io, Msg(KM_SCHED_NEEDS_LAUNCHER));
  if (bound != KBK_EXIT_OK) return bound;
  backup.buttons = args.Has("buttons");
  backup.settings = args.Has("settings");
  backup.date = ScheduleStartDate();
  backup.user = SystemText(ScheduleUser());
  // The windowless twin beside kbk runs without a console window flashing up.
  backup.program = ScheduleWindowlessProgram();
  if (backup.program.empty()) backup.program = SystemText(ScheduleOwnProgram());
  auto folder = args.values.find("folder");
  if (folder != args.values.end()) {
    std::string named = folder->second;
#ifndef _WIN32
    named = ScheduleAbsolute(named);  // the current folder is native text here
#endif
    // A control character has no place in a folder's name, nor in the
    // definition's XML (a trail byte never is one).
    if (!NativeToCp932(named, &backup.folder) || backup.folder.empty() ||
        std::any_of(backup.folder.begin(), backup.folder.end(), [](char c) { return (unsigned char)c < 0x20; })) {
      Fail(io, Msg(KM_SCHED_BAD_FOLDER));
      return KBK_EXIT_USAGE;
    }
#ifdef _WIN32
    backup.folder = ScheduleAbsolute(backup.folder);
#endif
  } else {
    // Beside the undo folder, in the launcher's user data folder.
    if (ScheduleDefaultFolder(&backup.folder) != 0) {
      Fail(io, Msg(KM_SCHED_NO_DATA_FOLDER));
      return KBK_EXIT_NOT_WRITTEN;
    }
  }
  if (dryRun) {
    // UTF-8 as declared, whatever the terminal's encoding, so that the
    // bytes printed are the definition an XML reader takes.
    Out(io, Cp932ToUtf8(ScheduleTaskXml(backup, "UTF-8")), TEXT_JSON);
    Note(io, MsgData(KM_SCHED_DRY_RUN, ScheduleCommandLine(backup)), TEXT_DATA);
    return KBK_EXIT_OK;
  }
  ScheduleError error;
  int rc = ScheduleBackupTask(backup, args.Has("replace"), &error);
  if (rc == SCHED_NO_FOLDER) {
    Fail(io, FolderNotMade(backup.folder, TEXT_DATA) + MsgData(KM_SCHED_NOTHING_REGISTERED), TEXT_DATA);
    return KBK_EXIT_NOT_WRITTEN;
  }
  if (rc != SCHED_OK) return SchedulerFailure(io, rc, error);
  std::string when = backup.logon ? MsgData(KM_SCHED_EVERY_LOGON)
                                  : MsgData(KM_SCHED_DAILY_AT, ScheduleTimeText(backup.hour, backup.minute));
  Out(io, MsgData(KM_SCHED_REGISTERED, when, backup.folder, std::to_string(backup.keep)), TEXT_DATA);
  Note(io, MsgData(KM_SCHED_RUNS_NOTE, ScheduleCommandLine(backup)), TEXT_DATA);
  return KBK_EXIT_OK;
}
