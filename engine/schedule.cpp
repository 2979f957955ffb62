// The scheduled backup's task definition, built and read back; see
// engine/schedule.h.
#include "engine/schedule.h"

#include "engine/dated.h"
#include "engine/launcher_data.h"
#include "os/os.h"
#include "text/text.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

// Turns a ScheduledBackup into a Task Scheduler definition and reads one back. ScheduleTaskXml
// states the job twice: as a kbk command in the description, and as a trigger with the program's
// arguments. ReadScheduledBackup tries the description first and the trigger and arguments second,
// both through SplitArguments and ReadOptions. The readers fill a copy and hand it over only on
// success, so a failed attempt leaves the caller's record as it was. Writers and readers share no
// grammar table, so an option added to one side must be added to the other.
const char kScheduleTaskName[] = "KBackup";
const char kScheduleSource[] = "KBackup kbk schedule";
const char kScheduleFolderName[] = "Backups";

namespace {

// Works byte by byte even on code page 932: a trail byte is 0x40 or above, and the five characters
// escaped here all lie below that, so half of a double-byte character is never replaced.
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

std::string Two(int n) {
  // Two digits whatever the input (107 gives "07"), because ReadDefinition cuts the time out of
  // the start boundary at a fixed offset.
  n = n < 0 ? 0 : n % 100;
  return std::string(1, (char)('0' + n / 10)) + (char)('0' + n % 10);
}

std::string BackupArguments(const ScheduledBackup &s) {
  // The folder stands right after the verb without --folder, the form ReadOptions reads with
  // folderFirst set.
  std::string args = "backup " + ScheduleQuoteArgument(s.folder) + " --keep " + std::to_string(s.keep);
  if (s.buttons) args += " --buttons";
  if (s.settings) args += " --settings";
  return args;
}

std::string FolderOf(const std::string &path) {
  size_t name = NameOffset(path.c_str());
  // The separator before the name is dropped; a name at offset 0 gives an empty folder instead of
  // letting name - 1 wrap around.
  return path.substr(0, name > 0 ? name - 1 : 0);
}

// The value between <tag> and </tag> in xml, or "".
std::string Element(const std::string &xml, const std::string &tag) {
  // Matches only a tag without attributes, and only its first occurrence.
  size_t at = xml.find("<" + tag + ">");
  if (at == std::string::npos) return "";
  // The 2 covers the angle brackets around the tag name.
  at += tag.size() + 2;
  size_t end = xml.find("</" + tag + ">", at);
  return end == std::string::npos ? "" : xml.substr(at, end - at);
}

std::string Unescaped(std::string text) {
  // The ampersand comes last: "&amp;lt;" stands for the text "&lt;", and undoing "&amp;" first
  // would turn it into "<". The search also resumes after each replaced character, so "&amp;amp;"
  // becomes "&amp;" and not "&".
  const char *const from[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&amp;"};
  const char *const to[] = {"<", ">", "\"", "'", "&"};
  for (int k = 0; k < 5; ++k)
    for (size_t at = text.find(from[k]); at != std::string::npos; at = text.find(from[k], at + 1))
      text.replace(at, strlen(from[k]), to[k]);
  return text;
}

// A command line split as the Windows parser splits it (the reverse of
// ScheduleQuoteArgument); double-byte characters pass whole.
std::vector<std::string> SplitArguments(const std::string &line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Blanks at the end of the line must not add an empty argument.
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      unsigned char c = (unsigned char)line[i];
      // Tested before the backslash, since a trail byte can have the same value as one.
      if (IsCp932LeadByte(c) && i + 1 < line.size()) {
        arg += line.substr(i, 2);
        i += 2;
      } else if (c == '\\') {
        size_t slashes = 0;
        while (i < line.size() && line[i] == '\\') ++slashes, ++i;
        if (i < line.size() && line[i] == '"') {
          // Before a quote each pair of backslashes gives one. Three and a quote give one
          // backslash and a literal quote; two and a quote give one backslash, and the quote is
          // left for the next pass to open or close quoting.
          arg += std::string(slashes / 2, '\\');
          if (slashes % 2 == 1) arg += line[i++];  // an escaped quote
        } else {
          // Backslashes not followed by a quote stand for themselves, so an ordinary path comes
          // through unchanged.
          arg += std::string(slashes, '\\');
        }
      } else if (c == '"') {
        // A quote switches quoting without ending the argument, so a pair of quotes alone yields
        // an empty argument.
        quoted = !quoted;
        ++i;
      } else {
        arg += (char)c;
        ++i;
      }
    }
    args.push_back(arg);
  }
  return args;
}

