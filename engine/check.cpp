// The look at a backup file before it is loaded: what kind of file it is,
// the offer to convert the two older formats in place, the refusal of a file
// written by a newer version, and the title shown in the main dialog.
#include "engine/engine.h"
#include "jtext.h"
#include "launcher/KStdLib.h"
#include "legacy/legacy.h"
#include "regfile/regfile.h"

#include <stdint.h>
#include <string.h>

namespace {

enum { MESSAGE_SIZE = 280 };
enum { TEXT_NOT_READ = 4, TEXT_CONVERT = 6, TEXT_TOO_NEW = 7 };

// Frees the probe's buffer on every way out.
struct BufferFree {
  void *p;
  ~BufferFree() { OsFree(p); }
};

int KindOfContents(const unsigned char *data, size_t size) {
  if (size >= LAYOUT_BINARY_MAGIC_LENGTH + 1 && memcmp(data, kLayoutBinaryMagic, LAYOUT_BINARY_MAGIC_LENGTH) == 0 &&
      data[LAYOUT_BINARY_MAGIC_LENGTH] == 0)
    return PROBE_LEGACY_BINARY;
  // A name that starts within the last 14 bytes is not looked for.
  for (size_t p = 0; p + 14 < size; ++p)
    if (data[p] == 'K' && memcmp(data + p, kLayoutHeaderSection, LAYOUT_HEADER_SECTION_LENGTH) == 0) return PROBE_CURRENT;
  return PROBE_UNKNOWN;
}

int Ask(OsWindow owner, unsigned id) {
  char text[MESSAGE_SIZE];
  OsLoadString(OsProgramInstance(), id, text, sizeof text);
  return OsMessageBox(owner, text, JT_CAPTION, OS_MB_YESNO | OS_MB_ICONQUESTION);
}

void Warn(OsWindow owner, unsigned id) {
  char text[MESSAGE_SIZE];
  OsLoadString(OsProgramInstance(), id, text, sizeof text);
  OsMessageBox(owner, text, JT_CAPTION, OS_MB_OK | OS_MB_ICONEXCLAMATION);
}

void NotRead(OsWindow owner) { ErrorMsg(OsProgramInstance(), owner, TEXT_NOT_READ, JT_CAPTION); }

// Both data versions within the levels this program reads (a version's
// level: the value as unsigned, divided by 10).
bool VersionsAccepted(const BackupFileInfo &info) {
  return DataLevel(info.buttonVersion) <= BACKUP_MAX_BUTTON_LEVEL && DataLevel(info.optionVersion) <= BACKUP_MAX_OPTION_LEVEL;
}

// The kind of a file whose bytes name the header section: the restore reads
// it through the store, so one the store cannot read whole is refused here,
// before anything is loaded.
int ClassifyHeader(const char *path, BackupFileInfo *info) {
  RegFile header{};
  RegFileGuard closer(&header);
  if (RegFileOpen(&header, path, kLayoutHeaderSection) != 0) return BACKUP_FILE_NOT_WHOLE;
  // A key that is there reads the same whatever the default.
  info->hasButtonVersion = RegFileGetInt(&header, kLayoutButtonVersionKey, 0) == RegFileGetInt(&header, kLayoutButtonVersionKey, 1);
  info->hasOptionVersion = RegFileGetInt(&header, kLayoutOptionVersionKey, 0) == RegFileGetInt(&header, kLayoutOptionVersionKey, 1);
  info->buttonVersion = (uint32_t)RegFileGetInt(&header, kLayoutButtonVersionKey, 0);
  info->optionVersion = (uint32_t)RegFileGetInt(&header, kLayoutOptionVersionKey, 0);
  if (info->buttonVersion == 0 && RegFileGetInt(&header, "ApDataVer", 0) > 0) return BACKUP_FILE_LEGACY_KEYED;
  return VersionsAccepted(*info) ? BACKUP_FILE_LOADABLE : BACKUP_FILE_TOO_NEW;
}

// Converts a legacy keyed file in place: CHECK_LOADABLE when the result is
// loadable, else CHECK_NOT_LOADED (BACKUP_FILE_NOT_WHOLE when it cannot be
// read back), every message shown.
int ConvertKeyedInPlace(OsWindow owner, const char *path) {
  if (Ask(owner, TEXT_CONVERT) != OS_IDYES) return CHECK_NOT_LOADED;
  if (ConvertKeyedBackup(path) < 0) return CHECK_NOT_LOADED;
  BackupFileInfo converted = {};
  if (ClassifyHeader(path, &converted) == BACKUP_FILE_NOT_WHOLE) {
    NotRead(owner);
    return BACKUP_FILE_NOT_WHOLE;
  }
  // The converted file holds the current layout: only its versions count.
  if (VersionsAccepted(converted)) return CHECK_LOADABLE;
  Warn(owner, TEXT_TOO_NEW);
  return CHECK_NOT_LOADED;
}

// Converts a legacy binary file in place, the result put over it in one
// step: CHECK_LOADABLE, or CHECK_NOT_CONVERTED with the file as it was.
int ConvertBinaryInPlace(OsWindow owner, const char *path) {
  if (Ask(owner, TEXT_CONVERT) != OS_IDYES) return CHECK_NOT_CONVERTED;
  OsSetWindowCaption(owner, JT_CONVERTING);
  // In place: the new file is put where the legacy one was (a file that is
  // in place but whose folder could not be pushed to disk can be loaded).
  int rc = ConvertBinaryBackup(path, path);
  return rc == BINARY_CONVERTED || rc == BINARY_NOT_DURABLE ? CHECK_LOADABLE : CHECK_NOT_CONVERTED;
}

}  // namespace

