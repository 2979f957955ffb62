// The seam on POSIX: plain file descriptors; user-interface calls are
// answered by the hooks or quietly defaulted.
#include "os_internal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct OsFile {
  int fd;
  char *path;  // for the hooks; held in the same block
  OsReadAhead ahead;
};

// The permission bits a replaced file keeps.
static const mode_t kModeBits = 0777;

static OsFile *OpenFile(const char *path, int mode) {
  if (OsFault(OS_OP_OPEN, path)) return nullptr;
  int flags = mode == OS_OPEN_CREATE ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
  int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  if (mode != OS_OPEN_CREATE && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(fd);
    return nullptr;
  }
  size_t n = strlen(path);
  OsFile *f = (OsFile *)calloc(1, sizeof(OsFile) + n + 1);
  if (f == nullptr) {
    close(fd);
    return nullptr;
  }
  f->fd = fd;
  f->path = (char *)(f + 1);
  memcpy(f->path, path, n + 1);
  return f;
}

int OsPlatformTakeMode(OsFile *f, const char *model) {
  struct stat st;
  if (stat(model, &st) != 0) return errno == ENOENT ? 0 : -1;
  return fchmod(f->fd, st.st_mode & kModeBits) == 0 ? 0 : -1;
}

OsFile *OsFileOpen(const char *path, int mode) {
  OsFile *f = OpenFile(path, mode);
  OsTraceOpen(path, mode, f);
  return f;
}

int OsFileSize(OsFile *f, int64_t *size) {
  struct stat st;
  if (fstat(f->fd, &st) != 0) return -1;
  *size = (int64_t)st.st_size;
  return 0;
}

