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
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct OsFile {
  int fd;
  char *path;  // for the hooks; held in the same block
  OsReadAhead ahead;
};

// The permission bits a replaced file keeps.
static const mode_t kModeBits = 0777;

OsFailure OsPlatformFailureOf(int code, bool making) {
  switch (code) {
    case 0: return OS_FAILURE_NONE;
    case ENOENT: return making ? OS_FAILURE_NO_FOLDER : OS_FAILURE_NO_FILE;
    case ENOTDIR: return OS_FAILURE_NO_FOLDER;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return OS_FAILURE_ACCESS;  // a folder in the way: Windows says "access denied" too
    case EBUSY:
    case ETXTBSY: return OS_FAILURE_IN_USE;
    case ENAMETOOLONG:
    case EILSEQ: return OS_FAILURE_BAD_NAME;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return OS_FAILURE_DISK_FULL;
    default: return OS_FAILURE_OTHER;
  }
}

// errno noted as the failure (read before anything can change it).
static void NoteErrno(bool making = false) { OsNoteSystemError(errno, making); }

static OsFile *OpenFile(const char *path, int mode) {
  if (OsFault(OS_OP_OPEN, path)) return nullptr;
  // A read never waits: a FIFO or device of that name would block the open.
  int flags = mode == OS_OPEN_CREATE ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDONLY | O_NONBLOCK);
  int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    NoteErrno(mode == OS_OPEN_CREATE);
    return nullptr;
  }
  struct stat st;
  if (mode != OS_OPEN_CREATE && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    // A folder (or anything but a file) in the way: "access denied", as Windows says.
    OsNoteSystemError(fstat(fd, &st) == 0 ? EISDIR : errno, false);
    close(fd);
    return nullptr;
  }
  if (mode != OS_OPEN_CREATE) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size_t n = strlen(path);
  OsFile *f = (OsFile *)calloc(1, sizeof(OsFile) + n + 1);
  if (f == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ENOMEM);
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
  if (stat(model, &st) != 0) {
    if (errno == ENOENT) return 0;
    NoteErrno();
    return -1;
  }
  if (fchmod(f->fd, st.st_mode & kModeBits) == 0) return 0;
  NoteErrno();
  return -1;
}

OsFile *OsFileOpen(const char *path, int mode) {
  OsCall call;
  OsFile *f = OpenFile(path, mode);
  OsTraceOpen(path, mode, f);
  return f;
}

int OsFileSize(OsFile *f, int64_t *size) {
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    NoteErrno();
    return -1;
  }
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
      NoteErrno();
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
      NoteErrno();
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
  int rc = 0;
  if (OsFault(OS_OP_FLUSH, f->path)) {
    rc = -1;
  } else if (fsync(f->fd) != 0) {
    NoteErrno();
    rc = -1;
  }
  OsTrace(OS_OP_FLUSH, f->path, f, rc);
  return rc;
}

int OsFileClose(OsFile *f) {
  if (f == nullptr) return -1;
  OsCall call;
  int failed = OsFault(OS_OP_CLOSE, f->path);
  if (close(f->fd) != 0) {
    NoteErrno();
    failed = 1;
  }
  OsTrace(OS_OP_CLOSE, f->path, f, failed ? -1 : 0);
  free(f->ahead.data);
  free(f);
  return failed ? -1 : 0;
}

int OsFileExists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? 1 : 0;
}

int OsIsReadOnly(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && (st.st_mode & S_IWUSR) == 0 ? 1 : 0;
}

int OsDeleteFile(const char *path) {
  int rc = 0;
  if (OsFault(OS_OP_DELETE, path)) {
    rc = -1;
  } else if (unlink(path) != 0) {
    NoteErrno();
    rc = -1;
  }
  OsTrace(OS_OP_DELETE, path, nullptr, rc);
  return rc;
}

void OsRemoveQuietly(const char *path) { OsTrace(OS_OP_DELETE, path, nullptr, unlink(path)); }

int OsSetNormalAttributes(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0 && chmod(path, st.st_mode | S_IWUSR) == 0) return 0;
  NoteErrno();
  return -1;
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
    if (rc != 0) NoteErrno();
    if (fd >= 0) close(fd);
  }
  OsTrace(OS_OP_SYNC_FOLDER, folder, nullptr, rc);
  free(folder);
  return rc;
}

// A rename's errno: a missing name is the file moved when it is gone, else
// the target's folder.
static void NoteRenameError(const char *from) {
  int code = errno;
  struct stat st;
  OsNoteSystemError(code, code == ENOENT && lstat(from, &st) == 0);
}

