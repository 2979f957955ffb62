// kbk backup, convert, restore and undo: the commands that write.
#include "cli/kbk_internal.h"
#include "cli/kbk_model.h"
#include "cli/kbk_relocate.h"

#include "engine/engine.h"
#include "engine/undo.h"
#include "jtext.h"
#include "launcher/KStdLib.h"
#include "launcher/KavelDlg.h"
#include "legacy/legacy.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>

namespace {

const char kBackupPrefix[] = "KBackup";

// ---- The progress bar (the engine's progress messages, drawn) ----

class ProgressBar {
 public:
  ProgressBar(KbkIo *io, int total) : io_(io), total_(total > 0 ? total : 1) {
    if (!io->progressBar) return;
    current_ = this;
    OsSetProgressHook(OnProgress);
    Draw();
  }
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;
  // A sink only while the bar is drawn, so nothing is sent anywhere else.
  ProgressSink sink() { return current_ == this ? (ProgressSink)this : nullptr; }
  void Finish() {
    if (current_ != this) return;
    OsSetProgressHook(nullptr);
    current_ = nullptr;
    KbkWrite(io_, KBK_ERR, "\n", TEXT_NATIVE);
  }

 private:
  KbkIo *io_;
  int total_;
  int position_ = 0;
  int drawn_ = -1;
  static ProgressBar *current_;

  static void OnProgress(ProgressSink, unsigned msg, uintptr_t wparam, intptr_t) {
    ProgressBar *bar = current_;
    if (bar == nullptr) return;
    if (msg == OS_PBM_STEPIT) bar->position_ += 1;
    if (msg == OS_PBM_DELTAPOS) bar->position_ += (int)wparam;
    if (msg == OS_PBM_SETPOS) bar->position_ = (int)wparam;
    bar->Draw();
  }
  void Draw() {
    int shown = position_ < 0 ? 0 : position_ > total_ ? total_ : position_;
    int percent = shown * 100 / total_;
    if (percent == drawn_) return;
    drawn_ = percent;
    const int width = 30;
    int filled = shown * width / total_;
    char text[64];
    snprintf(text, sizeof text, "\r[%s%s] %3d%%", std::string((size_t)filled, '#').c_str(),
             std::string((size_t)(width - filled), '.').c_str(), percent);
    KbkWrite(io_, KBK_ERR, text, TEXT_NATIVE);
  }
};

ProgressBar *ProgressBar::current_ = nullptr;

// Copies a whole file to OUT for convert -o: printed when it is there.
int CopyOut(KbkIo *io, const std::string &from, const std::string &out) {
  int rc = OsCopyFileAtomic(from.c_str(), out.c_str());
  if (rc != OS_REPLACED && rc != OS_REPLACED_NOT_DURABLE) {
    Fail(io, out + ": could not be written");
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, out + "\n", TEXT_NATIVE);
  return rc == OS_REPLACED_NOT_DURABLE ? NotDurable(io, out) : KBK_EXIT_OK;
}

// ---- Message boxes of the engine, shown on the error stream ----

// Answers the engine's questions while it lives: Yes with --yes, the
// terminal's answer when there is one, else No.
class Answerer {
 public:
  Answerer(KbkIo *io, bool yes) : io_(io), yes_(yes) {
    current_ = this;
    OsSetMessageBoxHook(OnMessageBox);
    OsSetCaptionHook(OnCaption);
  }
  ~Answerer() {
    OsSetMessageBoxHook(nullptr);
    OsSetCaptionHook(nullptr);
    current_ = nullptr;
  }
  Answerer(const Answerer &) = delete;
  Answerer &operator=(const Answerer &) = delete;
  bool declined = false;

 private:
  KbkIo *io_;
  bool yes_;
  static Answerer *current_;

