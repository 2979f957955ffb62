// The seam on Windows: Win32 file handles. Paths arrive in the ANSI code page
// (932) and go to the wide calls, converted as the ANSI calls would convert
// them; a path too long for those (they stop at MAX_PATH) is made absolute
// and given the "\\?\" prefix, which lifts the limit.
#include "os_internal.h"

#include <windows.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace {

// A folder path of MAX_PATH - 12 characters is as long as CreateDirectory
// takes; from there on every call gets the long form.
const size_t kLongPath = MAX_PATH - 12;

// A path as the wide calls take it; get() is null when it cannot be
// converted (or no memory). Heap memory comes from malloc, never operator
// new: the seam must not throw.
class WidePath {
 public:
  explicit WidePath(const char *path) {
    if (path == nullptr) return;
    int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0) return;
    wchar_t *plain = (size_t)n <= sizeof local_ / sizeof *local_ ? local_ : Take((size_t)n);
    if (plain == nullptr || MultiByteToWideChar(CP_ACP, 0, path, -1, plain, n) != n) return;
    if ((size_t)n - 1 < kLongPath || wcsncmp(plain, L"\\\\?\\", 4) == 0) {
      wide_ = plain;
      return;
    }
    MakeLong(plain);
  }
  ~WidePath() { free(heap_); }
  WidePath(const WidePath &) = delete;
  WidePath &operator=(const WidePath &) = delete;
  const wchar_t *get() const { return wide_; }

 private:
  wchar_t *Take(size_t n) {
    wchar_t *p = (wchar_t *)malloc(n * sizeof(wchar_t));
    free(heap_);
    heap_ = p;
    return p;
  }

  // "\\?\C:\full\path" or "\\?\UNC\server\share\path": the full path
  // (separators and "." and ".." resolved, as the ANSI calls would) with the
  // prefix that the long form needs.
  void MakeLong(const wchar_t *plain) {
    DWORD size = GetFullPathNameW(plain, 0, nullptr, nullptr);
    if (size == 0) return;
    const size_t room = 8;  // "\\?\UNC\" at most
    wchar_t *full = (wchar_t *)malloc((size + room) * sizeof(wchar_t));
    if (full == nullptr) return;
    DWORD got = GetFullPathNameW(plain, size, full + room, nullptr);
    if (got == 0 || got >= size) {
      free(full);
      return;
    }
    wchar_t *p = full + room;
    if (wcsncmp(p, L"\\\\", 2) == 0 && (p[2] == L'?' || p[2] == L'.') && p[3] == L'\\') {
      // already a device or long path
    } else if (wcsncmp(p, L"\\\\", 2) == 0) {
      p = p + 2 - 8;  // keeps "server\share\...", after "\\?\UNC\"
      memcpy(p, L"\\\\?\\UNC\\", 8 * sizeof(wchar_t));
    } else {
      p -= 4;
      memcpy(p, L"\\\\?\\", 4 * sizeof(wchar_t));
    }
    free(heap_);
    heap_ = full;
    wide_ = p;
  }

  wchar_t local_[MAX_PATH];
  wchar_t *heap_ = nullptr;
  const wchar_t *wide_ = nullptr;
};

// GetLastError() noted as the failure (read before anything can change it).
void NoteLastError(bool making = false) { OsNoteSystemError((int)GetLastError(), making); }

// Whether a name in the path is longer than a folder entry takes (255 UTF-16
// units): a name Windows refuses, which Wine reports as not found.
bool HasLongName(const wchar_t *path) {
  size_t run = 0;
  for (const wchar_t *p = path; *p != L'\0'; ++p) {
    run = *p == L'\\' || *p == L'/' ? 0 : run + 1;
    if (run > 255) return true;
  }
  return false;
}

