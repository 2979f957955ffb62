// kbk schedule: a daily (or at-logon) backup registered with the Windows Task
// Scheduler, into dated files of which the newest N are kept; the definition
// is built here, in the Scheduler's XML schema, so that --dry-run shows on
// any platform exactly what would be registered.
#include "cli/kbk_schedule.h"

#include "cli/kbk_internal.h"
#include "engine/engine.h"
#include "engine/undo.h"
#include "os/os.h"
#include "text/text.h"

#include <stdio.h>
#include <string.h>

// Turns a kbk schedule command line into a task definition and hands it to the Windows Task
// Scheduler, or shows or removes the task already there. CmdSchedule checks the options, fills a
// ScheduledBackup and passes it to ScheduleTaskXml; the resulting text is either printed for a dry
// run or registered. BackupArguments feeds both the definition and the command line shown to the
// user, so the two agree. ShowSchedule goes the other way and picks the trigger, command and
// description out of the XML the Scheduler returns. Results other than success or a missing task
// end in SchedulerFailure, which picks the message and exit code.
const char kScheduleTaskName[] = "KBackup";
const char kScheduleSource[] = "KBackup kbk schedule";

namespace {

// Escapes text for element content. Going byte by byte is enough for code page 932: its trail
// bytes start at 0x40, above all five characters replaced here, so half of a double-byte character
// is never taken for markup.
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
  // Length of the run of backslashes just copied; any other character, double-byte ones included,
  // ends the run.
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
      // The run before the quote is already in the output once, so adding as many again plus one
      // gives 2n+1: the parser reads n backslashes and a literal quote. One backslash and a quote
      // become three backslashes and a quote.
      if (c == '"') out += std::string(slashes + 1, '\\');
      slashes = 0;
    }
    out += (char)c;
  }
  out += std::string(slashes, '\\');
  return out + "\"";
}

// Two digits with a leading zero, 7 giving "07". Negative numbers become "00" and larger ones keep
// their last two digits, so the result is two characters whatever comes in.
std::string Two(int n) {
  n = n < 0 ? 0 : n % 100;
  return std::string(1, (char)('0' + n / 10)) + (char)('0' + n % 10);
}

// The arguments the task passes to the program. The folder is quoted since it may hold spaces; the
// keep count is written even when it is the default, so a registered task does not depend on later
// defaults.
std::string BackupArguments(const ScheduledBackup &s) {
  std::string args = "backup " + QuoteArgument(s.folder) + " --keep " + std::to_string(s.keep);
  if (s.buttons) args += " --buttons";
  if (s.settings) args += " --settings";
  return args;
}

// Everything before the last separator, without it: C:\Tools\kbk.exe gives C:\Tools. A path with
// no separator gives an empty string. Double-byte characters are skipped whole, because a trail
// byte can equal a backslash.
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
  // The length is tested first, so the fixed positions read below exist; "9:30" is refused for
  // want of its leading zero.
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  *hour = (text[0] - '0') * 10 + (text[1] - '0');
  *minute = (text[3] - '0') * 10 + (text[4] - '0');
  // Both outputs are already written when the range test fails, as for "24:00", so a caller must
  // not use them after false. The digit test has ruled out negatives, which leaves the upper
  // bounds to check.
  return *hour < 24 && *minute < 60;
}

// Today as "YYYY-MM-DD", from the local time the dated backups are named by.
std::string Today() {
  char stamp[15];
  DatedBackupStamp(stamp);
  // Takes the year, month and day from the first eight characters of the stamp; the rest is not
  // used.
  return std::string(stamp, 4) + "-" + std::string(stamp + 4, 2) + "-" + std::string(stamp + 6, 2);
}

// The value between <tag> and </tag> in xml, or "".
std::string Element(const std::string &xml, const std::string &tag) {
  // Matches the bare opening tag, so an element written with attributes is not found; of several,
  // the first one counts. The value comes back still escaped, which is why callers run it through
  // Unescaped.
  size_t at = xml.find("<" + tag + ">");
  if (at == std::string::npos) return "";
  // Steps over the tag name and its two angle brackets: nine characters for Command.
  at += tag.size() + 2;
  size_t end = xml.find("</" + tag + ">", at);
  return end == std::string::npos ? "" : xml.substr(at, end - at);
}

