// The parts of the seam that are the same on every platform: the hooks and
// the whole-file helpers built on the primitive file calls.
#include "os_internal.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

OsFaultHook g_os_fault_hook;
OsTraceHook g_os_trace_hook;
OsMessageBoxHook g_os_message_box_hook;
OsCaptionHook g_os_caption_hook;
OsBeepHook g_os_beep_hook;
OsProgressHook g_os_progress_hook;
OsRegistryHook g_os_registry_hook;

void OsSetFaultHook(OsFaultHook hook) { g_os_fault_hook = hook; }
void OsSetTraceHook(OsTraceHook hook) { g_os_trace_hook = hook; }
void OsSetMessageBoxHook(OsMessageBoxHook hook) { g_os_message_box_hook = hook; }
void OsSetCaptionHook(OsCaptionHook hook) { g_os_caption_hook = hook; }
void OsSetBeepHook(OsBeepHook hook) { g_os_beep_hook = hook; }
void OsSetProgressHook(OsProgressHook hook) { g_os_progress_hook = hook; }
void OsSetRegistryHook(OsRegistryHook hook) { g_os_registry_hook = hook; }

namespace {
thread_local OsFailure t_failure;
thread_local int t_code;
}  // namespace
thread_local int t_os_calls;
thread_local int t_os_quiet;
thread_local bool t_os_noted;

void OsNoteFailure(OsFailure failure, int code) {
  if (t_os_quiet > 0 || (t_os_calls > 0 && t_os_noted)) return;
  t_os_noted = t_os_calls > 0;
  t_failure = failure;
  t_code = code;
}

void OsNoteSystemError(int code, bool making) { OsNoteFailure(OsPlatformFailureOf(code, making), code); }

OsFailure OsLastFailure(int *systemCode) {
  if (systemCode != nullptr) *systemCode = t_code;
  return t_failure;
}

void OsClearLastFailure(void) {
  t_failure = OS_FAILURE_NONE;
  t_code = 0;
}

int OsFault(OsFileOp op, const char *path) {
  int rc = g_os_fault_hook != nullptr ? g_os_fault_hook(op, path) : 0;
  if (rc == 0) return 0;
  OsNoteFailure(rc > OS_FAILURE_NONE && rc <= OS_FAILURE_DISK_FULL ? (OsFailure)rc : OS_FAILURE_OTHER, 0);
  return 1;
}

void OsTrace(OsFileOp op, const char *path, const void *file, int result) {
  if (g_os_trace_hook == nullptr) return;
  OsTraceEvent e = {};
  e.op = op;
  e.path = path;
  e.file = file;
  e.result = result == 0 ? 0 : -1;
  g_os_trace_hook(&e);
}

void OsTraceOpen(const char *path, int mode, const void *file) {
  if (g_os_trace_hook == nullptr) return;
  OsTraceEvent e = {};
  e.op = OS_OP_OPEN;
  e.path = path;
  e.file = file;
  e.mode = mode;
  e.result = file != nullptr ? 0 : -1;
  g_os_trace_hook(&e);
}

void OsTraceWrite(const void *file, const char *path, uint64_t offset, const void *data, size_t n, int result) {
  if (g_os_trace_hook == nullptr) return;
  OsTraceEvent e = {};
  e.op = OS_OP_WRITE;
  e.path = path;
  e.file = file;
  e.offset = offset;
  e.data = data;
  e.size = n;
  e.result = result == 0 ? 0 : -1;
  g_os_trace_hook(&e);
}

void OsTraceReplace(const char *from, const char *to, int writeThrough, int result) {
  if (g_os_trace_hook == nullptr) return;
  OsTraceEvent e = {};
  e.op = OS_OP_REPLACE;
  e.path = to;
  e.from = from;
  e.writeThrough = writeThrough;
  e.result = result == 0 ? 0 : -1;
  g_os_trace_hook(&e);
}

void *OsAlloc(size_t n) { return malloc(n == 0 ? 1 : n); }
void OsFree(void *p) { free(p); }

