// Undo backups.
#include "engine/undo.h"

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "launcher/KStdLib.h"

const char kUndoPrefix[] = "Undo";

namespace {

const char kUndoFolder[] = "Undo";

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

int WriteUndoBackup(char *writtenPath, int cap) {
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
  int rc = CreateDatedBackupFile(folder, kUndoPrefix, content, title, nullptr, writtenPath, cap);
  if (rc == BACKUP_NOT_DURABLE) return UNDO_NOT_DURABLE;
  return rc == BACKUP_OK ? UNDO_OK : UNDO_NOT_WRITTEN;
}

int PruneUndoBackups(void) {
  char folder[OS_MAX_PATH];
  if (UndoFolderPath(folder, sizeof folder) != UNDO_OK) return -1;
  return PruneDatedBackups(folder, kUndoPrefix, UNDO_KEEP);
}

int FindNewestUndoBackup(char *out, int cap) {
  char folder[OS_MAX_PATH];
  if (UndoFolderPath(folder, sizeof folder) != UNDO_OK) {
    if (out != nullptr && cap > 0) out[0] = '\0';
    return 1;
  }
  return FindNewestDatedBackup(folder, kUndoPrefix, out, cap);
}