static int Rename(const char *from, const char *to) {
  if (OsFault(OS_OP_REPLACE, to)) return -1;
  // rename would replace a file its owner protected (and root ignores the
  // bit): refuse a read-only target as Windows does.
  struct stat st;
  if (stat(to, &st) == 0) {
    if ((st.st_mode & S_IWUSR) == 0) {
      OsNoteSystemError(EACCES, false);
      return -1;
    }
    // The new file keeps the old one's permissions (a private file stays
    // private).
    if (chmod(from, st.st_mode & kModeBits) != 0) {
      NoteErrno();
      return -1;
    }
  }
  if (rename(from, to) == 0) return 0;
  NoteRenameError(from);
  return -1;
}

int OsReplaceFile(const char *from, const char *to) {
  OsCall call;
  int rc = Rename(from, to);
  OsTraceReplace(from, to, 0, rc);
  if (rc != 0) return OS_NOT_REPLACED;
  // The rename is done either way: only whether it lasts is in doubt.
  if (SyncFolderOf(to) != 0) return OS_REPLACED_NOT_DURABLE;
  return OS_REPLACED;
}

// ---- Temporary files held from their creation to their replace ----

// The byte a live temporary file is locked at, far past any data: the lock
// marks the file as held without keeping anyone from reading it. An open file
// description lock where there is one (it is the description's, so no other
// open of the file in this process drops it); a Windows program under Wine
// gets its byte-range lock mirrored as such a lock too.
static const off_t kLockAt = (off_t)1 << 62;
#ifdef F_OFD_SETLK
static const int kSetLock = F_OFD_SETLK;
#else
static const int kSetLock = F_SETLK;
#endif