int OsFileReadAt(OsFile *f, uint64_t pos, void *buf, size_t n, size_t *got) {
  *got = 0;
  if (OsFault(OS_OP_READ, OsPlatformFilePath(f))) return -1;
  // A piece of up to a quarter of the run comes from the bytes read ahead,
  // or from the run read next at its position; a larger one is read as it is.
  enum { kRun = 64 * 1024 };
  OsReadAhead *ahead = OsPlatformReadAhead(f);
  if (n > kRun / 4) return OsPlatformReadAt(f, pos, buf, n, got);
  if (ahead->data == nullptr) ahead->data = (char *)malloc(kRun);
  if (ahead->data == nullptr) return OsPlatformReadAt(f, pos, buf, n, got);
  bool inside = ahead->length > 0 && pos >= ahead->pos && pos - ahead->pos <= ahead->length;
  size_t have = inside ? ahead->length - (size_t)(pos - ahead->pos) : 0;
  // A run shorter than asked for ended at the end of the file.
  if (!inside || (have < n && ahead->length == kRun)) {
    ahead->pos = pos;
    ahead->length = 0;
    if (OsPlatformReadAt(f, pos, ahead->data, kRun, &ahead->length) != 0) {
      ahead->length = 0;
      return -1;
    }
    have = ahead->length;
  }
  *got = have < n ? have : n;
  memcpy(buf, ahead->data + (pos - ahead->pos), *got);
  return 0;
}

int OsReadWholeFile(const char *path, char **data, size_t *size) {
  OsCall call;
  *data = nullptr;
  *size = 0;
  OsFile *f = OsFileOpen(path, OS_OPEN_READ);
  if (f == nullptr) return OS_READ_NO_OPEN;
  int64_t length = 0;
  if (OsFileSize(f, &length) != 0 || length < 0 || (uint64_t)length >= SIZE_MAX / 2) {
    OsNoteFailure(OS_FAILURE_OTHER, 0);  // a size that no block holds
    OsFileClose(f);
    return OS_READ_SHORT;
  }
  char *buf = (char *)OsAlloc((size_t)length + 1);
  if (buf == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ENOMEM);
    OsFileClose(f);
    return OS_READ_NO_MEMORY;
  }
  size_t got = 0;
  int rc = OsFileRead(f, buf, (size_t)length, &got);
  {
    OsQuiet unreported;
    OsFileClose(f);  // a read-only close has nothing to lose
  }
  if (rc != 0 || got != (size_t)length) {
    if (rc == 0) OsNoteFailure(OS_FAILURE_OTHER, 0);  // shorter than its size: cut meanwhile
    OsFree(buf);
    return OS_READ_SHORT;
  }
  buf[length] = '\0';
  *data = buf;
  *size = (size_t)length;
  return 0;
}

struct OsAtomicFile {
  OsFile *file;  // the held temporary file; null once the platform ended it
  char *temp;    // the temporary file beside the target
  char *target;
  bool durable;  // OS_DURABLE: pushed to disk at the commit
  bool synced;   // pushed already (a commit tried again)
  bool failed;   // a write failed
  OsFailure failure;  // why, for the commit
  int code;
};

static void FreeAtomic(OsAtomicFile *a) {
  free(a->temp);
  free(a->target);
  free(a);
}

OsAtomicFile *OsAtomicBegin(const char *target, OsDurability durability) {
  OsCall call;
  OsClearLastFailure();
  // A save through a symbolic link updates the file it names: replacing the
  // link itself would leave that file as it was and cut the link.
  char *linked = OsPlatformFinalPath(target);
  struct FreeLinked {
    char *p;
    ~FreeLinked() { free(p); }
  } freeLinked{linked};
  if (linked != nullptr) target = linked;
  // Any target the file system takes: the temporary path is sized to it.
  size_t n = strlen(target);
  size_t cap = n + OS_TEMP_NAME_MAX;
  OsAtomicFile *a = (OsAtomicFile *)calloc(1, sizeof(OsAtomicFile));
  if (a == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ENOMEM);
    return nullptr;
  }
  a->temp = (char *)malloc(cap);
  a->target = (char *)malloc(n + 1);
  if (a->temp == nullptr || a->target == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ENOMEM);
    FreeAtomic(a);
    return nullptr;
  }
  memcpy(a->target, target, n + 1);
  a->durable = durability == OS_DURABLE;
  // A name that is there already is never taken over: a new one is drawn.
  int rc = 1;
  for (int tries = 0; rc == 1 && tries < 8; ++tries) {
    if (OsSiblingTempPath(target, a->temp, cap) != 0) break;
    rc = OsPlatformCreateTemp(a->temp, &a->file);
  }
  if (rc != 0) {
    OsNoteFailure(OS_FAILURE_OTHER, EEXIST);  // no free name (a failed create noted its own)
    FreeAtomic(a);
    return nullptr;
  }
  // The target's permission bits while the file is still empty: a private
  // file's bytes never sit in a file others may read.
  if (OsPlatformTakeMode(a->file, target) != 0) {
    OsAtomicAbort(a);
    return nullptr;
  }
  return a;
}