// Whether the path's last name is one Windows keeps for a device (CON,
// NUL, COM1 ..., with or without an extension), which no file can take.
bool IsDeviceName(const wchar_t *path) {
  const wchar_t *name = path;
  for (const wchar_t *p = path; *p != L'\0'; ++p)
    if (*p == L'\\' || *p == L'/' || *p == L':') name = p + 1;
  size_t n = 0;
  while (name[n] != L'\0' && name[n] != L'.') ++n;
  while (n > 0 && name[n - 1] == L' ') --n;
  wchar_t base[5] = {};
  if (n < 3 || n > 4) return false;
  for (size_t i = 0; i < n; ++i) base[i] = name[i] >= L'a' && name[i] <= L'z' ? name[i] - L'a' + L'A' : name[i];
  static const wchar_t *const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  for (const wchar_t *device : kDevices)
    if (wcscmp(base, device) == 0) return true;
  return n == 4 && (wcsncmp(base, L"COM", 3) == 0 || wcsncmp(base, L"LPT", 3) == 0) && base[3] >= L'1' &&
         base[3] <= L'9';
}

// A failure to make, open or move onto `path`, noted with its reason.
void NotePathError(DWORD error, const wchar_t *path, bool making) {
  bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  if ((missing && HasLongName(path)) || IsDeviceName(path)) {
    OsNoteFailure(OS_FAILURE_BAD_NAME, (int)error);
    return;
  }
  OsNoteSystemError((int)error, making);
}

