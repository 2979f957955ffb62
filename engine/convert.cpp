// A legacy backup file converted in place, its original kept beside it.
//
// The file is read once, through a handle held to the end; the copy kept is
// checked to hold those bytes, the conversion is made from them in memory,
// and the file is replaced only while it still holds them (read again
// through the held handle, which must still be the file at the path). A
// save another program makes meanwhile is so either converted with its own
// original kept, or left as it made it, with the conversion refused; what
// remains is the window of the replace itself.
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "legacy/legacy.h"

#include <stdio.h>
#include <string.h>

namespace {

struct Bytes {
  char *data = nullptr;
  size_t size = 0;
  ~Bytes() { OsFree(data); }
};

struct Held {
  OsFile *file = nullptr;
  void Release() {
    if (file != nullptr) OsFileClose(file);  // only read: a failed close loses nothing
    file = nullptr;
  }
  ~Held() { Release(); }
};

// The whole of an open file; false when it cannot be read whole.
bool ReadThrough(OsFile *f, Bytes *out) {
  int64_t size = 0;
  if (OsFileSize(f, &size) != 0 || size < 0 || (uint64_t)size >= SIZE_MAX) return false;
  out->data = (char *)OsAlloc((size_t)size + 1);
  if (out->data == nullptr) return false;
  size_t got = 0;
  if (OsFileReadAt(f, 0, out->data, (size_t)size, &got) != 0 || got != (size_t)size) return false;
  out->size = got;
  return true;
}

bool Same(const Bytes &a, const Bytes &b) { return a.size == b.size && memcmp(a.data, b.data, a.size) == 0; }

// Whether the file at path holds exactly these bytes: 1 yes, 0 no, -1 it
// cannot be read.
int Holding(const char *path, const Bytes &expected) {
  Bytes now;
  if (OsReadWholeFile(path, &now.data, &now.size) != OS_READ_WHOLE) return -1;
  return Same(now, expected) ? 1 : 0;
}
bool Holds(const char *path, const Bytes &expected) { return Holding(path, expected) == 1; }

// The open file holds exactly these bytes, and nothing after them.
bool StillHolds(OsFile *f, const Bytes &expected) {
  Bytes now;
  if (!ReadThrough(f, &now)) return false;
  if (!Same(now, expected)) return false;
  char more;
  size_t got = 0;
  return OsFileReadAt(f, expected.size, &more, 1, &got) == 0 && got == 0;
}

void CopyOut(const char *text, char *out, int cap) {
  if (out == nullptr || cap <= 0) return;
  if (strlen(text) + 1 > (size_t)cap) text = "";
  strcpy(out, text);
}

// The copies tried: "<path>.bak", then "<path>.bak.2" ... up to this number.
enum { kKeepNames = 99, kKeptSize = OS_MAX_PATH + 4 };

// The original kept beside the file: a copy under the first free name,
// never over another file; a name that already holds exactly these bytes (a
// copy left by a conversion that was killed, or made by another conversion
// of the file just now) is taken as it is, and one that cannot be read
// refuses (what it is cannot be told). CONVERT_DONE with `bak` and *made
// (false for a copy that was there), or CONVERT_ORIGINAL_TAKEN / _NOT_KEPT /
// _CHANGED.
int KeepOriginal(const char *path, const Bytes &original, char *bak, bool *made) {
  *made = false;
  for (int n = 1; n <= kKeepNames; ++n) {
    int len = n == 1 ? snprintf(bak, kKeptSize, "%s.bak", path) : snprintf(bak, kKeptSize, "%s.bak.%d", path, n);
    if (len < 0 || len >= kKeptSize) return CONVERT_ORIGINAL_NOT_KEPT;
    int rc = OsFileExists(bak) ? OS_TARGET_EXISTS : OsCopyFileAtomicNew(path, bak);
    if (rc == OS_TARGET_EXISTS) {
      int holding = Holding(bak, original);
      if (holding == 1) return CONVERT_DONE;
      if (holding < 0) return CONVERT_ORIGINAL_NOT_KEPT;
      continue;  // its owner's
    }
    if (rc != OS_REPLACED) {
      // A copy that might not outlast a power cut is no copy to rely on.
      if (rc == OS_REPLACED_NOT_DURABLE) OsDeleteFile(bak);
      return CONVERT_ORIGINAL_NOT_KEPT;
    }
    *made = true;
    // The copy is of the file as it is now: it must be what was read.
    if (!Holds(bak, original)) return CONVERT_CHANGED;
    return CONVERT_DONE;
  }
  return CONVERT_ORIGINAL_TAKEN;
}

// The original written from memory under the first free name of
// KeepOriginal's: 0, or -1 when none could be written.
int WriteOriginal(const char *path, const Bytes &original, char *bak) {
  for (int n = 1; n <= kKeepNames; ++n) {
    int len = n == 1 ? snprintf(bak, kKeptSize, "%s.bak", path) : snprintf(bak, kKeptSize, "%s.bak.%d", path, n);
    if (len < 0 || len >= kKeptSize) return -1;
    if (OsFileExists(bak)) {
      if (Holds(bak, original)) return 0;
      continue;
    }
    OsAtomicFile *out = OsAtomicBegin(bak, OS_DURABLE);
    if (out == nullptr) return -1;
    if (OsAtomicWrite(out, original.data, original.size) != 0) {
      OsAtomicAbort(out);
      return -1;
    }
    int rc = OsAtomicCommitNew(out, bak);
    if (rc == OS_TARGET_EXISTS) {
      OsAtomicAbort(out);
      continue;
    }
    return rc == OS_REPLACED ? 0 : -1;
  }
  return -1;
}

}  // namespace