int OsAtomicWrite(OsAtomicFile *a, const void *data, size_t n) {
  if (a->failed) return -1;
  OsCall call;
  if (a->file == nullptr) OsNoteFailure(OS_FAILURE_OTHER, 0);  // ended by a commit that failed
  if (a->file == nullptr || OsFileWrite(a->file, data, n) != 0) {
    a->failed = true;
    a->failure = OsLastFailure(&a->code);
  }
  return a->failed ? -1 : 0;
}

static int AtomicCommit(OsAtomicFile *a, const char *target, bool replace) {
  OsCall call;
  if (a->failed) {
    OsNoteFailure(a->failure, a->code);
    OsAtomicAbort(a);
    return OS_NOT_REPLACED;
  }
  int rc = OsPlatformCommit(&a->file, a->temp, target, replace, a->durable, &a->synced);
  if (rc == OS_TARGET_EXISTS) return rc;  // still ours, for another name
  if (rc == OS_NOT_REPLACED) {
    OsQuiet cleanup;
    OsPlatformAbort(a->file, a->temp);
  }
  FreeAtomic(a);
  return rc;
}

int OsAtomicCommit(OsAtomicFile *a) { return AtomicCommit(a, a->target, true); }

int OsAtomicCommitNew(OsAtomicFile *a, const char *name) { return AtomicCommit(a, name, false); }

void OsAtomicAbort(OsAtomicFile *a) {
  OsQuiet cleanup;  // what failed before is what the caller is told
  OsPlatformAbort(a->file, a->temp);
  FreeAtomic(a);
}

int OsWriteFileAtomic(const char *target, const void *data, size_t n) {
  OsCall call;
  OsAtomicFile *a = OsAtomicBegin(target, OS_DURABLE);
  if (a == nullptr) return OS_NOT_REPLACED;
  OsAtomicWrite(a, data, n);
  return OsAtomicCommit(a);
}

static int CopyAtomic(const char *source, const char *target, bool replace) {
  OsCall call;
  OsClearLastFailure();
  OsFile *in = OsFileOpen(source, OS_OPEN_READ);
  if (in == nullptr) return OS_NOT_REPLACED;
  int64_t size = 0;
  enum { kPiece = 64 * 1024 };
  char *buf = (char *)malloc(kPiece);
  if (buf == nullptr) OsNoteFailure(OS_FAILURE_OTHER, ENOMEM);
  OsAtomicFile *a = buf != nullptr && OsFileSize(in, &size) == 0 ? OsAtomicBegin(target, OS_DURABLE) : nullptr;
  // A new copy keeps the source's permission bits (a private file's copy
  // stays private); one over a file keeps that file's, as every save does.
  if (a != nullptr && !OsFileExists(target) && OsPlatformTakeMode(a->file, source) != 0) {
    OsAtomicAbort(a);
    a = nullptr;
  }
  int rc = OS_NOT_REPLACED;
  if (a != nullptr) {
    // Exactly the bytes the source had when it was opened.
    uint64_t left = (uint64_t)size;
    bool ok = true;
    while (ok && left > 0) {
      size_t got = 0;
      size_t want = left < kPiece ? (size_t)left : (size_t)kPiece;
      ok = OsFileRead(in, buf, want, &got) == 0 && got > 0 && OsAtomicWrite(a, buf, got) == 0;
      if (!ok && got == 0) OsNoteFailure(OS_FAILURE_OTHER, 0);  // the source was cut meanwhile
      left -= ok ? got : 0;
    }
    {
      OsQuiet unreported;  // only read: its close loses nothing, and is not why a copy fails
      OsFileClose(in);     // before the replace: a source still open could refuse it
    }
    in = nullptr;
    if (!ok) {
      OsAtomicAbort(a);
    } else if (replace) {
      rc = OsAtomicCommit(a);
    } else {
      rc = OsAtomicCommitNew(a, target);
      if (rc == OS_TARGET_EXISTS) OsAtomicAbort(a);
    }
  }
  if (in != nullptr) OsFileClose(in);
  free(buf);
  return rc;
}