  static void OnCaption(OsWindow, const char *text) {
    if (current_ != nullptr && text != nullptr) KbkWrite(current_->io_, KBK_ERR, "kbk: " + std::string(text) + "\n", TEXT_DATA);
  }
  static int OnMessageBox(OsWindow, const char *text, const char *, unsigned type) {
    Answerer *a = current_;
    if (a == nullptr) return OS_IDOK;
    std::string message = text != nullptr ? text : "";
    std::string lines = "kbk: ";
    for (char c : message) lines += c == '\n' ? std::string("\n     ") : std::string(1, c);
    KbkWrite(a->io_, KBK_ERR, lines + "\n", TEXT_DATA);
    if ((type & 0xF) != OS_MB_YESNO) return OS_IDOK;
    if (a->yes_) {
      Note(a->io_, "(--yes: answered yes)");
      return OS_IDYES;
    }
    if (a->io_->interactive) {
      KbkWrite(a->io_, KBK_ERR, "Convert it? [y/N] ", TEXT_NATIVE);
      char answer[16] = "";
      if (fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) return OS_IDYES;
    } else {
      Note(a->io_, "(answered no: there is no terminal to ask; --yes converts)");
    }
    a->declined = true;
    return OS_IDNO;
  }
};

Answerer *Answerer::current_ = nullptr;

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

// N of --keep: a whole number of at least 1.
bool ParseKeep(const std::string &text, int *keep) {
  if (text.empty() || text.size() > 6) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *keep = value;
  return value >= 1;
}

// The launcher's item entries, for the progress bar: none when it gives no
// stored set (a new launcher), which is never handed back to it.
int ItemCount() {
  KBISET set = KBILoad(0, 1);
  if (set == nullptr) return 0;
  int count = KBIGetCount(set);
  KBIRelease(set);
  return count < 0 ? 0 : count;
}

// Names the files that look like dated backups but are none, once each.
void NoteLookalike(const char *name, void *context) {
  auto *seen = (std::vector<std::string> *)context;
  seen->push_back(name);
}

}  // namespace

int CmdBackup(KbkIo *io, const KbkArgs &args) {
  const std::string &target = args.positional[0];
  if (target.empty()) {
    Fail(io, "backup: TARGET is empty (see kbk backup --help)");
    return KBK_EXIT_USAGE;
  }
  unsigned flags = (args.Has("buttons") ? (unsigned)BACKUP_BUTTONS : 0u) |
                   (args.Has("settings") ? (unsigned)BACKUP_SETTINGS : 0u);
  if (flags == 0) flags = BACKUP_BUTTONS | BACKUP_SETTINGS;
  bool folder = OsIsFolder(target.c_str()) != 0;
  int keep = 0;
  auto keepValue = args.values.find("keep");
  if (keepValue != args.values.end()) {
    if (!ParseKeep(keepValue->second, &keep)) {
      Fail(io, "backup: --keep needs a whole number of at least 1 (see kbk backup --help)");
      return KBK_EXIT_USAGE;
    }
    if (!folder) {
      Fail(io, "backup: --keep needs a folder as TARGET (see kbk backup --help)");
      return KBK_EXIT_USAGE;
    }
  }
  std::string title;
  auto titleValue = args.values.find("title");
  if (titleValue != args.values.end()) {
    if (!NativeToCp932(titleValue->second, &title)) {
      Fail(io, "backup: the title holds characters that Shift_JIS cannot hold");
      return KBK_EXIT_USAGE;
    }
    if (title.size() > BACKUP_TITLE_MAX) {
      title = Cp932Prefix(title, BACKUP_TITLE_MAX);
      Note(io, "the title was cut to its first " + std::to_string(BACKUP_TITLE_MAX) + " bytes");
    }
  }
  char path[OS_MAX_PATH] = "";
  if (folder) {
    // Only a proposal: the name is taken when the backup is complete.
    if (MakeDatedBackupPath(target.c_str(), kBackupPrefix, path, sizeof path) != 0) {
      Fail(io, target + ": no backup file name fits in this folder");
      return KBK_EXIT_NOT_WRITTEN;
    }
  } else {
    if (target.size() >= sizeof path) {
      Fail(io, target + ": the name is too long");
      return KBK_EXIT_NOT_WRITTEN;
    }
    strcpy(path, target.c_str());
  }
  int rc;
  {
    ProgressBar bar(io, ItemCount() + 10);
    char written[OS_MAX_PATH] = "";
    if (folder) {
      rc = CreateDatedBackupFile(target.c_str(), kBackupPrefix, flags, title.c_str(), bar.sink(), written,
                                 sizeof written);
      if (written[0] != '\0') strcpy(path, written);  // the name it took
    } else {
      rc = CreateBackupFile(path, flags, title.c_str(), bar.sink());
    }
  }
  if (rc != BACKUP_OK && rc != BACKUP_NOT_DURABLE) {
    Fail(io, std::string(path) + ": the backup could not be written");
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, std::string(path) + "\n", TEXT_NATIVE);
  // A backup that may not last replaces nothing old: no older one goes.
  if (rc == BACKUP_NOT_DURABLE) return NotDurable(io, path, keep > 0 ? " (no older backup was removed)" : "");
  if (keep > 0) {
    std::vector<std::string> lookalikes;
    int removed = PruneDatedBackupFiles(target.c_str(), kBackupPrefix, keep, NoteLookalike, &lookalikes);
    for (const std::string &name : lookalikes)
      Note(io, target + ": " + name + " is named like a backup but is none; it is left as it is");
    if (removed < 0)
      Note(io, target + ": some older backups could not be removed");
    else if (removed > 0)
      Note(io, "removed " + std::to_string(removed) + " older backup" + (removed == 1 ? "" : "s"));
  }
  return KBK_EXIT_OK;
}