std::string Unescaped(std::string text) {
  // The ampersand comes last. Decoded first, the escaped form of a literal "&lt;" would turn into
  // "&lt;" and then be decoded a second time into "<". Each search likewise resumes after the
  // character just put in, so no replacement is read again.
  const char *const from[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&amp;"};
  const char *const to[] = {"<", ">", "\"", "'", "&"};
  for (int k = 0; k < 5; ++k)
    for (size_t at = text.find(from[k]); at != std::string::npos; at = text.find(from[k], at + 1))
      text.replace(at, strlen(from[k]), to[k]);
  return text;
}

// Callers deal with success first, and show and off also with a missing task, since neither is a
// failure there. Codes without a case of their own take the default branch, which passes on the
// Scheduler's text if there is any.
int SchedulerFailure(KbkIo *io, int rc, const std::string &error) {
  switch (rc) {
    case SCHED_NONE:
      Fail(io, "schedule: there is no Task Scheduler to register with" + (error.empty() ? "" : " (" + error + ")") +
                   "; automatic backups need Windows with the Task Scheduler service running");
      return KBK_EXIT_NO_SCHEDULER;
    case SCHED_DENIED:
      Fail(io, "schedule: the Task Scheduler refused: access denied" + (error.empty() ? "" : " (" + error + ")"));
      return KBK_EXIT_SCHEDULE_REFUSED;
    case SCHED_TAKEN:
      Fail(io, std::string("schedule: a task named \"") + kScheduleTaskName +
                   "\" was registered by another program; it is left as it is (--replace replaces it)");
      return KBK_EXIT_TASK_TAKEN;
    default:
      Fail(io, "schedule: the Task Scheduler refused" + (error.empty() ? "" : ": " + error));
      return KBK_EXIT_SCHEDULE_REFUSED;
  }
}

int ShowSchedule(KbkIo *io) {
  ScheduledTask task;
  std::string error;
  int rc = ScheduleQuery(&task, &error);
  // Having nothing registered is a valid answer, so it exits with success.
  if (rc == SCHED_NOT_FOUND) {
    Out(io, "No automatic backup is registered (kbk schedule daily registers one).\n", TEXT_NATIVE);
    return KBK_EXIT_OK;
  }
  if (rc != SCHED_OK) return SchedulerFailure(io, rc, error);
  std::string text = std::string("Task:      \\") + kScheduleTaskName + (task.ours ? "" : " (registered by another program)") + "\n";
  // What the Scheduler gives back of the definition; the description holds
  // the same in words, for a Scheduler that keeps less of it.
  std::string when;
  // The search leaves the tag open at its end, so a trigger the Scheduler returns with attributes
  // is still recognised.
  if (task.xml.find("<LogonTrigger") != std::string::npos) {
    when = "at logon";
  } else {
    std::string start = Element(task.xml, "StartBoundary");
    // A boundary reads YYYY-MM-DDTHH:MM:SS, so the time starts at position 11 and takes five
    // characters; 16 is the least length that holds it. Anything shorter leaves the time untold.
    if (task.xml.find("<CalendarTrigger") != std::string::npos && start.size() >= 16)
      when = "daily at " + start.substr(11, 5);
  }
  std::string command = Element(task.xml, "Command");
  std::string arguments = Unescaped(Element(task.xml, "Arguments"));
  std::string described = Unescaped(Element(task.xml, "Description"));
  text += "When:      " + (when.empty() ? std::string("(the Task Scheduler does not tell)") : when) + "\n";
  if (!command.empty())
    text += "Runs:      " + QuoteArgument(Unescaped(command)) + " " + arguments + "\n";
  else
    text += "Runs:      (the Task Scheduler does not tell)\n";
  if (!described.empty()) text += "Described: " + described + "\n";
  text += "State:     " + task.state + "\n";
  if (task.lastRun.empty()) {
    text += "Last run:  never\n";
  } else {
    char result[64];
    // The "done" text has no conversion, so the extra argument is ignored there.
    snprintf(result, sizeof result, task.lastResult == 0 ? "done" : "failed (exit code %ld)", task.lastResult);
    text += "Last run:  " + task.lastRun + ", " + result + "\n";
  }
  if (!task.nextRun.empty()) text += "Next run:  " + task.nextRun + "\n";
  Out(io, text, TEXT_DATA);
  return KBK_EXIT_OK;
}

}  // namespace