int ConvertInPlace(const char *path, int kind, unsigned flags, char *keptPath, int cap) {
  CopyOut("", keptPath, cap);
  if (path == nullptr || (kind != BACKUP_FILE_LEGACY_BINARY && kind != BACKUP_FILE_LEGACY_KEYED)) return CONVERT_NOT_LEGACY;
  // The bytes converted, read through a handle held to the end: the copy
  // kept must be them, and the file must still hold them when replaced.
  Held held;
  held.file = OsFileOpen(path, OS_OPEN_READ);
  Bytes original;
  if (held.file == nullptr || !ReadThrough(held.file, &original)) return CONVERT_FAILED;
  if (ClassifyBackupBytes(path, (const unsigned char *)original.data, original.size, nullptr) != kind)
    return CONVERT_NOT_LEGACY;

  if ((flags & CONVERT_LEAVE_READ_ONLY) && OsIsReadOnly(path)) return CONVERT_READ_ONLY;

  char bak[kKeptSize];
  bool made = false;
  int kept = KeepOriginal(path, original, bak, &made);
  // Ours to remove when the file is not replaced after all: a copy that was
  // there before stays.
  auto dropCopy = [&] {
    if (made && Holds(bak, original)) OsDeleteFile(bak);
  };
  if (kept != CONVERT_DONE) {
    // A copy made of a file that changed as it was copied may be torn: it
    // is ours, and no one's original.
    if (made) OsDeleteFile(bak);
    return kept;
  }

  OsAtomicFile *file = nullptr;
  int built;
  if (kind == BACKUP_FILE_LEGACY_BINARY) {
    built = BuildBinaryConversion(original.data, original.size, path, &file) == BINARY_CONVERTED ? CONVERT_DONE : CONVERT_FAILED;
  } else {
    built = BuildKeyedConversion(path, original.data, original.size, &file) == KEYED_CONVERTED ? CONVERT_DONE : CONVERT_FAILED;
  }
  if (built != CONVERT_DONE) {
    dropCopy();  // the file is as it was: its copy would only be a second one
    return built;
  }
  // The last look: the held handle is still the file at the path, and it
  // holds what was converted.
  if (!OsFileIsAt(held.file, path) || !StillHolds(held.file, original)) {
    OsAtomicAbort(file);
    dropCopy();  // the file is another program's now; the original it replaced was its to drop
    return CONVERT_CHANGED;
  }
  // A read-only keyed file is converted all the same (as its converter
  // always did); a replace that does not happen gives its attributes back.
  uint32_t attributes = 0;
  bool restore = false;
  if (kind == BACKUP_FILE_LEGACY_KEYED) {
    restore = OsGetAttributes(path, &attributes) == 0;
    OsSetNormalAttributes(path);
  }
  held.Release();  // a file held open cannot be replaced on Windows
  int rc = OsAtomicCommit(file);
  if (rc != OS_REPLACED && rc != OS_REPLACED_NOT_DURABLE) {
    if (restore) OsSetAttributes(path, attributes);
    dropCopy();
    return kind == BACKUP_FILE_LEGACY_KEYED ? CONVERT_NOT_REPLACED : CONVERT_FAILED;
  }
  // A copy that was there already may have been another conversion's of the
  // same file, which removes it when it finds the file replaced by this one:
  // then the original is written again, from the bytes converted.
  if (!made && !Holds(bak, original) && WriteOriginal(path, original, bak) != 0) bak[0] = '\0';
  CopyOut(bak, keptPath, cap);
  return rc == OS_REPLACED_NOT_DURABLE ? CONVERT_NOT_DURABLE : CONVERT_DONE;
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
