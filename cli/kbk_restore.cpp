// kbk restore and undo: the restore as the dialog runs it (the load check,
// the launcher asked to exit, an undo backup, the restore), whole or of some
// groups, the buttons' paths relocated on the way in when asked.
#include "cli/kbk_answerer.h"
#include "cli/kbk_internal.h"
#include "cli/kbk_model.h"
#include "cli/kbk_progress.h"
#include "cli/kbk_relocate.h"

#include "engine/engine.h"
#include "engine/undo.h"
#include "launcher/KavelDlg.h"

#include <stdio.h>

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

void DeleteImageCache() {
  char data[USER_DATA_SIZE];
  ReadUserDataFolder(data);
  char cache[OS_MAX_PATH];
  // A missing cache is no failure; an empty folder names none.
  if (data[0] != '\0' && OsJoinPath(data, "BtnImg.che", cache, sizeof cache) == 0 && OsFileExists(cache))
    OsDeleteFile(cache);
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
// (each is named) or the file cannot be read.
bool RelocatedBytes(KbkIo *io, const std::string &bytes, const std::vector<RelocateRule> &rules, std::string *out,
                    size_t *count) {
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
  *count = changes.size();
  return ok;
}

// What --groups, --settings and --relocate need of the file, checked before
// the launcher is asked to exit. A KBK_EXIT_ code.
int PrecheckPartial(KbkIo *io, const std::string &path, const RestoreOptions &o) {
  BackupView view;
  std::string bytes;
  int rc = ReadBackupView(path.c_str(), &view, &bytes);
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

// The restore as the dialog runs it, with an undo backup before it.
int RunRestore(KbkIo *io, const std::string &path, const RestoreOptions &o) {
  int code = KindExitCode(ClassifyBackupFile(path.c_str(), nullptr));
  // A file that cannot be loaded is refused before the launcher is closed.
  if (code == KBK_EXIT_NO_FILE || code == KBK_EXIT_UNREADABLE || code == KBK_EXIT_NOT_BACKUP ||
      code == KBK_EXIT_TOO_NEW) {
    Note(io, TableString(code == KBK_EXIT_TOO_NEW ? 7 : 4), TEXT_DATA);
    Fail(io, path + ": " + ClassMessage(code) + "; nothing was restored");
    return code;
  }
  if (!o.groups.empty() || !o.relocate.empty()) {
    int rc = PrecheckPartial(io, path, o);
    if (rc != KBK_EXIT_OK) return rc;
  }
  if (AskLauncherToExit(io) != 0) {
    Fail(io, "the launcher did not exit; close it and try again (nothing was restored)");
    return KBK_EXIT_LAUNCHER_RUNNING;
  }
  char undoPath[OS_MAX_PATH] = "";
  std::string source = path;
  TempFile relocated;  // the file with its paths moved, when asked
  {
    Answerer answerer(io, o.yes);
    if (CheckBackupFile(nullptr, path.c_str()) != CHECK_LOADABLE) {
      if (answerer.declined) {
        Fail(io, "the file was not converted; nothing was restored");
        return KBK_EXIT_DECLINED;
      }
      // What the file is now tells why the check refused it.
      int now = KindExitCode(ClassifyBackupFile(path.c_str(), nullptr));
      if (now == KBK_EXIT_LEGACY_BINARY || now == KBK_EXIT_LEGACY_KEYED) {
        Fail(io, path + ": the file could not be converted; it is unchanged and nothing was restored");
        return KBK_EXIT_CONVERT_FAILED;
      }
      if (now == KBK_EXIT_OK) now = KBK_EXIT_UNREADABLE;  // it changed under us
      Fail(io, path + ": " + ClassMessage(now) + "; nothing was restored");
      return now;
    }
    if (code != KBK_EXIT_OK) Note(io, path + ": converted into the current layout");
    if (!o.relocate.empty()) {
      // FILE itself keeps its paths: the restore reads a relocated copy.
      char *data = nullptr;
      size_t size = 0;
      if (OsReadWholeFile(path.c_str(), &data, &size) != 0) {
        Fail(io, path + ": the file cannot be read; nothing was restored");
        return KBK_EXIT_UNREADABLE;
      }
      std::string bytes(data, size), moved;
      OsFree(data);
      size_t count = 0;
      if (!RelocatedBytes(io, bytes, o.relocate, &moved, &count)) {
        Fail(io, path + ": nothing was restored");
        return KBK_EXIT_TOO_LONG;
      }
      // A temporary file only needs to be there, not to last a power cut.
      if (!relocated.ok() || OsWriteFileAtomic(relocated.path(), moved.data(), moved.size()) < 0) {
        Fail(io, "no temporary file could be written; nothing was restored");
        return KBK_EXIT_NOT_WRITTEN;
      }
      source = relocated.path();
      Note(io, std::to_string(count) + (count == 1 ? " path" : " paths") + " relocated on the way in (" + path +
                   " is unchanged)");
    }
    int undo = PrepareUndoBackup(nullptr, undoPath, sizeof undoPath);
    if (undo == UNDO_NOT_DURABLE) {
      Fail(io, "the undo backup " + std::string(undoPath) +
                   " was written, but its folder could not be pushed to disk (a power cut could take it); "
                   "nothing was restored");
      return KBK_EXIT_UNDO_FAILED;
    }
    if (undo != UNDO_OK) {
      char folder[OS_MAX_PATH] = "";
      UndoFolderPath(folder, sizeof folder);
      Fail(io, std::string("no undo backup could be written") + (folder[0] ? " in " + std::string(folder) : "") +
                   "; nothing was restored");
      return KBK_EXIT_UNDO_FAILED;
    }
  }
  int rc;
  {
    ProgressBar bar(io, RESTORE_PROGRESS_TOTAL);
    if (!o.groups.empty())
      rc = RestoreBackupGroups(source.c_str(), o.groups.data(), (int)o.groups.size(), o.settings ? 1 : 0, bar.sink());
    else if (o.undo)
      rc = RestoreUndoBackup(source.c_str(), bar.sink());
    else
      rc = RestoreBackupFile(source.c_str(), bar.sink());
  }
  PruneUndoBackups();  // only now: the file restored may be the oldest of them
  if (rc == RESTORE_NOT_LOADABLE || rc == RESTORE_NO_GROUP) {
    // The file changed since it was checked.
    Fail(io, path + ": the file no longer holds what was asked for; nothing was restored");
    return KBK_EXIT_NOT_IN_FILE;
  }
  if (rc != RESTORE_DONE) {
    Fail(io, rc != RESTORE_NO_SET   ? "the file could not be read: nothing was restored"
             : !o.groups.empty() ? "the launcher gave no button set: nothing was restored"
                                 : "the launcher gave no button set: the buttons were not restored"
                                   " (the settings may have been)");
    Note(io, "the data from before is in " + std::string(undoPath) + " (kbk undo loads it)");
    return KBK_EXIT_RESTORE_FAILED;
  }
  DeleteImageCache();
  Note(io, TableString(9), TEXT_DATA);
  Note(io, "undo backup: " + std::string(undoPath) + " (kbk undo loads it)");
  return KBK_EXIT_OK;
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
