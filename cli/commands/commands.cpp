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

std::string ClassMessage(int code) {
  switch (code) {
    case KBK_EXIT_NO_FILE: return Msg(KM_CLASS_NO_FILE);
    case KBK_EXIT_UNREADABLE: return Msg(KM_CLASS_UNREADABLE);
    case KBK_EXIT_NOT_BACKUP: return Msg(KM_CLASS_NOT_BACKUP);
    case KBK_EXIT_LEGACY_BINARY: return Msg(KM_CLASS_LEGACY_BINARY);
    case KBK_EXIT_LEGACY_KEYED: return Msg(KM_CLASS_LEGACY_KEYED);
    case KBK_EXIT_TOO_NEW: return Msg(KM_CLASS_TOO_NEW);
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
