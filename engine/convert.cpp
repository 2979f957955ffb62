// A legacy backup file converted in place, its original kept beside it.
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "legacy/legacy.h"

#include <string.h>

namespace {

struct Bytes {
  char *data = nullptr;
  size_t size = 0;
  ~Bytes() { OsFree(data); }
};

// The file holds exactly these bytes.
bool Holds(const char *path, const Bytes &expected) {
  Bytes now;
  if (OsReadWholeFile(path, &now.data, &now.size) != OS_READ_WHOLE) return false;
  return now.size == expected.size && memcmp(now.data, expected.data, now.size) == 0;
}

void CopyOut(const char *text, char *out, int cap) {
  if (out == nullptr || cap <= 0) return;
  if (strlen(text) + 1 > (size_t)cap) text = "";
  strcpy(out, text);
}

}  // namespace

int ConvertInPlace(const char *path, int kind, unsigned flags, char *keptPath, int cap) {
  CopyOut("", keptPath, cap);
  if (path == nullptr || (kind != BACKUP_FILE_LEGACY_BINARY && kind != BACKUP_FILE_LEGACY_KEYED)) return CONVERT_NOT_LEGACY;
  // The bytes converted: the copy kept must be them, and the file must still
  // hold them when it is replaced.
  Bytes original;
  if (OsReadWholeFile(path, &original.data, &original.size) != OS_READ_WHOLE) return CONVERT_FAILED;
  if (ClassifyBackupBytes(path, (const unsigned char *)original.data, original.size, nullptr) != kind)
    return CONVERT_NOT_LEGACY;

  if ((flags & CONVERT_LEAVE_READ_ONLY) && OsIsReadOnly(path)) return CONVERT_READ_ONLY;

  char bak[OS_MAX_PATH + 4];
  bool kept = false;
  if (strlen(path) + 5 > sizeof bak) {
    if ((flags & CONVERT_MUST_KEEP_ORIGINAL)) return CONVERT_ORIGINAL_NOT_KEPT;
  } else {
    strcpy(bak, path);
    strcat(bak, ".bak");
    // Made new, never over another file: a name that is taken stays its
    // owner's.
    int rc = OsFileExists(bak) ? OS_TARGET_EXISTS : OsCopyFileAtomicNew(path, bak);
    if (rc == OS_TARGET_EXISTS) {
      if ((flags & CONVERT_MUST_KEEP_ORIGINAL)) return CONVERT_ORIGINAL_TAKEN;
    } else if (rc != OS_REPLACED) {
      // A copy that might not outlast a power cut is no copy to rely on.
      if (rc == OS_REPLACED_NOT_DURABLE) OsDeleteFile(bak);
      return CONVERT_ORIGINAL_NOT_KEPT;
    } else {
      kept = true;
    }
  }
  if (kept && (!Holds(bak, original) || !Holds(path, original))) {
    OsDeleteFile(bak);
    return CONVERT_CHANGED;
  }
  // Both converters put the result over the file in one step, and only
  // while it is the file they read.
  int outcome;
  if (kind == BACKUP_FILE_LEGACY_BINARY) {
    int rc = ConvertBinaryBackup(path, path);
    outcome = rc == BINARY_CONVERTED ? CONVERT_DONE : rc == BINARY_NOT_DURABLE ? CONVERT_NOT_DURABLE : CONVERT_FAILED;
  } else {
    int rc = ConvertKeyedBackup(path);
    outcome = rc == KEYED_CONVERTED     ? CONVERT_DONE
              : rc == KEYED_NOT_DURABLE ? CONVERT_NOT_DURABLE
              : rc == KEYED_NOT_REPLACED ? CONVERT_NOT_REPLACED
                                         : CONVERT_FAILED;
  }
  if (outcome != CONVERT_DONE && outcome != CONVERT_NOT_DURABLE) {
    // The file is as it was: its copy would only be a second one.
    if (kept) OsDeleteFile(bak);
    return outcome;
  }
  if (kept) CopyOut(bak, keptPath, cap);
  return outcome;
}

int ConvertToNewFile(const char *path, int kind, const char *out) {
  if (path == nullptr || out == nullptr) return CONVERT_FAILED;
  if (kind == BACKUP_FILE_LEGACY_BINARY)
    return ConvertBinaryBackup(path, out) == BINARY_NOT_CONVERTED ? CONVERT_FAILED : CONVERT_DONE;
  if (kind != BACKUP_FILE_LEGACY_KEYED) return CONVERT_NOT_LEGACY;
  // The keyed converter works in place: it gets a copy.
  int copied = OsCopyFileAtomic(path, out);
  if (copied != OS_REPLACED && copied != OS_REPLACED_NOT_DURABLE) return CONVERT_NOT_COPIED;
  if (ConvertKeyedBackup(out) < 0) {
    OsDeleteFile(out);
    return CONVERT_FAILED;
  }
  return CONVERT_DONE;
}
