// The look at a backup file before it is loaded: what kind of file it is,
// decided from one read of it.
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "regfile/regfile.h"
#include "text/text.h"

#include <stdint.h>
#include <string.h>

namespace {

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

// Both data versions within the levels this program reads (a version's
// level: the value as unsigned, divided by 10).
bool VersionsAccepted(const BackupFileInfo &info) {
  return DataLevel(info.buttonVersion) <= BACKUP_MAX_BUTTON_LEVEL && DataLevel(info.optionVersion) <= BACKUP_MAX_OPTION_LEVEL;
}

// The kind of a file whose bytes name the header section: the restore reads
// it through the store, so one the store cannot read whole is refused here,
// before anything is loaded.
int ClassifyHeader(const char *path, const unsigned char *data, size_t size, BackupFileInfo *info) {
  RegFile header{};
  RegFileGuard closer(&header);
  if (RegFileOpenBytes(&header, path, kLayoutHeaderSection, data, size) != 0) return BACKUP_FILE_NOT_WHOLE;
  // A key that is there reads the same whatever the default.
  info->hasButtonVersion = RegFileGetInt(&header, kLayoutButtonVersionKey, 0) == RegFileGetInt(&header, kLayoutButtonVersionKey, 1);
  info->hasOptionVersion = RegFileGetInt(&header, kLayoutOptionVersionKey, 0) == RegFileGetInt(&header, kLayoutOptionVersionKey, 1);
  info->buttonVersion = (uint32_t)RegFileGetInt(&header, kLayoutButtonVersionKey, 0);
  info->optionVersion = (uint32_t)RegFileGetInt(&header, kLayoutOptionVersionKey, 0);
  if (info->buttonVersion == 0 && RegFileGetInt(&header, kLayoutKeyedButtonVersionKey, 0) > 0) return BACKUP_FILE_LEGACY_KEYED;
  return VersionsAccepted(*info) ? BACKUP_FILE_LOADABLE : BACKUP_FILE_TOO_NEW;
}

// How a text file ends: BACKUP_CUT_CHARACTER when its last line ends with a
// lead byte that has no trail byte, BACKUP_CUT_LINE when it has no line end,
// 0 when it ends as the store ends every file. The store ends every line
// with CR LF; a cut leaves the last line without its LF (a file of LF line
// ends, edited elsewhere, is whole).
int CutOffMark(const unsigned char *data, size_t size) {
  if (size == 0) return 0;
  bool lineEnd = data[size - 1] == '\n';
  size_t end = lineEnd ? size - 1 : size;
  if (lineEnd && end > 0 && data[end - 1] == '\r') --end;
  size_t start = end;
  while (start > 0 && data[start - 1] != '\n') --start;
  // The characters of the last line, from its start: a trail byte can look
  // like a lead byte, so only a walk tells whether the last one is lone.
  for (size_t i = start; i < end;) {
    if (IsCp932LeadByte(data[i])) {
      if (i + 1 == end) return BACKUP_CUT_CHARACTER;
      i += 2;
    } else {
      ++i;
    }
  }
  return lineEnd ? 0 : BACKUP_CUT_LINE;
}

}  // namespace

int ReadBackupBytes(const char *path, unsigned char **data, size_t *size) {
  *data = nullptr;
  *size = 0;
  if (path == nullptr) return PROBE_NO_OPEN;
  OsFile *f = OsFileOpen(path, OS_OPEN_READ_EXCLUSIVE);
  if (f == nullptr) return PROBE_NO_OPEN;
  int64_t length = 0;
  if (OsFileSize(f, &length) != 0 || length < 0) {
    OsFileClose(f);
    return PROBE_SHORT_READ;
  }
  if (length > BACKUP_FILE_SIZE_MAX) {
    OsFileClose(f);
    return PROBE_TOO_LARGE;
  }
  if ((uint64_t)length >= SIZE_MAX) {
    OsFileClose(f);
    return PROBE_NO_MEMORY;
  }
  // One byte more than the file, so that an empty one gets a buffer too.
  unsigned char *bytes = (unsigned char *)OsAlloc((size_t)length + 1);
  if (bytes == nullptr) {
    OsFileClose(f);
    return PROBE_NO_MEMORY;
  }
  size_t got = 0;
  int rc = OsFileReadAt(f, 0, bytes, (size_t)length, &got);
  OsFileClose(f);  // only read: a failed close loses nothing
  if (rc != 0 || got != (size_t)length) {
    OsFree(bytes);
    return PROBE_SHORT_READ;
  }
  *data = bytes;
  *size = (size_t)length;
  return PROBE_CURRENT;
}

int ClassifyBackupBytes(const char *path, const unsigned char *data, size_t size, BackupFileInfo *info) {
  BackupFileInfo found = {};
  found.kind = KindOfContents(data, size);
  if (found.kind == PROBE_CURRENT) found.kind = ClassifyHeader(path, data, size, &found);
  if (found.kind == BACKUP_FILE_LOADABLE || found.kind == BACKUP_FILE_LEGACY_KEYED || found.kind == BACKUP_FILE_TOO_NEW)
    found.cutOff = CutOffMark(data, size);
  if (info != nullptr) *info = found;
  return found.kind;
}

int ProbeBackupFile(const char *path) {
  unsigned char *data = nullptr;
  size_t size = 0;
  int rc = ReadBackupBytes(path, &data, &size);
  if (rc != PROBE_CURRENT) return rc;
  BufferFree release{data};
  return KindOfContents(data, size);
}

int ClassifyBackupFile(const char *path, BackupFileInfo *info) {
  unsigned char *data = nullptr;
  size_t size = 0;
  int rc = ReadBackupBytes(path, &data, &size);
  if (rc != PROBE_CURRENT) {
    if (info != nullptr) *info = BackupFileInfo{rc, 0, 0, 0, 0, 0};
    return rc;
  }
  // The header is read from the same bytes: the file is opened once.
  BufferFree release{data};
  return ClassifyBackupBytes(path, data, size, info);
}
