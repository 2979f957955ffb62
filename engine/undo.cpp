// Undo backups.
#include "engine/undo.h"

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "launcher/KStdLib.h"
#include "regfile/regfile.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

const char kUndoPrefix[] = "Undo";

namespace {

const char kUndoFolder[] = "Undo";
const char kUndoOfKey[] = "UndoOf";
const char kUndoRedoKey[] = "UndoRedo";
const char kUndoDoneKey[] = "UndoDone";

// An undo backup's history, as its header records it.
struct History {
  bool byUndo = false;  // it has "UndoOf"
  std::string of;
  bool hasRedo = false;  // it has "UndoRedo" (empty: no way forward)
  std::string redo;
  bool done = false;
};

bool HasKey(RegFile *header, const char *key) {
  char a[2], b[2];
  RegFileGetStr(header, key, a, sizeof a, "a");
  RegFileGetStr(header, key, b, sizeof b, "b");
  return strcmp(a, b) == 0;
}

// False when the file's header cannot be read.
bool ReadHistory(const char *path, History *h) {
  *h = History{};
  RegFile header{};
  RegFileGuard closer(&header);
  if (RegFileOpen(&header, path, kLayoutHeaderSection) != 0) return false;
  char value[OS_MAX_PATH];
  h->byUndo = HasKey(&header, kUndoOfKey);
  if (h->byUndo) h->of = RegFileGetStr(&header, kUndoOfKey, value, sizeof value, "");
  h->hasRedo = h->byUndo && HasKey(&header, kUndoRedoKey);
  if (h->hasRedo) h->redo = RegFileGetStr(&header, kUndoRedoKey, value, sizeof value, "");
  h->done = RegFileGetInt(&header, kUndoDoneKey, 0) == 1;
  return true;
}

// The name (no folder) of a path.
std::string NameOf(const char *path) {
  const char *name = path;
  for (const char *p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// The path of an undo backup that a history names: only an undo backup's
// dated name, in the undo folder, that is there.
bool NamedPath(const char *folder, const std::string &name, char *out, size_t cap) {
  char stamp[15];
  unsigned number = 0;
  if (name.empty() || !ParseDatedBackupName(name.c_str(), kUndoPrefix, stamp, &number)) return false;
  return OsJoinPath(folder, name.c_str(), out, cap) == 0 && OsFileExists(out);
}

bool CopyName(const std::string &name, char *out) {
  if (name.size() + 1 > OS_MAX_PATH) return false;
  strcpy(out, name.c_str());
  return true;
}

// The dated names of the undo folder, newest first.
void CollectName(const char *name, void *context) {
  char stamp[15];
  unsigned number = 0;
  if (ParseDatedBackupName(name, kUndoPrefix, stamp, &number))
    ((std::vector<std::pair<std::pair<std::string, unsigned>, std::string>> *)context)
        ->push_back({{stamp, number}, name});
}

}  // namespace

int UndoFolderPath(char *out, int cap) {
  char data[USER_DATA_SIZE];
  ReadUserDataFolder(data);
  if (data[0] == '\0' || OsJoinPath(data, kUndoFolder, out, Capacity(cap)) != 0) {
    if (out != nullptr && cap > 0) out[0] = '\0';
    return UNDO_NO_FOLDER;
  }
  return UNDO_OK;
}

int WriteUndoBackup(char *writtenPath, int cap) { return WriteUndoSnapshot(nullptr, writtenPath, cap); }

int WriteUndoSnapshot(const UndoStep *step, char *writtenPath, int cap) {
  if (writtenPath != nullptr && cap > 0) writtenPath[0] = '\0';
  char folder[OS_MAX_PATH];
  if (UndoFolderPath(folder, sizeof folder) != UNDO_OK) return UNDO_NO_FOLDER;
  // A launcher that gives no stored item set has no buttons to lose (a new
  // one, the usual case on a new PC): its settings alone are kept. Were the
  // writer asked for buttons, it would take the missing set for an empty one.
  unsigned content = BACKUP_SETTINGS;
  KBISET set = KBILoad(0, 1);
  if (set != nullptr) {
    content |= BACKUP_BUTTONS;
    KBIRelease(set);
  }
  if (OsMakeFolder(folder) != 0) return UNDO_NO_FOLDER;
  // Built whole in a temporary file and given its dated name in one step,
  // never over another: a half-written one is never taken for the newest,
  // and two restores at once each keep their own.
  char stamp[15], title[20];
  LocalNow(stamp, title);
  BackupHeaderKey history[2];
  int keys = 0;
  if (step != nullptr) {
    history[keys++] = {kUndoOfKey, step->of};
    if (step->redo == UNDO_REDO_NONE) history[keys++] = {kUndoRedoKey, ""};
    if (step->redo == UNDO_REDO_NAMED) history[keys++] = {kUndoRedoKey, step->redoName};
  }
  int rc = CreateDatedBackupFileWith(folder, kUndoPrefix, content, title, history, keys, nullptr, writtenPath, cap);
  if (rc == BACKUP_NOT_DURABLE) return UNDO_NOT_DURABLE;
  return rc == BACKUP_OK ? UNDO_OK : UNDO_NOT_WRITTEN;
}

int MarkUndoBackupDone(const char *path) {
  if (path == nullptr || path[0] == '\0') return -1;
  RegFile header{};
  RegFileGuard closer(&header);
  if (RegFileOpen(&header, path, kLayoutHeaderSection) != 0) return -1;
  if (RegFileSetInt(&header, kUndoDoneKey, 1) != 0) return -1;
  // Not pushed to disk is as good as not marked: the next undo would then
  // finish a job that is done, which loses nothing.
  return RegFileFlush(&header) == 0 ? 0 : -1;
}

int PruneUndoBackups(void) {
  char folder[OS_MAX_PATH];
  if (UndoFolderPath(folder, sizeof folder) != UNDO_OK) return -1;
  // The undo backups the newest one names may be older than the newest
  // UNDO_KEEP (after interrupted undos): as many are kept as reach them.
  // Every dated name is counted, so this keeps at least what is needed.
  int keep = UNDO_KEEP;
  char newest[OS_MAX_PATH];
  History h;
  if (FindNewestDatedBackup(folder, kUndoPrefix, newest, sizeof newest) == 0 && ReadHistory(newest, &h) && h.byUndo) {
    std::vector<std::pair<std::pair<std::string, unsigned>, std::string>> names;
    if (OsListFolder(folder, CollectName, &names) != 0) return -1;
    std::sort(names.rbegin(), names.rend());
    for (size_t rank = 0; rank < names.size(); ++rank)
      if (names[rank].second == h.of || (h.hasRedo && names[rank].second == h.redo))
        keep = std::max(keep, (int)rank + 1);
  }
  return PruneDatedBackups(folder, kUndoPrefix, keep);
}

int FindUndoStep(UndoStep *step) {
  *step = UndoStep{};
  char folder[OS_MAX_PATH], newest[OS_MAX_PATH];
  if (UndoFolderPath(folder, sizeof folder) != UNDO_OK) return 1;
  if (FindNewestDatedBackup(folder, kUndoPrefix, newest, sizeof newest) != 0) return 1;
  History h;
  bool known = ReadHistory(newest, &h);
  std::string newestName = NameOf(newest);
  // Loads `name` (when it is there) and records `redo` as the new undo
  // backup's way forward.
  auto take = [&](const std::string &name, int redo, const std::string &redoName) {
    if (!NamedPath(folder, name, step->target, sizeof step->target) || !CopyName(name, step->of) ||
        !CopyName(redoName, step->redoName))
      return false;
    step->redo = redo;
    return true;
  };
  if (known && h.byUndo) {
    if (!h.done) {
      // An undo that did not finish: finished now. The data from before it
      // stays the way forward.
      if (h.hasRedo ? take(h.of, h.redo.empty() ? UNDO_REDO_NONE : UNDO_REDO_NAMED, h.redo)
                    : take(h.of, UNDO_REDO_NAMED, newestName))
        return 0;
    } else if (h.hasRedo) {
      if (h.redo.empty() ? take(h.of, UNDO_REDO_SELF, "") : take(h.redo, UNDO_REDO_SELF, "")) return 0;
    }
  }
  // A restore's undo backup, a done undo's (the data it replaced), or one
  // whose history names nothing that is left: the newest itself. Its data
  // is the way forward only when the job that took it was done.
  if (!CopyName(newestName, step->of) || strlen(newest) + 1 > sizeof step->target) return 1;
  strcpy(step->target, newest);
  step->redo = !known || h.done ? UNDO_REDO_SELF : UNDO_REDO_NONE;
  return 0;
}

int FindNewestUndoBackup(char *out, int cap) {
  char folder[OS_MAX_PATH];
  if (UndoFolderPath(folder, sizeof folder) != UNDO_OK) {
    if (out != nullptr && cap > 0) out[0] = '\0';
    return 1;
  }
  return FindNewestDatedBackup(folder, kUndoPrefix, out, cap);
}
