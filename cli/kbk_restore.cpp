// kbk restore and undo: the restore as the dialog runs it (the load check,
// the launcher asked to exit, the engine's restore job), whole or of some
// groups, the buttons' paths relocated on the way in when asked.
#include "cli/kbk_internal.h"
#include "cli/kbk_model.h"
#include "cli/kbk_progress.h"
#include "cli/kbk_relocate.h"

#include "engine/engine.h"
#include "engine/undo.h"
#include "jtext.h"
#include "launcher/KavelDlg.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <set>
#include <string>
#include <vector>

namespace {

int AskLauncherToExit(KbkIo *io) {
  if (io->exitLauncher != nullptr) return io->exitLauncher(nullptr);
#ifdef _WIN32
  return ExitLauncher(nullptr);
#else
  return 0;  // no launcher runs beside a native build
#endif
}

struct RestoreOptions {
  bool yes = false;
  bool undo = false;                  // loads an undo backup exactly
  std::vector<int> groups;            // only these groups; empty: all of the file
  bool settings = false;              // with groups: the settings as well
  std::vector<RelocateRule> relocate; // applied on the way in
};

std::string GroupNumber(int group) {
  char text[16];
  snprintf(text, sizeof text, "%02d", group);
  return text;
}

// The file's bytes with the paths relocated; false when one grows too long
// (each is named) or the file cannot be read. *count: the paths changed
// where they are loaded (only the listed groups', when there are some).
bool RelocatedBytes(KbkIo *io, const std::string &bytes, const std::vector<RelocateRule> &rules, std::string *out,
                    size_t *count, const std::vector<int> *groups = nullptr) {
  std::vector<FileLine> lines = SplitLines(bytes);
  std::vector<LineInfo> info = DescribeLines(lines);
  std::vector<RelocateChange> changes = FindRelocations(info, rules);
  bool ok = true;
  for (const RelocateChange &change : changes)
    if (change.after.size() > RELOCATE_PATH_MAX) {
      Fail(io, change.label + ": " + FieldName(change.field) + " would be " + std::to_string(change.after.size()) +
                   " bytes long, more than the " + std::to_string(RELOCATE_PATH_MAX) + " a path can hold",
           TEXT_DATA);
      ok = false;
    }
  *out = ApplyRelocations(lines, info, changes);
  *count = 0;
  for (const RelocateChange &change : changes)
    if (groups == nullptr || groups->empty() ||
        std::find(groups->begin(), groups->end(), change.entry.group) != groups->end())
      ++*count;
  return ok;
}

// What --groups, --settings and --relocate need of the file, checked before
// the launcher is asked to exit. A KBK_EXIT_ code.
int PrecheckPartial(KbkIo *io, const std::string &path, int kind, const RestoreOptions &o) {
  BackupView view;
  std::string bytes;
  int rc = ReadBackupView(path.c_str(), &view, &bytes, nullptr, kind);
  if (rc != KBK_EXIT_OK) {
    Fail(io, path + ": " + (rc == KBK_EXIT_CONVERT_FAILED ? std::string("the legacy file could not be converted")
                                                          : ClassMessage(rc)) +
                 "; nothing was restored");
    return rc;
  }
  if (!o.relocate.empty()) {
    std::string relocated;
    size_t count = 0;
    if (!RelocatedBytes(io, bytes, o.relocate, &relocated, &count)) {
      Fail(io, path + ": nothing was restored");
      return KBK_EXIT_TOO_LONG;
    }
  }
  if (o.groups.empty()) return KBK_EXIT_OK;
  uint32_t buttonLevel = 0, optionLevel = 0;
  LauncherLevels(&buttonLevel, &optionLevel);
  int result = KBK_EXIT_OK;
  uint32_t fileButtons = view.hasButtonVersion ? DataLevel(view.buttonVersion) : 0;
  if (fileButtons != buttonLevel) {
    Fail(io, path + ": the file's buttons cannot be loaded (their data level is " + std::to_string(fileButtons) +
                 ", the launcher's " + std::to_string(buttonLevel) + ")");
    result = KBK_EXIT_NOT_IN_FILE;
  }
  uint32_t fileOptions = view.hasOptionVersion ? DataLevel(view.optionVersion) : 0;
  if (o.settings && fileOptions != optionLevel) {
    Fail(io, path + ": --settings: the file holds no settings the launcher can load (their data level is " +
                 std::to_string(fileOptions) + ", the launcher's " + std::to_string(optionLevel) + ")");
    result = KBK_EXIT_NOT_IN_FILE;
  }
  std::set<int> inFile;
  for (const auto &entry : view.entries) inFile.insert(entry.first.group);
  for (int group : o.groups)
    if (!inFile.count(group)) {
      Fail(io, path + ": group " + GroupNumber(group) + " is not in the file (restoring it would only delete it)");
      result = KBK_EXIT_NOT_IN_FILE;
    }
  if (result != KBK_EXIT_OK) Fail(io, "nothing was restored");
  return result;
}

// The parts of the file that the launcher's levels skip, one message each.
void TellSkipped(KbkIo *io, const std::string &path, const RestoreParts &parts) {
  auto level = [](uint32_t version) { return std::to_string(DataLevel(version)); };
  if (parts.holdsButtons && !parts.loadsButtons)
    Note(io, path + ": the buttons are not loaded: their data version is " + std::to_string(parts.fileButtonVersion) +
                 " (level " + level(parts.fileButtonVersion) + "), the launcher's " +
                 std::to_string(parts.launcherButtonVersion) + " (level " + level(parts.launcherButtonVersion) + ")");
  if (parts.holdsSettings && !parts.loadsSettings)
    Note(io, path + ": the settings are not loaded: their data version is " + std::to_string(parts.fileOptionVersion) +
                 " (level " + level(parts.fileOptionVersion) + "), the launcher's " +
                 std::to_string(parts.launcherOptionVersion) + " (level " + level(parts.launcherOptionVersion) + ")");
}

int NothingLoadable(KbkIo *io, const std::string &path, const RestoreParts &parts) {
  TellSkipped(io, path, parts);
  if (!(parts.holdsButtons && !parts.loadsButtons) && !(parts.holdsSettings && !parts.loadsSettings))
    Note(io, path + ": the file holds neither buttons nor settings the launcher can load");
  Fail(io, "nothing was restored");
  return KBK_EXIT_NOTHING_LOADABLE;
}

// The question before a legacy file is converted in place: --yes, the
// terminal's answer, else no.
bool AnswerConvert(KbkIo *io, bool yes) {
  std::string lines = "kbk: ";
  for (char c : TableString(6)) lines += c == '\n' ? std::string("\n     ") : std::string(1, c);
  KbkWrite(io, KBK_ERR, lines + "\n", TEXT_DATA);
  if (yes) {
    Note(io, "(--yes: answered yes)");
    return true;
  }
  if (io->interactive) {
    KbkWrite(io, KBK_ERR, "Convert it? [y/N] ", TEXT_NATIVE);
    char answer[16] = "";
    return fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y');
  }
  Note(io, "(answered no: there is no terminal to ask; --yes converts)");
  return false;
}

// Converts a legacy file in place on the user's yes: KBK_EXIT_OK with *info
// the file as it now is, or the exit code, every message given.
int ConvertForRestore(KbkIo *io, const std::string &path, int kind, bool yes, BackupFileInfo *info) {
  if (!AnswerConvert(io, yes)) {
    Fail(io, "the file was not converted; nothing was restored");
    return KBK_EXIT_DECLINED;
  }
  if (kind == BACKUP_FILE_LEGACY_BINARY) Note(io, JT_CONVERTING, TEXT_DATA);
  char kept[OS_MAX_PATH + 4];
  int rc = ConvertInPlace(path.c_str(), kind, CONVERT_KEEP_ORIGINAL, kept, sizeof kept);
  // One that another program converted meanwhile is looked at as it is.
  if (rc != CONVERT_DONE && rc != CONVERT_NOT_DURABLE && rc != CONVERT_NOT_LEGACY) {
    Fail(io, path + (rc == CONVERT_CHANGED ? ": changed by another program while it was converted; it is left as it "
                                             "now is and nothing was restored"
                                           : ": the file could not be converted; it is unchanged and nothing was restored"));
    return KBK_EXIT_CONVERT_FAILED;
  }
  int now = KindExitCode(ClassifyBackupFile(path.c_str(), info));
  if (now == KBK_EXIT_TOO_NEW) Note(io, TableString(7), TEXT_DATA);
  if (now == KBK_EXIT_UNREADABLE || now == KBK_EXIT_NO_FILE || now == KBK_EXIT_NOT_BACKUP) Note(io, TableString(4), TEXT_DATA);
  if (now != KBK_EXIT_OK) {
    Fail(io, path + ": " + ClassMessage(now) + "; nothing was restored");
    return now;
  }
  Note(io, path + ": converted into the current layout");
  if (kept[0] != '\0') Note(io, "the original is kept as " + std::string(kept));
  return KBK_EXIT_OK;
}

// The paths relocated on the way in, counted where they are loaded.
struct Relocation {
  KbkIo *io;
  const std::string *path;
  const RestoreOptions *options;
};

int RelocateOnTheWayIn(void *context, const char *data, size_t size, char **out, size_t *outSize) {
  const Relocation &r = *(const Relocation *)context;
  std::string moved;
  size_t count = 0;
  if (!RelocatedBytes(r.io, std::string(data, size), r.options->relocate, &moved, &count, &r.options->groups))
    return 1;
  *out = (char *)OsAlloc(moved.size() + 1);
  if (*out == nullptr) return 1;
  memcpy(*out, moved.data(), moved.size());
  *outSize = moved.size();
  Note(r.io, std::to_string(count) + (count == 1 ? " path" : " paths") + " relocated on the way in (" + *r.path +
                 " is unchanged)");
  return 0;
}

// The restore as the dialog runs it: the file classified, the launcher
// asked to exit, a legacy file converted on the user's yes, then the
// engine's restore job (an undo backup before anything changes).
int RunRestore(KbkIo *io, const std::string &path, const RestoreOptions &o) {
  BackupFileInfo info;
  int kind = ClassifyBackupFile(path.c_str(), &info);
  int code = KindExitCode(kind);
  // A file that cannot be loaded is refused before the launcher is closed.
  if (code == KBK_EXIT_NO_FILE || code == KBK_EXIT_UNREADABLE || code == KBK_EXIT_NOT_BACKUP ||
      code == KBK_EXIT_TOO_NEW) {
    Note(io, TableString(code == KBK_EXIT_TOO_NEW ? 7 : 4), TEXT_DATA);
    Fail(io, path + ": " + ClassMessage(code) + "; nothing was restored");
    return code;
  }
  if (kind == BACKUP_FILE_LOADABLE && o.groups.empty()) {
    RestoreParts parts;
    PlanRestoreParts(&info, &parts);
    if (!parts.loadsButtons && !parts.loadsSettings) return NothingLoadable(io, path, parts);
  }
  if (!o.groups.empty() || !o.relocate.empty()) {
    int rc = PrecheckPartial(io, path, kind, o);
    if (rc != KBK_EXIT_OK) return rc;
  }
  if (AskLauncherToExit(io) != 0) {
    Fail(io, "the launcher did not exit; close it and try again (nothing was restored)");
    return KBK_EXIT_LAUNCHER_RUNNING;
  }
  if (kind == BACKUP_FILE_LEGACY_BINARY || kind == BACKUP_FILE_LEGACY_KEYED) {
    int rc = ConvertForRestore(io, path, kind, o.yes, &info);
    if (rc != KBK_EXIT_OK) return rc;
  }
  Relocation relocation{io, &path, &o};
  RestoreRequest request = {};
  request.path = path.c_str();
  request.classified = &info;
  request.groups = o.groups.data();
  request.groupCount = (int)o.groups.size();
  request.settings = o.settings ? 1 : 0;
  request.exact = o.undo ? 1 : 0;
  if (!o.relocate.empty()) {
    request.rewrite = RelocateOnTheWayIn;
    request.rewriteContext = &relocation;
  }
  RestoreReport report;
  int rc;
  {
    ProgressBar bar(io, RESTORE_PROGRESS_TOTAL);
    request.progress = bar.progress();
    rc = RunRestoreJob(&request, &report);
  }
  std::string undoPath = report.undoPath;
  switch (rc) {
    case RESTORE_DONE:
      TellSkipped(io, path, report.parts);
      Note(io, TableString(9), TEXT_DATA);
      Note(io, "undo backup: " + undoPath + " (kbk undo loads it)");
      return KBK_EXIT_OK;
    case RESTORE_NOTHING_LOADABLE:
      return NothingLoadable(io, path, report.parts);
    case RESTORE_REWRITE_REFUSED:
      Fail(io, path + ": nothing was restored");
      return KBK_EXIT_TOO_LONG;
    case RESTORE_UNDO_NOT_DURABLE:
      Note(io, TableString(12), TEXT_DATA);
      Fail(io, "the undo backup " + undoPath +
                   " was written, but its folder could not be pushed to disk (a power cut could take it); "
                   "nothing was restored");
      return KBK_EXIT_UNDO_FAILED;
    case RESTORE_NO_UNDO: {
      Note(io, TableString(12), TEXT_DATA);
      char folder[OS_MAX_PATH] = "";
      UndoFolderPath(folder, sizeof folder);
      std::string reason = FailureReason(report.undoFailure, report.undoSystemCode);
      Fail(io, std::string("no undo backup could be written") + (folder[0] ? " in " + std::string(folder) : "") +
                   (reason.empty() ? "" : ": " + reason) + "; nothing was restored");
      return KBK_EXIT_UNDO_FAILED;
    }
    case RESTORE_NOT_LOADABLE:
    case RESTORE_NO_GROUP:
      // The file changed since it was checked.
      Fail(io, path + ": the file no longer holds what was asked for; nothing was restored");
      return KBK_EXIT_NOT_IN_FILE;
    case RESTORE_NO_SET:
      Fail(io, report.settingsLoaded ? "the launcher gave no button set: the buttons were not restored; the settings were"
                                     : "the launcher gave no button set: nothing was restored");
      Note(io, "the data from before is in " + undoPath + " (kbk undo loads it)");
      return KBK_EXIT_RESTORE_FAILED;
    default:  // unreadable, or changed since it was checked: nothing changed
      Note(io, TableString(4), TEXT_DATA);
      Fail(io, path + ": " + ClassMessage(KBK_EXIT_UNREADABLE) + "; nothing was restored");
      return KBK_EXIT_UNREADABLE;
  }
}

// LIST of --groups: numbers and ranges, "2", "2,5", "3-6"; false when it is
// none of these.
bool ParseGroupList(const std::string &text, std::vector<int> *groups) {
  std::set<int> seen;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = part.find('-');
    int first = 0, last = 0;
    auto number = [](const std::string &digits, int *out) {
      if (digits.empty() || digits.size() > 5) return false;
      int value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
      }
      *out = value;
      return value <= 0xFFFF;
    };
    if (dash == std::string::npos) {
      if (!number(part, &first)) return false;
      last = first;
    } else if (!number(part.substr(0, dash), &first) || !number(part.substr(dash + 1), &last) || first > last) {
      return false;
    }
    for (int g = first; g <= last; ++g)
      if (seen.insert(g).second) groups->push_back(g);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

int CmdRestore(KbkIo *io, const KbkArgs &args) {
  RestoreOptions o;
  o.yes = args.Has("yes");
  o.settings = args.Has("settings");
  auto groups = args.values.find("groups");
  if (groups != args.values.end() && !ParseGroupList(groups->second, &o.groups)) {
    Fail(io, "restore: --groups takes group numbers and ranges such as 2, 2,5 or 3-6 (see kbk restore --help)");
    return KBK_EXIT_USAGE;
  }
  if (o.settings && o.groups.empty()) {
    Fail(io, "restore: --settings goes with --groups (a whole restore loads the settings anyway)");
    return KBK_EXIT_USAGE;
  }
  for (const std::string &rule : args.All("relocate")) {
    size_t eq = rule.find('=');
    RelocateRule r;
    std::string error;
    if (eq == std::string::npos) {
      Fail(io, "restore: --relocate takes OLD=NEW (see kbk restore --help)");
      return KBK_EXIT_USAGE;
    }
    if (!MakeRelocateRule(rule.substr(0, eq), rule.substr(eq + 1), &r, &error)) {
      Fail(io, "restore: --relocate: " + error);
      return KBK_EXIT_USAGE;
    }
    o.relocate.push_back(r);
  }
  return RunRestore(io, args.positional[0], o);
}

int CmdUndo(KbkIo *io, const KbkArgs &) {
  char path[OS_MAX_PATH];
  if (FindNewestUndoBackup(path, sizeof path) != 0) {
    char folder[OS_MAX_PATH] = "";
    UndoFolderPath(folder, sizeof folder);
    Fail(io, std::string("there is no undo backup") + (folder[0] ? " in " + std::string(folder) : ""));
    return KBK_EXIT_NO_UNDO;
  }
  Note(io, "loading the undo backup " + std::string(path));
  RestoreOptions o;
  o.undo = true;
  return RunRestore(io, path, o);
}