int OsCopyFileAtomic(const char *source, const char *target) { return CopyAtomic(source, target, true); }

int OsCopyFileAtomicNew(const char *source, const char *target) { return CopyAtomic(source, target, false); }

int OsMessageBox(OsWindow owner, const char *text, const char *caption, unsigned type) {
  if (g_os_message_box_hook != nullptr) return g_os_message_box_hook(owner, text, caption, type);
  return OsPlatformMessageBox(owner, text, caption, type);
}

void OsSetWindowCaption(OsWindow window, const char *text) {
  if (g_os_caption_hook != nullptr) {
    g_os_caption_hook(window, text);
    return;
  }
  OsPlatformSetCaption(window, text);
}

void OsBeep(void) {
  if (g_os_beep_hook != nullptr) {
    g_os_beep_hook();
    return;
  }
  OsPlatformBeep();
}

void OsSendProgress(ProgressSink sink, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  if (g_os_progress_hook != nullptr) {
    g_os_progress_hook(sink, msg, wparam, lparam);
    return;
  }
  if (sink != nullptr) OsPlatformSendProgress(sink, msg, wparam, lparam);
}

void OsAdvanceProgress(ProgressSink sink, int steps) {
  if (steps == 1) {
    OsSendProgress(sink, OS_PBM_STEPIT, 0, 0);
  } else {
    OsSendProgress(sink, OS_PBM_DELTAPOS, (uintptr_t)steps, 0);
  }
}

void OsCreateUserRegistryKey(const char *subkey) {
  if (g_os_registry_hook != nullptr) {
    g_os_registry_hook(subkey);
    return;
  }
  OsPlatformCreateUserKey(subkey);
}

// Length of the folder part of a path, separator included (0 when none).
// Shift_JIS trail bytes include 0x5C, so on Windows lead bytes are skipped.
size_t OsFolderLength(const char *path) {
  size_t end = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    unsigned char c = (unsigned char)path[i];
    if (OsIsLeadByte(c) && path[i + 1] != '\0') {
      ++i;
      continue;
    }
    if (OsIsSeparator(c)) end = i + 1;
  }
  return end;
}

int OsJoinPath(const char *folder, const char *name, char *out, size_t cap) {
  if (out == nullptr) return -1;
  // Whether the folder's last character is a separator: "/" always counts,
  // so that a POSIX-style path given on Windows joins the same way.
  bool ends = false;
  for (size_t i = 0; folder[i] != '\0'; ++i) {
    unsigned char c = (unsigned char)folder[i];
    if (OsIsLeadByte(c) && folder[i + 1] != '\0') {
      ++i;
      ends = false;
      continue;
    }
    ends = c == '/' || c == OS_SEPARATOR;
  }
  size_t n = strlen(folder), add = n > 0 && !ends ? 1 : 0, m = strlen(name);
  if (n + add + m + 1 > cap) {
    if (cap > 0) out[0] = '\0';
    return -1;
  }
  memcpy(out, folder, n);
  if (add) out[n] = OS_SEPARATOR;
  memcpy(out + n + add, name, m + 1);
  return 0;
}

// The temporary names: "~kbk", the process id in hex, "_", 16 random hex
// digits, ".tmp". Earlier versions put a decimal counter where the random
// digits are; their names are still recognised, so that the sweep clears
// what they left.
static const char kTempPrefix[] = "~kbk";
static const char kTempSuffix[] = ".tmp";
enum { kRandomDigits = 16 };

// The digits at *p in `base` (lowercase), at most `max` of them, no
// leading zero but for a lone "0"; false when there are none or too many.
static bool ReadDigits(const char **p, unsigned base, int max, unsigned long long *value) {
  const char *s = *p;
  unsigned long long v = 0;
  int n = 0;
  for (;; ++s, ++n) {
    unsigned d;
    if (*s >= '0' && *s <= '9') {
      d = (unsigned)(*s - '0');
    } else if (base == 16 && *s >= 'a' && *s <= 'f') {
      d = (unsigned)(*s - 'a' + 10);
    } else {
      break;
    }
    if (n == max) return false;
    v = v * base + d;
  }
  if (n == 0 || (n > 1 && **p == '0')) return false;
  *p = s;
  *value = v;
  return true;
}

