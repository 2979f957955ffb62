// The seam on Windows: Win32 file handles, the ANSI (code page 932) calls.
#include "os_internal.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

struct OsFile {
  HANDLE handle;
  char path[OS_MAX_PATH + 16];
};

static OsFile *OpenFile(const char *path, int mode) {
  if (OsFault(OS_OP_OPEN, path)) return nullptr;
  DWORD access = mode == OS_OPEN_CREATE ? GENERIC_WRITE : GENERIC_READ;
  DWORD share = mode == OS_OPEN_READ ? FILE_SHARE_READ : 0;
  DWORD disposition = mode == OS_OPEN_CREATE ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE h = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  OsFile *f = (OsFile *)calloc(1, sizeof(OsFile));
  if (f == nullptr) {
    CloseHandle(h);
    return nullptr;
  }
  f->handle = h;
  lstrcpynA(f->path, path, sizeof f->path);
  return f;
}

OsFile *OsFileOpen(const char *path, int mode) {
  OsFile *f = OpenFile(path, mode);
  OsTraceOpen(path, mode, f);
  return f;
}

int OsFileSize(OsFile *f, int64_t *size) {
  LARGE_INTEGER li;
  if (!GetFileSizeEx(f->handle, &li)) return -1;
  *size = li.QuadPart;
  return 0;
}

static int ReadLoop(OsFile *f, void *buf, size_t n, size_t *got) {
  char *p = (char *)buf;
  while (*got < n) {
    DWORD chunk = (DWORD)((n - *got) > 0x40000000 ? 0x40000000 : (n - *got));
    DWORD r = 0;
    if (!ReadFile(f->handle, p + *got, chunk, &r, nullptr)) return -1;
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

int OsFileReadAt(OsFile *f, uint64_t pos, void *buf, size_t n, size_t *got) {
  *got = 0;
  if (OsFault(OS_OP_READ, f->path)) return -1;
  if (pos > (uint64_t)INT64_MAX) return 0;
  LARGE_INTEGER li;
  li.QuadPart = (LONGLONG)pos;
  if (!SetFilePointerEx(f->handle, li, nullptr, FILE_BEGIN)) return -1;
  return ReadLoop(f, buf, n, got);
}

static int WriteAll(OsFile *f, const char *p, size_t n) {
  if (OsFault(OS_OP_WRITE, f->path)) return -1;
  while (n > 0) {
    DWORD chunk = (DWORD)(n > 0x40000000 ? 0x40000000 : n);
    DWORD w = 0;
    if (!WriteFile(f->handle, p, chunk, &w, nullptr) || w == 0) return -1;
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
  int rc = OsFault(OS_OP_FLUSH, f->path) || !FlushFileBuffers(f->handle) ? -1 : 0;
  OsTrace(OS_OP_FLUSH, f->path, f, rc);
  return rc;
}

int OsFileClose(OsFile *f) {
  if (f == nullptr) return -1;
  int failed = OsFault(OS_OP_CLOSE, f->path);
  if (!CloseHandle(f->handle)) failed = 1;
  OsTrace(OS_OP_CLOSE, f->path, f, failed ? -1 : 0);
  free(f);
  return failed ? -1 : 0;
}

int OsFileExists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int OsDeleteFile(const char *path) {
  int rc = OsFault(OS_OP_DELETE, path) || !DeleteFileA(path) ? -1 : 0;
  OsTrace(OS_OP_DELETE, path, nullptr, rc);
  return rc;
}

void OsRemoveQuietly(const char *path) { OsTrace(OS_OP_DELETE, path, nullptr, DeleteFileA(path) ? 0 : -1); }

int OsSetNormalAttributes(const char *path) { return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) ? 0 : -1; }

static int Move(const char *from, const char *to, DWORD flags) {
  if (OsFault(OS_OP_REPLACE, to)) return -1;
  // Windows refuses a read-only target, Wine does not: refuse it here too.
  DWORD attributes = GetFileAttributesA(to);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return -1;
  return MoveFileExA(from, to, flags) ? 0 : -1;
}

int OsReplaceFile(const char *from, const char *to) {
  int writeThrough = !OsIsScratchFile(to);
  int rc = Move(from, to, MOVEFILE_REPLACE_EXISTING | (writeThrough ? MOVEFILE_WRITE_THROUGH : 0));
  OsTraceReplace(from, to, writeThrough, rc);
  return rc;
}

int OsSyncFile(const char *path) {
  if (OsFault(OS_OP_OPEN, path)) {
    OsTraceOpen(path, OS_OPEN_READ, nullptr);
    return -1;
  }
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OsTraceOpen(path, OS_OPEN_READ, h == INVALID_HANDLE_VALUE ? nullptr : h);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int rc = OsFault(OS_OP_FLUSH, path) || !FlushFileBuffers(h) ? -1 : 0;
  OsTrace(OS_OP_FLUSH, path, h, rc);
  int closed = OsFault(OS_OP_CLOSE, path) ? -1 : 0;  // the handle is released all the same
  if (!CloseHandle(h)) closed = -1;
  OsTrace(OS_OP_CLOSE, path, h, closed);
  return rc == 0 && closed == 0 ? 0 : -1;
}

int OsIsFolder(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

static int MakeFolder(const char *path) {
  if (OsFault(OS_OP_MAKE_FOLDER, path)) return -1;
  if (CreateDirectoryA(path, nullptr)) return 0;
  return GetLastError() == ERROR_ALREADY_EXISTS && OsIsFolder(path) ? 0 : -1;
}

int OsMakeFolder(const char *path) {
  int rc = MakeFolder(path);
  OsTrace(OS_OP_MAKE_FOLDER, path, nullptr, rc);
  return rc;
}

int OsListFolder(const char *folder, OsFolderEntry each, void *context) {
  char pattern[OS_MAX_PATH + 16];
  size_t n = strlen(folder);
  // A folder that ends in a separator (not a trail byte) takes no second one.
  bool closed = n > 0 && OsFolderLength(folder) == n;
  if (n + 3 > sizeof pattern) return -1;
  snprintf(pattern, sizeof pattern, "%s%s*", folder, closed ? "" : "\\");
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    each(data.cFileName, context);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return 0;
}

unsigned long OsProcessId(void) { return GetCurrentProcessId(); }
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