// A whole number of at least 1 and at most six digits, or 0.
int KeepCount(const std::string &text) {
  // Six digits keep atoi well within an int; "0" also yields 0, which ReadOptions refuses.
  bool digits = !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
  return digits ? atoi(text.c_str()) : 0;
}

// The folder, the count and the parts from arguments of the form that
// BackupArguments and the description write, starting at args[from].
bool ReadOptions(const std::vector<std::string> &args, size_t from, bool folderFirst, ScheduledBackup *out) {
  // Starts from the caller's values, so a time not given in the arguments stays as it was.
  ScheduledBackup read = *out;
  bool folder = false, keep = false;
  size_t i = from;
  if (folderFirst) {
    if (i >= args.size() || args[i].empty()) return false;
    read.folder = args[i++];
    folder = true;
  }
  // A missing part flag has a meaning of its own, so the flags must not be inherited from the
  // caller's record.
  read.buttons = read.settings = false;
  for (; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--buttons") {
      read.buttons = true;
    } else if (a == "--settings") {
      read.settings = true;
    } else if (a == "--keep" && i + 1 < args.size()) {
      read.keep = KeepCount(args[++i]);
      keep = read.keep > 0;
      if (!keep) return false;
    } else if (a == "--folder" && i + 1 < args.size() && !folderFirst) {
      read.folder = args[++i];
      folder = !read.folder.empty();
    } else if (a == "--at" && i + 1 < args.size() && !folderFirst) {
      if (!ScheduleParseTime(args[++i], &read.hour, &read.minute)) return false;
    } else {
      // An unknown word, or an option lacking its value, refuses the whole line rather than
      // reading part of it.
      return false;
    }
  }
  // Folder and count are required; the time and the parts may be absent.
  if (!folder || !keep) return false;
  *out = read;
  return true;
}

// From the description: "kbk schedule daily --at HH:MM --folder F --keep N ...".
bool ReadDescription(const std::string &described, ScheduledBackup *out) {
  std::vector<std::string> args = SplitArguments(described);
  if (args.size() < 3 || args[0] != "kbk" || args[1] != "schedule") return false;
  if (args[2] != "daily" && args[2] != "logon") return false;
  ScheduledBackup read = *out;
  read.logon = args[2] == "logon";
  if (!ReadOptions(args, 3, false, &read)) return false;
  *out = read;
  return true;
}

// From the trigger and the action's arguments: "backup F --keep N ...".
bool ReadDefinition(const std::string &xml, ScheduledBackup *out) {
  ScheduledBackup read = *out;
  // Searched without the closing bracket, so that a trigger tag carrying attributes is found too.
  if (xml.find("<LogonTrigger") != std::string::npos) {
    read.logon = true;
  } else {
    std::string start = Element(xml, "StartBoundary");
    // In "2030-01-02T12:30:00" the time starts at offset 11 and takes five characters, hence at
    // least 16.
    if (xml.find("<CalendarTrigger") == std::string::npos || start.size() < 16 ||
        !ScheduleParseTime(start.substr(11, 5), &read.hour, &read.minute))
      return false;
    read.logon = false;
  }
  std::vector<std::string> args = SplitArguments(ScheduleXmlValue(xml, "Arguments"));
  if (args.empty() || args[0] != "backup" || !ReadOptions(args, 1, true, &read)) return false;
  *out = read;
  return true;
}

}  // namespace

std::string ScheduleQuoteArgument(const std::string &arg) {
  std::string out = "\"";
  size_t slashes = 0;
  for (size_t i = 0; i < arg.size(); ++i) {
    unsigned char c = (unsigned char)arg[i];
    if (IsCp932LeadByte(c) && i + 1 < arg.size()) {
      out += arg.substr(i, 2);
      ++i;
      // A double-byte character ends a run of backslashes, even if its trail byte looks like one.
      slashes = 0;
      continue;
    }
    if (c == '\\') {
      ++slashes;
    } else {
      // The run is already copied once, so adding its length plus one doubles it and escapes the
      // quote: one backslash and a quote become three backslashes and a quote, which
      // SplitArguments turns back.
      if (c == '"') out += std::string(slashes + 1, '\\');
      slashes = 0;
    }
    out += (char)c;
  }
  // Doubles a run at the end, as in C:\, which would otherwise escape the closing quote.
  out += std::string(slashes, '\\');
  return out + "\"";
}

