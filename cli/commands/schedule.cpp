// kbk schedule: a daily (or at-logon) backup registered with the Windows Task
// Scheduler, into dated files of which the newest N are kept; the definition
// is built here, in the Scheduler's XML schema, so that --dry-run shows on
// any platform exactly what would be registered.
#include "cli/commands/schedule.h"
#include "cli/taskschd/scheduler.h"

#include "cli/commands/commands.h"
#include "engine/dated.h"
#include "engine/engine.h"
#include "os/os.h"
#include "text/text.h"

#include <stdio.h>
#include <string.h>

const char kScheduleTaskName[] = "KBackup";
const char kScheduleSource[] = "KBackup kbk schedule";

namespace {

std::string XmlText(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// One argument as the Windows command line parser reads it back: quoted,
// with the backslashes before a quote (or before the closing one) doubled.
// Double-byte characters pass whole (a trail byte 0x5C is no backslash).
std::string QuoteArgument(const std::string &arg) {
  std::string out = "\"";
  size_t slashes = 0;
  for (size_t i = 0; i < arg.size(); ++i) {
    unsigned char c = (unsigned char)arg[i];
    if (IsCp932LeadByte(c) && i + 1 < arg.size()) {
      out += arg.substr(i, 2);
      ++i;
      slashes = 0;
      continue;
    }
    if (c == '\\') {
      ++slashes;
    } else {
      if (c == '"') out += std::string(slashes + 1, '\\');
      slashes = 0;
    }
    out += (char)c;
  }
  out += std::string(slashes, '\\');
  return out + "\"";
}

std::string Two(int n) {
  n = n < 0 ? 0 : n % 100;
  return std::string(1, (char)('0' + n / 10)) + (char)('0' + n % 10);
}

std::string BackupArguments(const ScheduledBackup &s) {
  std::string args = "backup " + QuoteArgument(s.folder) + " --keep " + std::to_string(s.keep);
  if (s.buttons) args += " --buttons";
  if (s.settings) args += " --settings";
  return args;
}

std::string FolderOf(const std::string &path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = (unsigned char)path[i];
    if (IsCp932LeadByte(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') end = i;
  }
  return path.substr(0, end);
}

// "HH:MM", 00:00 to 23:59.
bool ParseTime(const std::string &text, int *hour, int *minute) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  *hour = (text[0] - '0') * 10 + (text[1] - '0');
  *minute = (text[3] - '0') * 10 + (text[4] - '0');
  return *hour < 24 && *minute < 60;
}

// Today as "YYYY-MM-DD", from the local time the dated backups are named by.
std::string Today() {
  char stamp[15];
  DatedBackupStamp(stamp);
  return std::string(stamp, 4) + "-" + std::string(stamp + 4, 2) + "-" + std::string(stamp + 6, 2);
}

// The value between <tag> and </tag> in xml, or "".
std::string Element(const std::string &xml, const std::string &tag) {
  size_t at = xml.find("<" + tag + ">");
  if (at == std::string::npos) return "";
  at += tag.size() + 2;
  size_t end = xml.find("</" + tag + ">", at);
  return end == std::string::npos ? "" : xml.substr(at, end - at);
}

std::string Unescaped(std::string text) {
  const char *const from[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&amp;"};
  const char *const to[] = {"<", ">", "\"", "'", "&"};
  for (int k = 0; k < 5; ++k)
    for (size_t at = text.find(from[k]); at != std::string::npos; at = text.find(from[k], at + 1))
      text.replace(at, strlen(from[k]), to[k]);
  return text;
}

int SchedulerFailure(KbkIo *io, int rc, const std::string &error) {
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
  std::string error;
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
    std::string start = Element(task.xml, "StartBoundary");
    if (task.xml.find("<CalendarTrigger") != std::string::npos && start.size() >= 16)
      when = MsgData(KM_SCHED_DAILY_AT, start.substr(11, 5));
  }
  std::string command = Element(task.xml, "Command");
  std::string arguments = Unescaped(Element(task.xml, "Arguments"));
  std::string described = Unescaped(Element(task.xml, "Description"));
  std::string untold = MsgData(KM_SCHED_NOT_TOLD);
  text += MsgData(KM_SCHED_WHEN, when.empty() ? untold : when);
  text += MsgData(KM_SCHED_RUNS, command.empty() ? untold : QuoteArgument(Unescaped(command)) + " " + arguments);
  if (!described.empty()) text += MsgData(KM_SCHED_DESCRIBED, described);
  text += MsgData(KM_SCHED_STATE, task.state);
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

std::string ScheduleCommandLine(const ScheduledBackup &s) { return QuoteArgument(s.program) + " " + BackupArguments(s); }

std::string ScheduleTaskXml(const ScheduledBackup &s) {
  std::string trigger;
  if (s.logon) {
    trigger = "    <LogonTrigger>\r\n"
              "      <Enabled>true</Enabled>\r\n"
              "      <UserId>" + XmlText(s.user) + "</UserId>\r\n"
              "    </LogonTrigger>\r\n";
  } else {
    trigger = "    <CalendarTrigger>\r\n"
              "      <StartBoundary>" + s.date + "T" + Two(s.hour) + ":" + Two(s.minute) + ":00</StartBoundary>\r\n"
              "      <Enabled>true</Enabled>\r\n"
              "      <ScheduleByDay>\r\n"
              "        <DaysInterval>1</DaysInterval>\r\n"
              "      </ScheduleByDay>\r\n"
              "    </CalendarTrigger>\r\n";
  }
  std::string when = s.logon ? "logon" : "daily --at " + Two(s.hour) + ":" + Two(s.minute);
  std::string described = "kbk schedule " + when + " --folder " + QuoteArgument(s.folder) + " --keep " +
                          std::to_string(s.keep) + (s.buttons ? " --buttons" : "") + (s.settings ? " --settings" : "");
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         "  <RegistrationInfo>\r\n"
         "    <Source>" + XmlText(kScheduleSource) + "</Source>\r\n"
         "    <Description>" + XmlText(described) + "</Description>\r\n"
         "  </RegistrationInfo>\r\n"
         "  <Triggers>\r\n" + trigger +
         "  </Triggers>\r\n"
         "  <Principals>\r\n"
         "    <Principal id=\"Author\">\r\n"
         "      <UserId>" + XmlText(s.user) + "</UserId>\r\n"
         "      <LogonType>InteractiveToken</LogonType>\r\n"
         "      <RunLevel>LeastPrivilege</RunLevel>\r\n"
         "    </Principal>\r\n"
         "  </Principals>\r\n"
         "  <Settings>\r\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
         "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\r\n"
         "    <ExecutionTimeLimit>PT1H</ExecutionTimeLimit>\r\n"
         "    <Priority>7</Priority>\r\n"
         "    <Enabled>true</Enabled>\r\n"
         "  </Settings>\r\n"
         "  <Actions Context=\"Author\">\r\n"
         "    <Exec>\r\n"
         "      <Command>" + XmlText(s.program) + "</Command>\r\n"
         "      <Arguments>" + XmlText(BackupArguments(s)) + "</Arguments>\r\n"
         "      <WorkingDirectory>" + XmlText(FolderOf(s.program)) + "</WorkingDirectory>\r\n"
         "    </Exec>\r\n"
         "  </Actions>\r\n"
         "</Task>\r\n";
}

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
    std::string error;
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
    if (!ParseTime(at->second, &backup.hour, &backup.minute)) {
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
  backup.date = Today();
  backup.user = ScheduleUser();
  backup.program = ScheduleProgramPath();
  auto folder = args.values.find("folder");
  if (folder != args.values.end()) {
    if (!NativeToCp932(folder->second, &backup.folder) || backup.folder.empty()) {
      Fail(io, Msg(KM_SCHED_BAD_FOLDER));
      return KBK_EXIT_USAGE;
    }
    backup.folder = ScheduleAbsolute(backup.folder);
  } else {
    // Beside the undo folder, in the launcher's user data folder.
    char data[USER_DATA_SIZE];
    ReadUserDataFolder(data);
    char path[OS_MAX_PATH];
    if (data[0] == '\0' || OsJoinPath(data, "Backups", path, sizeof path) != 0) {
      Fail(io, Msg(KM_SCHED_NO_DATA_FOLDER));
      return KBK_EXIT_NOT_WRITTEN;
    }
    backup.folder = path;
  }
  std::string xml = ScheduleTaskXml(backup);
  if (dryRun) {
    Out(io, xml, TEXT_DATA);
    Note(io, MsgData(KM_SCHED_DRY_RUN, ScheduleCommandLine(backup)), TEXT_DATA);
    return KBK_EXIT_OK;
  }
  // Made now, so that the first run does not fail on it.
  if (!OsIsFolder(backup.folder.c_str()) && OsMakeFolder(backup.folder.c_str()) != 0) {
    Fail(io, FolderNotMade(backup.folder, TEXT_DATA) + MsgData(KM_SCHED_NOTHING_REGISTERED), TEXT_DATA);
    return KBK_EXIT_NOT_WRITTEN;
  }
  std::string error;
  int rc = ScheduleRegister(xml, args.Has("replace"), &error);
  if (rc != SCHED_OK) return SchedulerFailure(io, rc, error);
  std::string when = backup.logon ? MsgData(KM_SCHED_EVERY_LOGON)
                                  : MsgData(KM_SCHED_DAILY_AT, Two(backup.hour) + ":" + Two(backup.minute));
  Out(io, MsgData(KM_SCHED_REGISTERED, when, backup.folder, std::to_string(backup.keep)), TEXT_DATA);
  Note(io, MsgData(KM_SCHED_RUNS_NOTE, ScheduleCommandLine(backup)), TEXT_DATA);
  return KBK_EXIT_OK;
}