static int ReadLoop(OsFile *f, bool at, uint64_t pos, void *buf, size_t n, size_t *got) {
  *got = 0;
  char *p = (char *)buf;
  while (*got < n) {
    ssize_t r = at ? pread(f->fd, p + *got, n - *got, (off_t)(pos + *got))
                   : read(f->fd, p + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    *got += (size_t)r;
  }
  return 0;
}

int OsFileRead(OsFile *f, void *buf, size_t n, size_t *got) {
  *got = 0;
  if (OsFault(OS_OP_READ, f->path)) return -1;
  return ReadLoop(f, false, 0, buf, n, got);
}

int OsPlatformReadAt(OsFile *f, uint64_t pos, void *buf, size_t n, size_t *got) {
  *got = 0;
  if (pos > (uint64_t)INT64_MAX) return 0;
  return ReadLoop(f, true, pos, buf, n, got);
}

OsReadAhead *OsPlatformReadAhead(OsFile *f) { return &f->ahead; }
const char *OsPlatformFilePath(OsFile *f) { return f->path; }

static int WriteAll(OsFile *f, const char *p, size_t n) {
  if (OsFault(OS_OP_WRITE, f->path)) return -1;
  while (n > 0) {
    ssize_t w = write(f->fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int OsFileWrite(OsFile *f, const void *buf, size_t n) {
  off_t at = g_os_trace_hook != nullptr ? lseek(f->fd, 0, SEEK_CUR) : 0;
  int rc = WriteAll(f, (const char *)buf, n);
  OsTraceWrite(f, f->path, at < 0 ? 0 : (uint64_t)at, buf, n, rc);
  return rc;
}

int OsFileSync(OsFile *f) {
  int rc = OsFault(OS_OP_FLUSH, f->path) || fsync(f->fd) != 0 ? -1 : 0;
  OsTrace(OS_OP_FLUSH, f->path, f, rc);
  return rc;
}

int OsFileClose(OsFile *f) {
  if (f == nullptr) return -1;
  int failed = OsFault(OS_OP_CLOSE, f->path);
  if (close(f->fd) != 0) failed = 1;
  OsTrace(OS_OP_CLOSE, f->path, f, failed ? -1 : 0);
  free(f->ahead.data);
  free(f);
  return failed ? -1 : 0;
}

int OsFileExists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? 1 : 0;
}

int OsDeleteFile(const char *path) {
  int rc = OsFault(OS_OP_DELETE, path) || unlink(path) != 0 ? -1 : 0;
  OsTrace(OS_OP_DELETE, path, nullptr, rc);
  return rc;
}

void OsRemoveQuietly(const char *path) { OsTrace(OS_OP_DELETE, path, nullptr, unlink(path)); }

int OsSetNormalAttributes(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return chmod(path, st.st_mode | S_IWUSR) == 0 ? 0 : -1;
}

// Makes the entries of the folder that holds `path` durable (a rename in
// it): 0, or -1 when the push failed or the fault hook refused it (it sees
// an OS_OP_SYNC_FOLDER of "dir/" or ".").
static int SyncFolderOf(const char *path) {
  size_t n = OsFolderLength(path);
  char *folder = (char *)malloc(n + 2);
  if (folder == nullptr) return -1;
  memcpy(folder, path, n);
  strcpy(folder + n, n == 0 ? "." : "");
  int rc = -1;
  if (!OsFault(OS_OP_SYNC_FOLDER, folder)) {
    // A folder that cannot be opened (no read access) cannot be pushed
    // either; only a push that fails counts.
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rc = fd < 0 || fsync(fd) == 0 ? 0 : -1;
    if (fd >= 0) close(fd);
  }
  OsTrace(OS_OP_SYNC_FOLDER, folder, nullptr, rc);
  free(folder);
  return rc;
}

static int Rename(const char *from, const char *to) {
  if (OsFault(OS_OP_REPLACE, to)) return -1;
  // rename would replace a file its owner protected (and root ignores the
  // bit): refuse a read-only target as Windows does.
  struct stat st;
  if (stat(to, &st) == 0) {
    if ((st.st_mode & S_IWUSR) == 0) return -1;
    // The new file keeps the old one's permissions (a private file stays
    // private).
    if (chmod(from, st.st_mode & kModeBits) != 0) return -1;
  }
  return rename(from, to) == 0 ? 0 : -1;
}

int OsReplaceFileAs(const char *from, const char *to, OsDurability durability) {
  int rc = Rename(from, to);
  OsTraceReplace(from, to, 0, rc);
  if (rc != 0) return -1;
  // A rename that may not last is no success: the caller says it failed,
  // and nothing is lost, as the file is the new one or, after a crash, the
  // old one.
  return durability == OS_DURABLE ? SyncFolderOf(to) : 0;
}

int OsSyncFile(const char *path) {
  if (OsFault(OS_OP_OPEN, path)) {
    OsTraceOpen(path, OS_OPEN_READ, nullptr);
    return -1;
  }
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  OsTraceOpen(path, OS_OPEN_READ, fd < 0 ? nullptr : &fd);
  if (fd < 0) return -1;
  int rc = OsFault(OS_OP_FLUSH, path) || fsync(fd) != 0 ? -1 : 0;
  OsTrace(OS_OP_FLUSH, path, &fd, rc);
  int closed = OsFault(OS_OP_CLOSE, path) ? -1 : 0;  // the handle is released all the same
  if (close(fd) != 0) closed = -1;
  OsTrace(OS_OP_CLOSE, path, &fd, closed);
  return rc == 0 && closed == 0 ? 0 : -1;
}

int OsIsFolder(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// 1 made, 0 there already, -1 failed.
static int MakeFolder(const char *path) {
  if (OsFault(OS_OP_MAKE_FOLDER, path)) return -1;
  if (mkdir(path, 0755) == 0) return 1;
  return errno == EEXIST && OsIsFolder(path) ? 0 : -1;
}

int OsMakeFolder(const char *path) {
  int rc = MakeFolder(path);
  OsTrace(OS_OP_MAKE_FOLDER, path, nullptr, rc < 0 ? -1 : 0);
  // A new folder's entry in its parent is not on disk until the parent is
  // synced; without it a power cut could take the folder and all in it.
  if (rc == 1) {
    size_t n = strlen(path);
    while (n > 1 && path[n - 1] == '/') --n;  // "a/b/" is made in "a/"
    char *folder = (char *)malloc(n + 1);
    if (folder != nullptr) {
      memcpy(folder, path, n);
      folder[n] = '\0';
      SyncFolderOf(folder);
      free(folder);
    }
  }
  return rc < 0 ? -1 : 0;
}

int OsListFolder(const char *folder, OsFolderEntry each, void *context) {
  DIR *dir = opendir(folder);
  if (dir == nullptr) return -1;
  // Entries are looked at relative to the open folder: no path is built,
  // so no folder is too long.
  int fd = dirfd(dir);
  while (struct dirent *entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
    each(entry->d_name, context);
  }
  closedir(dir);
  return 0;
}

unsigned long OsProcessId(void) { return (unsigned long)getpid(); }

int OsProcessExists(unsigned long pid) {
  // No process id is 0 or beyond pid_t; and kill() must never get a value
  // that it takes for a process group.
  if (pid == 0 || pid > (unsigned long)INT_MAX) return pid == 0 ? 1 : 0;
  if (kill((pid_t)pid, 0) == 0) return 1;
  return errno == ESRCH ? 0 : 1;  // EPERM: it exists, and is not ours
}
int OsIsLeadByte(unsigned char) { return 0; } // '/' is never a trail byte
int OsIsSeparator(unsigned char c) { return c == '/'; }

int OsPlatformTempFolder(char *out, size_t cap) {
  const char *dir = getenv("TMPDIR");
  if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
  size_t n = strlen(dir);
  bool slash = dir[n - 1] == '/';
  if (n + 2 > cap) return -1;
  snprintf(out, cap, "%s%s", dir, slash ? "" : "/");
  return 0;
}

OsInstance OsProgramInstance(void) { return nullptr; }

namespace {
struct StringRow {
  unsigned id;
  const char *text;
};
const StringRow kStrings[] = {
#include "strtab.inc"
};
}  // namespace

int OsLoadString(OsInstance, unsigned id, char *buf, int cap) {
  if (buf == nullptr || cap <= 0) return 0;
  buf[0] = '\0';
  for (const StringRow &row : kStrings) {
    if (row.id != id) continue;
    size_t n = strlen(row.text);
    if (n > (size_t)cap - 1) n = (size_t)cap - 1;
    memcpy(buf, row.text, n);
    buf[n] = '\0';
    return (int)n;
  }
  return 0;
}

int OsPlatformMessageBox(OsWindow, const char *, const char *, unsigned type) {
  return (type & 0xF) == OS_MB_YESNO ? OS_IDNO : OS_IDOK;
}
void OsPlatformSetCaption(OsWindow, const char *) {}
void OsPlatformBeep(void) {}
void OsPlatformSendProgress(ProgressSink, unsigned, uintptr_t, intptr_t) {}
void OsPlatformCreateUserKey(const char *) {}