int CmdConvert(KbkIo *io, const KbkArgs &args) {
  const std::string &path = args.positional[0];
  auto outValue = args.values.find("output");
  bool hasOut = outValue != args.values.end();
  int code = KindExitCode(ClassifyBackupFile(path.c_str(), nullptr));
  if (code == KBK_EXIT_NO_FILE || code == KBK_EXIT_UNREADABLE || code == KBK_EXIT_NOT_BACKUP) {
    Fail(io, path + ": " + ClassMessage(code));
    return code;
  }
  if (code == KBK_EXIT_OK || code == KBK_EXIT_TOO_NEW) {
    Note(io, path + ": already in the current layout; nothing to convert");
    if (!hasOut) return KBK_EXIT_OK;
    return CopyOut(io, path, outValue->second);
  }
  // Converted into a temporary file first: the user's file changes only
  // when the whole result is there.
  TempFile converted;
  if (!converted.ok()) {
    Fail(io, "no temporary file could be made");
    return KBK_EXIT_NOT_WRITTEN;
  }
  // The temporary file only needs to be there, not to last a power cut: an
  // outcome that leaves it in place counts as done.
  bool ok;
  if (code == KBK_EXIT_LEGACY_BINARY) {
    ok = ConvertBinaryBackup(path.c_str(), converted.path()) != BINARY_NOT_CONVERTED;
  } else {
    if (OsCopyFileAtomic(path.c_str(), converted.path()) < 0) {
      Fail(io, "no temporary file could be written; " + path + " is unchanged");
      return KBK_EXIT_NOT_WRITTEN;
    }
    ok = ConvertKeyedBackup(converted.path()) >= 0;
  }
  if (!ok || ProbeBackupFile(converted.path()) != PROBE_CURRENT) {
    Fail(io, path + ": the file could not be converted; it is unchanged");
    return KBK_EXIT_CONVERT_FAILED;
  }
  if (hasOut) return CopyOut(io, converted.path(), outValue->second);
  // The original is kept as FILE.bak, made new (never over another file)
  // and on disk before FILE is replaced.
  std::string keep = path + ".bak";
  int kept = OsFileExists(keep.c_str()) ? OS_TARGET_EXISTS : OsCopyFileAtomicNew(path.c_str(), keep.c_str());
  if (kept == OS_TARGET_EXISTS) {
    Fail(io, keep + " exists already; move it away or convert with -o OUT");
    return KBK_EXIT_NOT_WRITTEN;
  }
  if (kept != OS_REPLACED) {
    // A copy whose folder could not be pushed to disk might not outlast a
    // power cut: FILE is not replaced over it.
    if (kept == OS_REPLACED_NOT_DURABLE) OsDeleteFile(keep.c_str());
    Fail(io, keep + ": could not be written" + (kept == OS_REPLACED_NOT_DURABLE ? " to disk" : "") +
                 "; the file is unchanged");
    return KBK_EXIT_NOT_WRITTEN;
  }
  int replaced = OsCopyFileAtomic(converted.path(), path.c_str());
  if (replaced == OS_NOT_REPLACED) {
    OsDeleteFile(keep.c_str());  // a copy of the file, which is as it was
    Fail(io, path + ": could not be replaced; the file is unchanged");
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, path + "\n", TEXT_NATIVE);
  Note(io, "the original is kept as " + keep);
  return replaced == OS_REPLACED_NOT_DURABLE ? NotDurable(io, path, " (the original is kept as " + keep + ")")
                                             : KBK_EXIT_OK;
}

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