int ProbeBackupFile(const char *path) {
  if (path == nullptr) return PROBE_NO_OPEN;
  OsFile *f = OsFileOpen(path, OS_OPEN_READ_EXCLUSIVE);
  if (f == nullptr) return PROBE_NO_OPEN;
  int64_t size = 0;
  if (OsFileSize(f, &size) != 0 || size < 0) {
    OsFileClose(f);
    return PROBE_SHORT_READ;
  }
  if ((uint64_t)size >= SIZE_MAX) {
    OsFileClose(f);
    return PROBE_NO_MEMORY;
  }
  unsigned char *data = (unsigned char *)OsAlloc((size_t)size);
  if (data == nullptr) {
    OsFileClose(f);
    return PROBE_NO_MEMORY;
  }
  BufferFree release{data};
  size_t got = 0;
  int rc = OsFileReadAt(f, 0, data, (size_t)size, &got);
  OsFileClose(f);  // only read: a failed close loses nothing
  if (rc != 0 || got != (size_t)size) return PROBE_SHORT_READ;
  return KindOfContents(data, (size_t)size);
}

int ClassifyBackupFile(const char *path, BackupFileInfo *info) {
  BackupFileInfo found = {};
  found.kind = ProbeBackupFile(path);
  if (found.kind == PROBE_CURRENT) found.kind = ClassifyHeader(path, &found);
  if (info != nullptr) *info = found;
  return found.kind;
}

int CheckBackupFile(OsWindow owner, const char *path) {
  int kind = ClassifyBackupFile(path, nullptr);
  switch (kind) {
    case BACKUP_FILE_LOADABLE:
      return CHECK_LOADABLE;
    case BACKUP_FILE_LEGACY_BINARY:
      return ConvertBinaryInPlace(owner, path);
    case BACKUP_FILE_LEGACY_KEYED:
      return ConvertKeyedInPlace(owner, path);
    case BACKUP_FILE_TOO_NEW:
      Warn(owner, TEXT_TOO_NEW);
      return CHECK_NOT_LOADED;
    default:  // the probe's result, or BACKUP_FILE_NOT_WHOLE
      NotRead(owner);
      return kind;
  }
}

int ReadBackupTitle(const char *path, char *out) {
  if (out == nullptr) return TITLE_REFUSED;
  out[0] = '\0';
  if (path == nullptr) return TITLE_REFUSED;
  if (!OsFileExists(path)) return TITLE_NO_FILE;
  RegFile header{};
  // A file the store cannot read whole still gives the title it holds.
  if (RegFileOpen(&header, path, kLayoutHeaderSection) == REGFILE_BADARG) return TITLE_REFUSED;
  char *title = RegFileGetStr(&header, kLayoutCommentKey, out, BACKUP_TITLE_SIZE, "");
  RegFileClose(&header);
  return title != nullptr ? TITLE_READ : TITLE_REFUSED;
}