DWORD Attributes(const char *path) {
  WidePath w(path);
  return w.get() != nullptr ? GetFileAttributesW(w.get()) : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

OsFailure OsPlatformFailureOf(int code, bool making) {
  switch ((DWORD)code) {
    case ERROR_SUCCESS: return OS_FAILURE_NONE;
    case ERROR_FILE_NOT_FOUND: return making ? OS_FAILURE_NO_FOLDER : OS_FAILURE_NO_FILE;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return OS_FAILURE_NO_FOLDER;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
      return OS_FAILURE_ACCESS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return OS_FAILURE_IN_USE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_NO_UNICODE_TRANSLATION:
      return OS_FAILURE_BAD_NAME;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64 does not name
      return OS_FAILURE_DISK_FULL;
    default: return OS_FAILURE_OTHER;
  }
}

struct OsFile {
  HANDLE handle;
  char *path;  // for the hooks; held in the same block
  OsReadAhead ahead;
};

static OsFile *OpenFile(const char *path, int mode) {
  if (OsFault(OS_OP_OPEN, path)) return nullptr;
  DWORD access = mode == OS_OPEN_CREATE ? GENERIC_WRITE : GENERIC_READ;
  DWORD share = mode == OS_OPEN_READ ? FILE_SHARE_READ : 0;
  DWORD disposition = mode == OS_OPEN_CREATE ? CREATE_ALWAYS : OPEN_EXISTING;
  WidePath w(path);
  if (w.get() == nullptr) {
    NoteLastError();
    return nullptr;
  }
  HANDLE h = CreateFileW(w.get(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    NotePathError(GetLastError(), w.get(), mode == OS_OPEN_CREATE);
    return nullptr;
  }
  size_t n = strlen(path);
  OsFile *f = (OsFile *)calloc(1, sizeof(OsFile) + n + 1);
  if (f == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ERROR_NOT_ENOUGH_MEMORY);
    CloseHandle(h);
    return nullptr;
  }
  f->handle = h;
  f->path = (char *)(f + 1);
  memcpy(f->path, path, n + 1);
  return f;
}

OsFile *OsFileOpen(const char *path, int mode) {
  OsCall call;
  OsFile *f = OpenFile(path, mode);
  OsTraceOpen(path, mode, f);
  return f;
}

int OsPlatformTakeMode(OsFile *, const char *) { return 0; }

int OsFileSize(OsFile *f, int64_t *size) {
  LARGE_INTEGER li;
  if (!GetFileSizeEx(f->handle, &li)) {
    NoteLastError();
    return -1;
  }
  *size = li.QuadPart;
  return 0;
}

static int ReadLoop(OsFile *f, void *buf, size_t n, size_t *got) {
  char *p = (char *)buf;
  while (*got < n) {
    DWORD chunk = (DWORD)((n - *got) > 0x40000000 ? 0x40000000 : (n - *got));
    DWORD r = 0;
    if (!ReadFile(f->handle, p + *got, chunk, &r, nullptr)) {
      NoteLastError();
      return -1;
    }
    if (r == 0) break;
    *got += r;
  }
  return 0;
}

int OsFileRead(OsFile *f, void *buf, size_t n, size_t *got) {
  *got = 0;
  if (OsFault(OS_OP_READ, f->path)) return -1;
  return ReadLoop(f, buf, n, got);
}

OsReadAhead *OsPlatformReadAhead(OsFile *f) { return &f->ahead; }
const char *OsPlatformFilePath(OsFile *f) { return f->path; }

int OsPlatformReadAt(OsFile *f, uint64_t pos, void *buf, size_t n, size_t *got) {
  *got = 0;
  if (pos > (uint64_t)INT64_MAX) return 0;
  LARGE_INTEGER li;
  li.QuadPart = (LONGLONG)pos;
  if (!SetFilePointerEx(f->handle, li, nullptr, FILE_BEGIN)) {
    NoteLastError();
    return -1;
  }
  return ReadLoop(f, buf, n, got);
}

static int WriteAll(OsFile *f, const char *p, size_t n) {
  if (OsFault(OS_OP_WRITE, f->path)) return -1;
  while (n > 0) {
    DWORD chunk = (DWORD)(n > 0x40000000 ? 0x40000000 : n);
    DWORD w = 0;
    if (!WriteFile(f->handle, p, chunk, &w, nullptr)) {
      NoteLastError();
      return -1;
    }
    if (w == 0) {
      OsNoteFailure(OS_FAILURE_DISK_FULL, ERROR_DISK_FULL);  // nothing taken: no room
      return -1;
    }
    p += w;
    n -= w;
  }
  return 0;
}

int OsFileWrite(OsFile *f, const void *buf, size_t n) {
  LARGE_INTEGER zero = {}, at = {};
  if (g_os_trace_hook != nullptr && !SetFilePointerEx(f->handle, zero, &at, FILE_CURRENT)) at.QuadPart = 0;
  int rc = WriteAll(f, (const char *)buf, n);
  OsTraceWrite(f, f->path, (uint64_t)at.QuadPart, buf, n, rc);
  return rc;
}

int OsFileSync(OsFile *f) {
  int rc = 0;
  if (OsFault(OS_OP_FLUSH, f->path)) {
    rc = -1;
  } else if (!FlushFileBuffers(f->handle)) {
    NoteLastError();
    rc = -1;
  }
  OsTrace(OS_OP_FLUSH, f->path, f, rc);
  return rc;
}

int OsFileClose(OsFile *f) {
  if (f == nullptr) return -1;
  OsCall call;
  int failed = OsFault(OS_OP_CLOSE, f->path);
  if (!CloseHandle(f->handle)) {
    NoteLastError();
    failed = 1;
  }
  OsTrace(OS_OP_CLOSE, f->path, f, failed ? -1 : 0);
  free(f->ahead.data);
  free(f);
  return failed ? -1 : 0;
}

int OsFileExists(const char *path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

int OsIsReadOnly(const char *path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
}

// DeleteFile through the long form: 0 or -1.
static int Delete(const char *path) {
  WidePath w(path);
  return w.get() != nullptr && DeleteFileW(w.get()) ? 0 : -1;
}

int OsDeleteFile(const char *path) {
  int rc = 0;
  if (OsFault(OS_OP_DELETE, path)) {
    rc = -1;
  } else if (Delete(path) != 0) {
    NoteLastError();
    rc = -1;
  }
  OsTrace(OS_OP_DELETE, path, nullptr, rc);
  return rc;
}

void OsRemoveQuietly(const char *path) { OsTrace(OS_OP_DELETE, path, nullptr, Delete(path)); }

int OsSetNormalAttributes(const char *path) {
  WidePath w(path);
  if (w.get() != nullptr && SetFileAttributesW(w.get(), FILE_ATTRIBUTE_NORMAL)) return 0;
  NoteLastError();
  return -1;
}

static int Move(const char *from, const char *to, DWORD flags) {
  if (OsFault(OS_OP_REPLACE, to)) return -1;
  WidePath wideFrom(from), wideTo(to);
  if (wideFrom.get() == nullptr || wideTo.get() == nullptr) {
    NoteLastError();
    return -1;
  }
  // Windows refuses a read-only target, Wine does not: refuse it here too.
  DWORD attributes = GetFileAttributesW(wideTo.get());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    OsNoteSystemError(ERROR_ACCESS_DENIED, false);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (MoveFileExW(wideFrom.get(), wideTo.get(), flags)) return 0;
  DWORD error = GetLastError();
  // A missing name is the file moved when it is gone, else the target's folder.
  NotePathError(error, wideTo.get(), GetFileAttributesW(wideFrom.get()) != INVALID_FILE_ATTRIBUTES);
  SetLastError(error);
  return -1;
}

int OsReplaceFile(const char *from, const char *to) {
  OsCall call;
  int rc = Move(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  OsTraceReplace(from, to, 1, rc);
  return rc == 0 ? OS_REPLACED : OS_NOT_REPLACED;
}

// ---- Temporary files held from their creation to their replace ----

// A live temporary file is open without sharing (no other program opens,
// deletes or renames it) and locked at one byte far past any data, which
// Wine also shows to the POSIX programs beside it as a lock of theirs.
const DWORD kLockLow = 0, kLockHigh = 0x40000000;  // the byte 2^62

static bool LockByte(HANDLE h) {
  OVERLAPPED at = {};
  at.Offset = kLockLow;
  at.OffsetHigh = kLockHigh;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

static void UnlockByte(HANDLE h) {
  OVERLAPPED at = {};
  at.Offset = kLockLow;
  at.OffsetHigh = kLockHigh;
  UnlockFileEx(h, 0, 1, 0, &at);
}

// The volume and file index of an open file and of a path, to tell whether
// the path names that very file.
static bool FileId(HANDLE h, BY_HANDLE_FILE_INFORMATION *info) { return GetFileInformationByHandle(h, info) != 0; }

static bool HandleIsAt(HANDLE held, const wchar_t *path) {
  // No access asked for: it opens beside any share mode.
  HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = FileId(held, &a) && FileId(h, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(h);
  return same;
}

int OsPlatformCreateTemp(const char *path, OsFile **out) {
  *out = nullptr;
  if (OsFault(OS_OP_OPEN, path)) {
    OsTraceOpen(path, OS_OPEN_CREATE, nullptr);
    return -1;
  }
  WidePath w(path);
  // DELETE access: the commit renames it through this handle, never letting go.
  HANDLE h = w.get() != nullptr ? CreateFileW(w.get(), GENERIC_WRITE | GENERIC_READ | DELETE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr)
                                : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    if (!exists) NotePathError(error, w.get(), true);
    OsTraceOpen(path, OS_OPEN_CREATE, nullptr);
    return exists ? 1 : -1;
  }
  // A sweep beside Wine (a POSIX program, another machine) does not see the
  // share mode: it may have found the file in the instant before the lock,
  // locked it itself and removed it. The name is then given up for another.
  // (A file system without locks leaves the share mode and the process id.)
  bool locked = LockByte(h);
  if ((!locked && GetLastError() == ERROR_LOCK_VIOLATION) || !HandleIsAt(h, w.get())) {
    CloseHandle(h);
    OsTraceOpen(path, OS_OPEN_CREATE, nullptr);
    return 1;
  }
  size_t n = strlen(path);
  OsFile *f = (OsFile *)calloc(1, sizeof(OsFile) + n + 1);
  if (f == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ERROR_NOT_ENOUGH_MEMORY);
    CloseHandle(h);
    DeleteFileW(w.get());
    OsTraceOpen(path, OS_OPEN_CREATE, nullptr);
    return -1;
  }
  f->handle = h;
  f->path = (char *)(f + 1);
  memcpy(f->path, path, n + 1);
  OsTraceOpen(path, OS_OPEN_CREATE, f);
  *out = f;
  return 0;
}

int OsFileIsAt(OsFile *f, const char *path) {
  if (f == nullptr) return 0;
  WidePath w(path);
  return w.get() != nullptr && HandleIsAt(f->handle, w.get()) ? 1 : 0;
}

// Renames the open file `h` to `to` through the handle: it stays open and
// locked, so no sweep (here, on another machine, or a POSIX one beside Wine)
// can take it between its last write and its new name. 0 done; 1 `to` exists
// (not `replace`); 2 the file system cannot rename through a handle; -1
// failed (noted).
static int RenameHeld(HANDLE h, const char *to, bool replace) {
  if (OsFault(OS_OP_REPLACE, to)) return -1;
  WidePath wideTo(to);
  if (wideTo.get() == nullptr) {
    NoteLastError();
    return -1;
  }
  // Windows refuses a read-only target, Wine does not: refuse it here too.
  DWORD attributes = GetFileAttributesW(wideTo.get());
  if (replace && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    OsNoteSystemError(ERROR_ACCESS_DENIED, false);
    return -1;
  }
  size_t length = wcslen(wideTo.get());
  size_t size = offsetof(FILE_RENAME_INFO, FileName) + (length + 1) * sizeof(wchar_t);
  FILE_RENAME_INFO *info = (FILE_RENAME_INFO *)calloc(1, size);
  if (info == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = (DWORD)(length * sizeof(wchar_t));
  memcpy(info->FileName, wideTo.get(), (length + 1) * sizeof(wchar_t));
  BOOL done = SetFileInformationByHandle(h, FileRenameInfo, info, (DWORD)size);
  DWORD error = done ? 0 : GetLastError();
  free(info);
  if (done) return 0;
  if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return 1;
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
      error == ERROR_CALL_NOT_IMPLEMENTED)
    return 2;
  NotePathError(error, wideTo.get(), false);
  return -1;
}

int OsPlatformCommit(OsFile **held, const char *temp, const char *target, bool replace, bool durable, bool *synced) {
  OsFile *f = *held;
  if (f != nullptr) {
    if (durable && !*synced) {
      if (OsFileSync(f) != 0) return OS_NOT_REPLACED;
      *synced = true;
    }
    int renamed = RenameHeld(f->handle, target, replace);
    if (renamed != 2) {
      OsTraceReplace(temp, target, durable ? 1 : 0, renamed == 0 ? 0 : -1);
      if (renamed == 1) return OS_TARGET_EXISTS;  // still held, for the next name
      if (renamed != 0) return OS_NOT_REPLACED;   // the caller removes it, held until then
      // In place: what its close says can no longer change that.
      OsQuiet done;
      UnlockByte(f->handle);
      OsFileClose(f);
      *held = nullptr;
      return OS_REPLACED;
    }
    // A file system that cannot rename through a handle: it is let go just
    // before the move (a file open without delete sharing cannot be moved),
    // and a move that then finds it gone fails.
    UnlockByte(f->handle);
    if (OsFileClose(f) != 0) {
      *held = nullptr;
      return OS_NOT_REPLACED;
    }
    *held = nullptr;
  }
  DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  int rc = Move(temp, target, flags);
  DWORD error = rc != 0 ? GetLastError() : 0;
  OsTraceReplace(temp, target, durable ? 1 : 0, rc);
  if (rc == 0) return OS_REPLACED;
  if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && OsFileExists(target))
    return OS_TARGET_EXISTS;
  return OS_NOT_REPLACED;
}

void OsPlatformAbort(OsFile *f, const char *temp) {
  if (f != nullptr) {
    UnlockByte(f->handle);
    OsFileClose(f);
  }
  OsRemoveQuietly(temp);
}

void OsPlatformRemoveIfUnheld(const char *path) {
  WidePath w(path);
  if (w.get() == nullptr) return;
  // A live one is open without sharing, or locked by a program that does
  // not share Windows' share modes (POSIX, another machine).
  HANDLE h = CreateFileW(w.get(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  bool unheld = LockByte(h);
  if (unheld) UnlockByte(h);
  CloseHandle(h);
  if (unheld) OsDeleteFile(path);
}

char *OsPlatformFinalPath(const char *) { return nullptr; }

void OsPlatformRandom(void *buf, size_t n) {
  memset(buf, 0, n);
  // The system's generator (RtlGenRandom); never a fixed seed.
  typedef BOOLEAN(WINAPI * GenRandom)(PVOID, ULONG);
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  if (advapi == nullptr) advapi = LoadLibraryA("advapi32.dll");
  GenRandom gen = advapi != nullptr ? (GenRandom)(void *)GetProcAddress(advapi, "SystemFunction036") : nullptr;
  if (gen != nullptr && gen(buf, (ULONG)n)) return;
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uint64_t mix = (uint64_t)counter.QuadPart ^ (uint64_t)GetCurrentProcessId() << 40 ^ GetTickCount64() << 20;
  for (size_t i = 0; i < n; ++i) ((unsigned char *)buf)[i] ^= (unsigned char)(mix >> (8 * (i % 8)));
}

int OsGetAttributes(const char *path, uint32_t *attributes) {
  DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return -1;
  *attributes = (uint32_t)a;
  return 0;
}

int OsSetAttributes(const char *path, uint32_t attributes) {
  WidePath w(path);
  if (w.get() != nullptr && SetFileAttributesW(w.get(), (DWORD)attributes)) return 0;
  NoteLastError();
  return -1;
}

int OsIsFolder(const char *path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

static int MakeFolder(const char *path) {
  if (OsFault(OS_OP_MAKE_FOLDER, path)) return -1;
  WidePath w(path);
  if (w.get() == nullptr) {
    NoteLastError();
    return -1;
  }
  if (CreateDirectoryW(w.get(), nullptr)) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS && OsIsFolder(path)) return 0;
  // A file of that name is in the way.
  if (error == ERROR_ALREADY_EXISTS)
    OsNoteFailure(OS_FAILURE_ACCESS, (int)error);
  else
    NotePathError(error, w.get(), true);
  return -1;
}

int OsMakeFolder(const char *path) {
  OsCall call;
  int rc = MakeFolder(path);
  OsTrace(OS_OP_MAKE_FOLDER, path, nullptr, rc);
  return rc;
}

int OsListFolder(const char *folder, OsFolderEntry each, void *context) {
  size_t n = strlen(folder);
  // A folder that ends in a separator (not a trail byte) takes no second one.
  bool closed = n > 0 && OsFolderLength(folder) == n;
  char *pattern = (char *)malloc(n + 3);
  if (pattern == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  memcpy(pattern, folder, n);
  strcpy(pattern + n, closed ? "*" : "\\*");
  WidePath w(pattern);
  free(pattern);
  if (w.get() == nullptr) {
    NoteLastError();
    return -1;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(w.get(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      OsTrace(OS_OP_LIST_FOLDER, folder, nullptr, 0);
      return 0;
    }
    NoteLastError(true);  // a missing name is the folder
    OsTrace(OS_OP_LIST_FOLDER, folder, nullptr, -1);
    return -1;
  }
  char name[MAX_PATH * 2 + 2];  // a name of up to MAX_PATH UTF-16 units, double-byte
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (WideCharToMultiByte(CP_ACP, 0, data.cFileName, -1, name, sizeof name, nullptr, nullptr) <= 0) continue;
    each(name, context);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  OsTrace(OS_OP_LIST_FOLDER, folder, nullptr, 0);
  return 0;
}

unsigned long OsProcessId(void) { return GetCurrentProcessId(); }

int OsProcessExists(unsigned long pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
  // No such process gives ERROR_INVALID_PARAMETER; a refusal means it is
  // there (and not ours).
  if (h == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER ? 0 : 1;
  DWORD code = 0;
  // One that has ended but whose handle someone still holds is gone too.
  int exists = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
  CloseHandle(h);
  return exists;
}
int OsIsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) ? 1 : 0; }
int OsIsSeparator(unsigned char c) { return c == '\\' || c == '/' || c == ':'; }

int OsPlatformTempFolder(char *out, size_t cap) {
  DWORD n = GetTempPathA((DWORD)cap, out);
  if (n == 0 || n >= cap) {
    if (cap > 0) out[0] = '\0';
    return -1;
  }
  return 0;
}

OsInstance OsProgramInstance(void) { return GetModuleHandleA(nullptr); }

int OsLoadString(OsInstance inst, unsigned id, char *buf, int cap) {
  if (buf == nullptr || cap <= 0) return 0;
  buf[0] = '\0';
  return LoadStringA((HINSTANCE)inst, id, buf, cap);
}

int OsPlatformMessageBox(OsWindow owner, const char *text, const char *caption, unsigned type) {
  return MessageBoxA((HWND)owner, text, caption, type);
}
void OsPlatformSetCaption(OsWindow window, const char *text) { SetWindowTextA((HWND)window, text); }
void OsPlatformBeep(void) { MessageBeep(0xFFFFFFFF); }
void OsPlatformSendProgress(ProgressSink sink, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  SendMessageA((HWND)sink, msg, (WPARAM)wparam, (LPARAM)lparam);
}
void OsPlatformCreateUserKey(const char *subkey) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, &disposition) == ERROR_SUCCESS)
    RegCloseKey(key);
}