// Exactly kRandomDigits lowercase hex digits (leading zeros allowed).
static bool ReadRandomPart(const char **p) {
  const char *s = *p;
  for (int i = 0; i < kRandomDigits; ++i, ++s)
    if (!((*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'f'))) return false;
  *p = s;
  return true;
}

int OsParseTempName(const char *name, unsigned long *pid) {
  if (name == nullptr || strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) != 0) return 0;
  const char *p = name + sizeof kTempPrefix - 1;
  unsigned long long id = 0, counter = 0;
  if (!ReadDigits(&p, 16, 8, &id) || id == 0 || *p++ != '_') return 0;
  const char *random = p;
  if (!ReadRandomPart(&random) || strcmp(random, kTempSuffix) != 0) {
    if (!ReadDigits(&p, 10, 10, &counter) || counter > UINT_MAX || strcmp(p, kTempSuffix) != 0) return 0;
  }
  if (pid != nullptr) *pid = (unsigned long)id;
  return 1;
}

namespace {
// A folder being swept: its path with room for one temporary name after it.
struct StaleSweep {
  char *path;
  size_t folder;  // bytes of the folder part, separator included
};

void RemoveIfStale(const char *name, void *context) {
  unsigned long pid = 0;
  // A process of that id here may be the owner, on a file system whose locks
  // do not reach us; the lock then speaks for owners elsewhere (another
  // machine, container or Wine).
  if (!OsParseTempName(name, &pid) || pid == OsProcessId() || OsProcessExists(pid)) return;
  StaleSweep *sweep = (StaleSweep *)context;
  strcpy(sweep->path + sweep->folder, name);  // OsParseTempName bounds it
  OsPlatformRemoveIfUnheld(sweep->path);      // a refusal leaves it for a later save
}
}  // namespace

// Removes what killed saves left in the folder: only files of our own naming
// that no live save holds.
static void RemoveStaleTemps(const char *target, size_t folder) {
  OsQuiet sweep;  // what it cannot remove is left for a later save, untold
  char *listed = (char *)malloc(folder + 2);
  char *path = (char *)malloc(folder + OS_TEMP_NAME_MAX);
  if (listed != nullptr && path != nullptr) {
    memcpy(listed, target, folder);
    strcpy(listed + folder, folder == 0 ? "." : "");
    memcpy(path, target, folder);
    StaleSweep sweep{path, folder};
    OsListFolder(listed, RemoveIfStale, &sweep);
  }
  free(listed);
  free(path);
}

int OsSiblingTempPath(const char *target, char *out, size_t cap) {
  // The system's randomness, stirred with a counter so that even a source
  // that repeated itself would not give one process the same name twice.
  static std::atomic<unsigned> counter;
  uint64_t random = 0;
  OsPlatformRandom(&random, sizeof random);
  random ^= (uint64_t)++counter * 0x9E3779B97F4A7C15u;
  size_t folder = OsFolderLength(target);
  char name[OS_TEMP_NAME_MAX];
  snprintf(name, sizeof name, "%s%lx_%08lx%08lx%s", kTempPrefix, (unsigned long)OsProcessId(),
           (unsigned long)(random >> 32), (unsigned long)(random & 0xFFFFFFFFu), kTempSuffix);
  size_t need = folder + strlen(name) + 1;
  if (cap == 0 || need > cap) {
    if (cap > 0) out[0] = '\0';
    return -1;
  }
  RemoveStaleTemps(target, folder);
  memcpy(out, target, folder);
  strcpy(out + folder, name);
  return 0;
}

int OsTempFilePath(const char *name, char *out, size_t cap) {
  char folder[OS_MAX_PATH + 2];
  if (cap > 0) out[0] = '\0';
  if (OsPlatformTempFolder(folder, sizeof folder) != 0) return -1;
  // The folder as the system gives it ends in a separator already: joined,
  // not pasted, so that no path shown to the user holds two.
  char path[OS_MAX_PATH];
  if (OsJoinPath(folder, name, path, sizeof path) != 0 || strlen(path) + 1 > cap) return -1;
  strcpy(out, path);
  return 0;
}

int OsFreshTempFilePath(char *out, size_t cap) {
  char seed[OS_MAX_PATH + 16];
  if (OsTempFilePath("kbk.tmp", seed, sizeof seed) != 0) {
    if (cap > 0) out[0] = '\0';
    return -1;
  }
  return OsSiblingTempPath(seed, out, cap);
}