// Quotes the program as a shell would need it; the definition holds the same path unquoted, in an
// element of its own.
std::string ScheduleCommandLine(const ScheduledBackup &s) { return QuoteArgument(s.program) + " " + BackupArguments(s); }

// Builds the whole definition as one string. Values that come from outside go through XmlText; the
// trigger is inserted as it is, being markup already.
std::string ScheduleTaskXml(const ScheduledBackup &s) {
  std::string trigger;
  if (s.logon) {
    // The user named here limits the trigger to that user's logon; without it, anybody's logon
    // would start the task.
    trigger = "    <LogonTrigger>\r\n"
              "      <Enabled>true</Enabled>\r\n"
              "      <UserId>" + XmlText(s.user) + "</UserId>\r\n"
              "    </LogonTrigger>\r\n";
  } else {
    // The boundary carries no time zone, so the Scheduler takes it as local time. It gives both
    // the first day and the hour of every later run.
    trigger = "    <CalendarTrigger>\r\n"
              "      <StartBoundary>" + s.date + "T" + Two(s.hour) + ":" + Two(s.minute) + ":00</StartBoundary>\r\n"
              "      <Enabled>true</Enabled>\r\n"
              "      <ScheduleByDay>\r\n"
              "        <DaysInterval>1</DaysInterval>\r\n"
              "      </ScheduleByDay>\r\n"
              "    </CalendarTrigger>\r\n";
  }
  std::string when = s.logon ? "logon" : "daily --at " + Two(s.hour) + ":" + Two(s.minute);
  // Spells the schedule out as the kbk command that would register it again. ShowSchedule prints
  // it back as "Described". The folder is quoted for the command line first and the whole is
  // escaped for XML after that.
  std::string described = "kbk schedule " + when + " --folder " + QuoteArgument(s.folder) + " --keep " +
                          std::to_string(s.keep) + (s.buttons ? " --buttons" : "") + (s.settings ? " --settings" : "");
  // The Actions context must equal the Principal's id, or the action has no account to run under.
  // InteractiveToken needs no stored password but runs only while the user is logged on.
  // StartWhenAvailable makes up for a run missed while the machine was off, IgnoreNew drops a
  // start while one is still running, and PT1H ends a run after an hour. The battery settings are
  // spelled out because the Scheduler's defaults would hold the task back on a laptop.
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

// Usage errors that depend on the options alone are settled first, before the Scheduler or the
// disk is touched. Showing and removing return early; what follows handles daily and logon.
int CmdSchedule(KbkIo *io, const KbkArgs &args) {
  std::string what = args.positional.empty() ? "" : args.positional[0];
  bool defining = what == "daily" || what == "logon";
  if (!what.empty() && !defining && what != "off") {
    Fail(io, "schedule: daily, logon or off, or nothing to show what is registered (see kbk schedule --help)");
    return KBK_EXIT_USAGE;
  }
  bool dryRun = args.Has("dry-run");
  // Options that would have no effect are refused, so that "off --keep 5" does not look as if it
  // had done something.
  for (const char *option : {"at", "folder", "keep"})
    if (!defining && args.values.count(option)) {
      Fail(io, std::string("schedule: --") + option + " goes with daily or logon (see kbk schedule --help)");
      return KBK_EXIT_USAGE;
    }
  if (!defining && (dryRun || args.Has("buttons") || args.Has("settings"))) {
    Fail(io, "schedule: --dry-run, --buttons and --settings go with daily or logon (see kbk schedule --help)");
    return KBK_EXIT_USAGE;
  }
  if (what.empty()) return ShowSchedule(io);
  if (what == "off") {
    std::string error;
    int rc = ScheduleDelete(args.Has("replace"), &error);
    if (rc == SCHED_NOT_FOUND) {
      Note(io, "no automatic backup is registered; nothing to remove");
      return KBK_EXIT_OK;
    }
    if (rc != SCHED_OK) return SchedulerFailure(io, rc, error);
    Note(io, "the automatic backup is no longer registered (the backups made are kept)");
    return KBK_EXIT_OK;
  }

  // Starts from the defaults in the struct: a plain "kbk schedule daily" runs at 12:30 and keeps
  // 10 backups.
  ScheduledBackup backup;
  backup.logon = what == "logon";
  auto at = args.values.find("at");
  if (at != args.values.end()) {
    if (backup.logon) {
      Fail(io, "schedule: --at goes with daily (a logon backup runs at logon)");
      return KBK_EXIT_USAGE;
    }
    if (!ParseTime(at->second, &backup.hour, &backup.minute)) {
      Fail(io, "schedule: --at takes a time as HH:MM, 00:00 to 23:59 (see kbk schedule --help)");
      return KBK_EXIT_USAGE;
    }
  }
  auto keep = args.values.find("keep");
  if (keep != args.values.end()) {
    const std::string &k = keep->second;
    // Six digits at most keep atoi within int. Whatever fails the test becomes 0 and so shares the
    // message for numbers below 1: "", "-3" and "0" all end there.
    bool digits = !k.empty() && k.size() <= 6 && k.find_first_not_of("0123456789") == std::string::npos;
    backup.keep = digits ? atoi(k.c_str()) : 0;
    if (backup.keep < 1) {
      Fail(io, "schedule: --keep needs a whole number of at least 1 (see kbk schedule --help)");
      return KBK_EXIT_USAGE;
    }
  }
  // The default folder is the launcher's, and the task's backups need the
  // launcher beside kbk: a task that could never back up is not registered.
  int bound = NeedLauncher(io, "schedule: the scheduled backups need the launcher beside kbk; nothing was registered");
  // Applies to a dry run as well.
  if (bound != KBK_EXIT_OK) return bound;
  backup.buttons = args.Has("buttons");
  backup.settings = args.Has("settings");
  backup.date = Today();
  backup.user = ScheduleUser();
  backup.program = ScheduleProgramPath();
  auto folder = args.values.find("folder");
  if (folder != args.values.end()) {
    if (!NativeToCp932(folder->second, &backup.folder) || backup.folder.empty()) {
      Fail(io, "schedule: --folder needs a folder that Shift_JIS can name");
      return KBK_EXIT_USAGE;
    }
    // The task's working directory is the program's folder, so a relative name would mean another
    // place there than it does in the user's current folder.
    backup.folder = ScheduleAbsolute(backup.folder);
  } else {
    // Beside the undo folder, in the launcher's user data folder.
    char data[USER_DATA_SIZE];
    ReadUserDataFolder(data);
    char path[OS_MAX_PATH];
    if (data[0] == '\0' || OsJoinPath(data, "Backups", path, sizeof path) != 0) {
      Fail(io, "schedule: the launcher names no user data folder; give one with --folder DIR");
      return KBK_EXIT_NOT_WRITTEN;
    }
    backup.folder = path;
  }
  std::string xml = ScheduleTaskXml(backup);
  // Leaves before the folder is made, so a dry run changes nothing on disk or in the Scheduler.
  if (dryRun) {
    Out(io, xml, TEXT_DATA);
    Note(io, "dry run: nothing was registered; the task would run " + ScheduleCommandLine(backup), TEXT_DATA);
    return KBK_EXIT_OK;
  }
  // Made now, so that the first run does not fail on it.
  if (!OsIsFolder(backup.folder.c_str()) && OsMakeFolder(backup.folder.c_str()) != 0) {
    Fail(io, FolderNotMade(backup.folder) + "; nothing was registered", TEXT_DATA);
    return KBK_EXIT_NOT_WRITTEN;
  }
  std::string error;
  // The folder made above stays even if the registration is refused.
  int rc = ScheduleRegister(xml, args.Has("replace"), &error);
  if (rc != SCHED_OK) return SchedulerFailure(io, rc, error);
  Out(io, std::string("Registered: ") + (backup.logon ? "at every logon" : "daily at " + Two(backup.hour) + ":" + Two(backup.minute)) +
              ", into " + backup.folder + ", keeping the newest " + std::to_string(backup.keep) + "\n", TEXT_DATA);
  Note(io, "the task runs " + ScheduleCommandLine(backup) + " (kbk schedule shows it, kbk schedule off removes it)",
       TEXT_DATA);
  return KBK_EXIT_OK;
}