bool ScheduleParseTime(const std::string &text, int *hour, int *minute) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (size_t i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  int h = (text[0] - '0') * 10 + (text[1] - '0');
  int m = (text[3] - '0') * 10 + (text[4] - '0');
  if (h >= 24 || m >= 60) return false;
  *hour = h;
  *minute = m;
  return true;
}

std::string ScheduleTimeText(int hour, int minute) { return Two(hour) + ":" + Two(minute); }

// Entities are undone only after the element is cut out, so an escaped closing tag inside the
// value cannot end it early.
std::string ScheduleXmlValue(const std::string &xml, const std::string &tag) { return Unescaped(Element(xml, tag)); }

std::string ScheduleCommandLine(const ScheduledBackup &s) {
  return ScheduleQuoteArgument(s.program) + " " + BackupArguments(s);
}

std::string ScheduleTaskXml(const ScheduledBackup &s, const char *encoding) {
  std::string trigger;
  if (s.logon) {
    trigger = "    <LogonTrigger>\n"
              "      <Enabled>true</Enabled>\n"
              "      <UserId>" + XmlText(s.user) + "</UserId>\n"
              "    </LogonTrigger>\n";
  } else {
    trigger = "    <CalendarTrigger>\n"
              "      <StartBoundary>" + s.date + "T" + ScheduleTimeText(s.hour, s.minute) + ":00</StartBoundary>\n"
              "      <Enabled>true</Enabled>\n"
              "      <ScheduleByDay>\n"
              "        <DaysInterval>1</DaysInterval>\n"
              "      </ScheduleByDay>\n"
              "    </CalendarTrigger>\n";
  }
  // A logon task writes no time, so reading it back leaves the caller's hour and minute alone.
  std::string when = s.logon ? "logon" : "daily --at " + ScheduleTimeText(s.hour, s.minute);
  // ReadDescription parses this text, so its wording is a format and not just a note for the user.
  std::string described = "kbk schedule " + when + " --folder " + ScheduleQuoteArgument(s.folder) + " --keep " +
                          std::to_string(s.keep) + (s.buttons ? " --buttons" : "") + (s.settings ? " --settings" : "");
  return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>\n"
         "    <Source>" + XmlText(kScheduleSource) + "</Source>\n"
         "    <Description>" + XmlText(described) + "</Description>\n"
         "  </RegistrationInfo>\n"
         "  <Triggers>\n" + trigger +
         "  </Triggers>\n"
         "  <Principals>\n"
         "    <Principal id=\"Author\">\n"
         "      <UserId>" + XmlText(s.user) + "</UserId>\n"
         "      <LogonType>InteractiveToken</LogonType>\n"
         "      <RunLevel>LeastPrivilege</RunLevel>\n"
         "    </Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\n"
         "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
         "    <ExecutionTimeLimit>PT1H</ExecutionTimeLimit>\n"
         "    <Priority>7</Priority>\n"
         "    <Enabled>true</Enabled>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec>\n"
         "      <Command>" + XmlText(s.program) + "</Command>\n"
         "      <Arguments>" + XmlText(BackupArguments(s)) + "</Arguments>\n"
         "      <WorkingDirectory>" + XmlText(FolderOf(s.program)) + "</WorkingDirectory>\n"
         "    </Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
}

int ScheduleDefaultFolder(std::string *folder) {
  char data[USER_DATA_SIZE];
  ReadUserDataFolder(data);
  char path[OS_MAX_PATH];
  if (data[0] == '\0' || OsJoinPath(data, kScheduleFolderName, path, sizeof path) != 0) return -1;
  *folder = path;
  return 0;
}

std::string ScheduleStartDate() {
  char stamp[15];
  DatedBackupStamp(stamp);
  // The stamp begins with year, month and day without separators: 20300102 becomes 2030-01-02.
  return std::string(stamp, 4) + "-" + std::string(stamp + 4, 2) + "-" + std::string(stamp + 6, 2);
}

int ReadScheduledBackup(const std::string &xml, ScheduledBackup *backup) {
  std::string described = ScheduleXmlValue(xml, "Description");
  if (ReadDescription(described, backup) || ReadDefinition(xml, backup)) return 0;
  return -1;
}
