// The stand-in's file helpers: its own, apart from the product's os/ seam, so
// that the product's fault hooks never reach the launcher's data.
#include "stub_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kstub {

#ifdef _WIN32
char Separator() { return '\\'; }
#else
char Separator() { return '/'; }
#endif

// Adds a separator only where the folder does not end in one: on POSIX "/data" and "/data/" both
// give "/data/StandIn.lock". An empty folder gives the bare name, relative to the current
// directory.
std::string JoinPath(const std::string &folder, const char *name) {
  std::string out = folder;
  if (!out.empty() && out.back() != Separator() && out.back() != '/') out += Separator();
  return out + name;
}

// A variable that is set but empty counts as unset throughout. When no base folder is known
// either, the path starts at the current directory. Nothing is created here.
std::string DefaultFolder() {
  const char *env = getenv("KBK_LAUNCHER_DATA");
  if (env != nullptr && env[0] != '\0') return env;
#ifdef _WIN32
  const char *appData = getenv("APPDATA");
  std::string base = appData != nullptr && appData[0] != '\0' ? appData : ".";
  return JoinPath(base, "KavelLauncherStandIn");
#else
  const char *xdg = getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] != '\0') {
    base = xdg;
  } else {
    const char *home = getenv("HOME");
    base = JoinPath(home != nullptr && home[0] != '\0' ? home : ".", ".local/share");
  }
  return JoinPath(base, "kavel-launcher-stand-in");
#endif
}

#ifdef _WIN32

// Shift_JIS trail bytes include 0x5C: split only at real separators.
static bool IsSeparatorAt(const std::string &path, size_t i) {
  return path[i] == '\\' || path[i] == '/';
}

// Works from the left and makes each missing level, since CreateDirectoryA makes only the last
// one. "C:\a\b" is cut into "C:", which is skipped, then "C:\a" and "C:\a\b".
int MakeFolders(const std::string &folder) {
  if (folder.empty()) return -1;
  // The index runs one past the last character so that the full path, which has no separator
  // behind it, is handled as the last part.
  for (size_t i = 0; i <= folder.size(); ++i) {
    if (i < folder.size() && IsDBCSLeadByte((BYTE)folder[i]) && i + 1 < folder.size()) {
      ++i;
      continue;
    }
    if (i < folder.size() && !IsSeparatorAt(folder, i)) continue;
    std::string part = folder.substr(0, i);
    if (part.empty() || (part.size() == 2 && part[1] == ':')) continue;
    DWORD attributes = GetFileAttributesA(part.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // A file standing where a folder is needed cannot be worked around, so the whole call fails.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -1;
      continue;
    }
    // Another process may make the same folder between the check and this call; that counts as
    // success.
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return -1;
  }
  return 0;
}

// Writes a temporary file beside the target and then moves it over the target, so a reader finds
// either the old content or the new. The name differs by process only: two threads of one process
// must not save the same path at once.
int SaveFileAtomic(const std::string &path, const std::string &data) {
  std::string temp = path + ".new" + std::to_string((unsigned long)GetCurrentProcessId());
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD written = 0;
  bool ok = data.empty() || (WriteFile(h, data.data(), (DWORD)data.size(), &written, nullptr) &&
                             written == (DWORD)data.size());
  // The data must be on disk before the move; otherwise a crash could leave the target's name on a
  // file whose content never arrived.
  if (ok && !FlushFileBuffers(h)) ok = false;
  if (!CloseHandle(h)) ok = false;
  if (ok && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) ok = false;
  if (!ok) DeleteFileA(temp.c_str());
  return ok ? 0 : -1;
}

// Waits until no one else holds the lock. It belongs to the open handle, so taking a second
// FolderLock on the same folder while the first lives would wait for ever, even in one thread. The
// lock file itself is left in place.
FolderLock::FolderLock(const std::string &folder) {
  std::string path = JoinPath(folder, "StandIn.lock");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    OVERLAPPED at = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
    }
  }
  handle_ = (intptr_t)h;
}

// Without a lock there is nothing to undo. The range given to UnlockFileEx has to match the locked
// one: one byte at offset 0.
FolderLock::~FolderLock() {
  HANDLE h = (HANDLE)handle_;
  if (h == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at = {};
  UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
}

#else

int MakeFolders(const std::string &folder) {
  if (folder.empty()) return -1;
  // Starting at 1 keeps a leading "/" from giving an empty part: "/a/b" gives "/a" and then
  // "/a/b".
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    std::string part = folder.substr(0, i);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return -1;
      continue;
    }
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

static bool WriteAll(int fd, const std::string &data) {
  const char *p = data.data();
  size_t n = data.size();
  while (n > 0) {
    // write may take fewer bytes than asked, or be interrupted by a signal before it takes any;
    // the loop goes on from where it stopped.
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

int SaveFileAtomic(const std::string &path, const std::string &data) {
  std::string temp = path + ".new" + std::to_string((unsigned long)getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = WriteAll(fd, data) && fsync(fd) == 0;
  // close can report a write error that did not show up earlier, so it counts before the rename is
  // allowed.
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return -1;
  }
  size_t slash = path.rfind('/');
  // "/x" has its only slash at 0 and must give "/", not an empty name; a path without a slash lies
  // in the current directory.
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // The rename is itself a change to the folder and survives a power cut only once the folder is
    // synced. The new file is already in place, so a failure here does not change the result.
    fsync(dir);
    close(dir);
  }
  return 0;
}

FolderLock::FolderLock(const std::string &folder) {
  std::string path = JoinPath(folder, "StandIn.lock");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // A signal can end the wait early, so only an error other than EINTR gives up. handle_ is -1
    // then, and the destructor does nothing.
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd);
        fd = -1;
        break;
      }
    }
  }
  handle_ = fd;
}

FolderLock::~FolderLock() {
  if (handle_ < 0) return;
  flock((int)handle_, LOCK_UN);
  close((int)handle_);
}

#endif

// True for a folder as well as for a file; false also when the path cannot be examined.
bool FileExists(const std::string &path) {
#ifdef _WIN32
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  return stat(path.c_str(), &st) == 0;
#endif
}

// Gives 0 with the content, 1 when there is no such file and -1 when it is there but cannot be
// read, so that a caller can tell a new folder from a damaged one. After -1, *out may hold the
// part read so far.
int ReadWholeFile(const std::string &path, std::string *out) {
  out->clear();
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
#ifdef _WIN32
    return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? 1 : -1;
#else
    // errno has to be looked at straight after fopen, before another library call can change it.
    return errno == ENOENT ? 1 : -1;
#endif
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // fread gives 0 at the end of the file and on an error alike; ferror tells them apart and must
  // be asked before fclose ends the stream.
  bool failed = ferror(f) != 0;
  fclose(f);
  return failed ? -1 : 0;
}

}  // namespace kstub