// 0 locked, 1 held by another, -1 the file system keeps no locks.
static int TryLock(int fd, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (fcntl(fd, kSetLock, &lock) == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

// Whether `path` names the open file itself (not a file put in its place).
static bool SameFile(int fd, const char *path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

int OsPlatformCreateTemp(const char *path, OsFile **out) {
  *out = nullptr;
  if (OsFault(OS_OP_OPEN, path)) {
    OsTraceOpen(path, OS_OPEN_CREATE, nullptr);
    return -1;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    int exists = errno == EEXIST;
    if (!exists) NoteErrno(true);
    OsTraceOpen(path, OS_OPEN_CREATE, nullptr);
    return exists ? 1 : -1;
  }
  // A sweep may have found the file in the instant before the lock, locked
  // it itself and removed it: the name is then given up for another. (A file
  // system without locks leaves the owner's process id, which the sweep asks
  // after, to guard it.)
  if (TryLock(fd, kLockAt, 1) == 1 || !SameFile(fd, path)) {
    close(fd);
    OsTraceOpen(path, OS_OPEN_CREATE, nullptr);
    return 1;
  }
  size_t n = strlen(path);
  OsFile *f = (OsFile *)calloc(1, sizeof(OsFile) + n + 1);
  if (f == nullptr) {
    OsNoteFailure(OS_FAILURE_OTHER, ENOMEM);
    unlink(path);
    close(fd);
    OsTraceOpen(path, OS_OPEN_CREATE, nullptr);
    return -1;
  }
  f->fd = fd;
  f->path = (char *)(f + 1);
  memcpy(f->path, path, n + 1);
  OsTraceOpen(path, OS_OPEN_CREATE, f);
  *out = f;
  return 0;
}

int OsFileIsAt(OsFile *f, const char *path) { return f != nullptr && SameFile(f->fd, path) ? 1 : 0; }

// rename(2) that never replaces: 0, 1 when `to` exists, -1 otherwise.
static int RenameNew(const char *from, const char *to) {
  if (OsFault(OS_OP_REPLACE, to)) return -1;
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return 1;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    NoteRenameError(from);
    return -1;
  }
#endif
  // A file system without it: a link is made only where no name is.
  if (link(from, to) != 0) {
    if (errno == EEXIST) return 1;
    NoteRenameError(from);
    return -1;
  }
  unlink(from);
  return 0;
}

int OsPlatformCommit(OsFile **held, const char *temp, const char *target, bool replace, bool durable, bool *synced) {
  OsFile *f = *held;
  if (f == nullptr) return OS_NOT_REPLACED;
  if (durable && !*synced) {
    if (OsFileSync(f) != 0) return OS_NOT_REPLACED;
    *synced = true;
  }
  // A temporary file that a sweep removed, or anything put under its name,
  // is not what was written: never put that in the target's place.
  if (!SameFile(f->fd, temp)) {
    OsNoteFailure(OS_FAILURE_OTHER, ENOENT);
    return OS_NOT_REPLACED;
  }
  int rc;
  if (replace) {
    rc = Rename(temp, target);
  } else {
    rc = RenameNew(temp, target);
    if (rc == 1) {
      OsTraceReplace(temp, target, 0, -1);
      return OS_TARGET_EXISTS;
    }
  }
  // A rename reported failed may still have been done (a network file
  // system that lost its answer): the target then is this very file.
  if (rc != 0 && SameFile(f->fd, target)) rc = 0;
  OsTraceReplace(temp, target, 0, rc);
  int result = rc != 0 ? OS_NOT_REPLACED : OS_REPLACED;
  if (rc == 0 && durable && SyncFolderOf(target) != 0) result = OS_REPLACED_NOT_DURABLE;
  if (rc == 0) {
    OsFileClose(f);  // the lock goes with it; the file is in place
    *held = nullptr;
  }
  return result;
}

void OsPlatformAbort(OsFile *f, const char *temp) {
  // Removed while it is held, so no sweep can meet it unheld.
  if (f == nullptr || SameFile(f->fd, temp)) OsRemoveQuietly(temp);
  if (f != nullptr) OsFileClose(f);
}

void OsPlatformRemoveIfUnheld(const char *path) {
  int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // not ours to judge
  struct stat st;
  // Any lock on the file at all, ours or another program's, keeps it.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && TryLock(fd, 0, 0) != 1) OsDeleteFile(path);
  close(fd);
}

char *OsPlatformFinalPath(const char *path) {
  char *at = nullptr;  // the path reached so far, when a link was followed
  for (int hops = 0; hops < 40; ++hops) {
    const char *now = at != nullptr ? at : path;
    struct stat st;
    if (lstat(now, &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char link[PATH_MAX];
    ssize_t n = readlink(now, link, sizeof link - 1);
    if (n <= 0) return at;
    link[n] = '\0';
    // A relative link is taken from the link's own folder.
    size_t folder = link[0] == '/' ? 0 : OsFolderLength(now);
    char *next = (char *)malloc(folder + (size_t)n + 1);
    if (next == nullptr) return at;
    memcpy(next, now, folder);
    memcpy(next + folder, link, (size_t)n + 1);
    free(at);
    at = next;
  }
  return at;  // a loop of links: the save then fails where it ends
}

void OsPlatformRandom(void *buf, size_t n) {
  memset(buf, 0, n);
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  size_t got = 0;
  while (fd >= 0 && got < n) {
    ssize_t r = read(fd, (char *)buf + got, n - got);
    if (r <= 0 && errno != EINTR) break;
    if (r > 0) got += (size_t)r;
  }
  if (fd >= 0) close(fd);
  // Without the device: the time and the process id, which no other
  // process shares at once.
  if (got < n) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t mix = (uint64_t)ts.tv_nsec ^ (uint64_t)ts.tv_sec << 30 ^ (uint64_t)getpid() << 48;
    for (size_t i = 0; i < n; ++i) ((unsigned char *)buf)[i] ^= (unsigned char)(mix >> (8 * (i % 8)));
  }
}

int OsGetAttributes(const char *path, uint32_t *attributes) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  *attributes = (uint32_t)(st.st_mode & 07777);
  return 0;
}

int OsSetAttributes(const char *path, uint32_t attributes) {
  if (chmod(path, (mode_t)(attributes & 07777)) == 0) return 0;
  NoteErrno();
  return -1;
}

int OsIsFolder(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// 1 made, 0 there already, -1 failed.
static int MakeFolder(const char *path) {
  if (OsFault(OS_OP_MAKE_FOLDER, path)) return -1;
  if (mkdir(path, 0755) == 0) return 1;
  int code = errno;
  if (code == EEXIST && OsIsFolder(path)) return 0;
  // A file of that name is in the way.
  OsNoteFailure(code == EEXIST ? OS_FAILURE_ACCESS : OsPlatformFailureOf(code, true), code);
  return -1;
}

int OsMakeFolder(const char *path) {
  OsCall call;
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
      OsQuiet unreported;  // the folder is made either way
      SyncFolderOf(folder);
      free(folder);
    }
  }
  return rc < 0 ? -1 : 0;
}

int OsListFolder(const char *folder, OsFolderEntry each, void *context) {
  DIR *dir = opendir(folder);
  if (dir == nullptr) {
    NoteErrno(true);  // a missing name is the folder
    OsTrace(OS_OP_LIST_FOLDER, folder, nullptr, -1);
    return -1;
  }
  // Entries are looked at relative to the open folder: no path is built,
  // so no folder is too long.
  int fd = dirfd(dir);
  while (struct dirent *entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    // Files only: no folder, FIFO, socket or device.
    if (fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    each(entry->d_name, context);
  }
  closedir(dir);
  OsTrace(OS_OP_LIST_FOLDER, folder, nullptr, 0);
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
