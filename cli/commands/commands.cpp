// What the commands share: the last look at a file, the launcher readied,
// a file's kind as an exit code and a message.
#include "cli/commands/commands.h"

#include "cli/model.h"
#include "cli/terminal/lang.h"
#include "engine/engine.h"

#include <string.h>

#include <string>

bool FileStillHolds(const std::string &path, const std::string &bytes) {
  char *data = nullptr;
  size_t size = 0;
  if (OsReadWholeFile(path.c_str(), &data, &size) != OS_READ_WHOLE) return false;
  bool same = size == bytes.size() && memcmp(data, bytes.data(), size) == 0;
  OsFree(data);
  return same;
}

int NeedLauncher(KbkIo *io, const std::string &why) {
  if (io->prepareLauncher == nullptr) return KBK_EXIT_OK;
  int code = io->prepareLauncher(io);
  if (code != KBK_EXIT_OK && !why.empty()) Fail(io, why);
  return code;
}

RestoreParts PlanParts(const BackupView &view) {
  BackupFileInfo info = {};
  info.hasButtonVersion = view.hasButtonVersion;
  info.hasOptionVersion = view.hasOptionVersion;
  info.buttonVersion = view.buttonVersion;
  info.optionVersion = view.optionVersion;
  RestoreParts parts;
  PlanRestoreParts(&info, &parts);
  return parts;
}

int KindExitCode(int kind) {
  switch (kind) {
    case BACKUP_FILE_LOADABLE: return KBK_EXIT_OK;
    case BACKUP_FILE_NO_OPEN: return KBK_EXIT_NO_FILE;
    case BACKUP_FILE_UNKNOWN: return KBK_EXIT_NOT_BACKUP;
    case BACKUP_FILE_LEGACY_BINARY: return KBK_EXIT_LEGACY_BINARY;
    case BACKUP_FILE_LEGACY_KEYED: return KBK_EXIT_LEGACY_KEYED;
    case BACKUP_FILE_TOO_NEW: return KBK_EXIT_TOO_NEW;
    default: return KBK_EXIT_UNREADABLE;  // no memory, not read whole
  }
}

std::string ClassMessage(int code, const std::string &path) {
  switch (code) {
    // A folder, a missing file and one that would not open are three
    // different things to put right (a folder opens on POSIX, and then
    // cannot be read).
    case KBK_EXIT_NO_FILE:
    case KBK_EXIT_UNREADABLE:
      if (!path.empty() && OsIsFolder(path.c_str())) return Msg(KM_CLASS_FOLDER);
      if (code == KBK_EXIT_UNREADABLE) return Msg(KM_CLASS_UNREADABLE);
      if (!path.empty() && !OsFileExists(path.c_str())) return Msg(KM_CLASS_MISSING);
      {
        // The open that failed was the last file call: its reason (in use
        // by another program, access denied) says more.
        int system = 0;
        OsFailure failure = OsLastFailure(&system);
        std::string reason = FailureReason(failure, system);
        return reason.empty() ? Msg(KM_CLASS_NO_FILE) : reason;
      }
    case KBK_EXIT_NOT_BACKUP: return Msg(KM_CLASS_NOT_BACKUP);
    case KBK_EXIT_LEGACY_BINARY: return Msg(KM_CLASS_LEGACY_BINARY);
    case KBK_EXIT_LEGACY_KEYED: return Msg(KM_CLASS_LEGACY_KEYED);
    case KBK_EXIT_TOO_NEW: return Msg(KM_CLASS_TOO_NEW);
    default: return "";
  }
}


int TryLauncher(KbkIo *io) {
  if (io->prepareLauncher == nullptr) return KBK_EXIT_OK;
  // The refusal is written to a stream of its own and dropped: the caller
  // says in its own words what it did without the launcher.
  std::string *err = io->err, dropped;
  io->err = &dropped;
  int code = io->prepareLauncher(io);
  io->err = err;
  return code;
}

std::string LauncherRefusal(const LauncherBindResult &r) {
  const char *dll = r.dll != nullptr ? r.dll : "KStdLib.dll";
  // This build's and the other one's, as the dialog names them.
  const char *own = sizeof(void *) == 4 ? "x86" : "x64", *other = sizeof(void *) == 4 ? "x64" : "x86";
  switch (r.status) {
    case LAUNCHER_DLL_MISSING: return Msg(KM_DLG_DLL_MISSING, dll);
    case LAUNCHER_DLL_OTHER_ARCH: return Msg(KM_DLG_DLL_OTHER_ARCH, dll, r.dllBits == 32 ? "32" : "64", own, other);
    case LAUNCHER_NO_OPERATION: return Msg(KM_DLG_DLL_NO_OPERATION, dll, r.operation != nullptr ? r.operation : "");
    case LAUNCHER_DLL_NOT_LOADED: return Msg(KM_DLG_DLL_NOT_LOADED, dll, std::to_string(r.error));
    default: return "";
  }
}

bool ParseKeep(const std::string &text, int *keep) {
  if (text.empty() || text.size() > 6) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *keep = value;
  return value >= 1;
}
