// The backup writer: the launcher's settings and buttons into a new backup
// file, one section at a time through one store record.
//
// The new file is built whole under a temporary name beside the target and
// put in the target's place only when every section has been written; until
// then the previous backup stays as it was, and a failure leaves it so.
#include "engine.h"
#include "launcher/KStdLib.h"
#include "layout/layout.h"
#include "regfile/regfile.h"
#include "regfile/text.h"

#include <string.h>

namespace {

enum { kTextCapacity = LAYOUT_TEXT_CAPACITY };
// A title must leave its key line within the store's line limit.
enum { kTitleMax = REGFILE_LINE_MAX - 16 };

// Copies text into out (cap bytes with the NUL), every CR and LF made a
// blank: a value cannot hold a line break, and one would split the line and
// make its tail a line of its own. A cut never splits a double-byte character.
void CleanText(const char *text, char *out, size_t cap) {
  // Nearly every text fits and has no line break: copied as it is, in one
  // pass (the C library's calls cost several times as much under Wine).
  size_t n = 0;
  while (n + 1 < cap && text[n] != '\0' && text[n] != '\r' && text[n] != '\n') {
    out[n] = text[n];
    ++n;
  }
  if (text[n] == '\0') {
    out[n] = '\0';
    return;
  }
  n = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p != '\0';) {
    size_t width = IsCp932LeadByte(*p) && p[1] != '\0' ? 2 : 1;
    if (n + width >= cap) break;
    for (size_t k = 0; k < width; ++k, ++p) out[n++] = (char)(*p == '\r' || *p == '\n' ? ' ' : *p);
  }
  out[n] = '\0';
}

struct SetGuard {
  KBISET set;
  ~SetGuard() {
    if (set != nullptr) KBIRelease(set);
  }
};

// Writes the section in memory and opens the record on the next one.
int NextSection(RegFile *file, const char *path, const char *section) {
  int rc = RegFileFlush(file);
  RegFileClear(file);
  if (rc != 0) return -1;
  rc = RegFileOpenScratch(file, path, section);
  // No file yet is fine only when nothing has been written to it.
  if (rc == REGFILE_NOFILE && !OsFileExists(path)) return 0;
  return rc == 0 ? 0 : -1;
}

// One group or item entry: each field the item store has a value for.
int WriteEntry(RegFile *file, KBISET set, int group, int item) {
  bool isGroup = ((unsigned)item & 0xFFFFu) == GROUP_ITEM;
  const int *fields = isGroup ? kGroupKeyOrder : kItemKeyOrder;
  size_t count = isGroup ? sizeof kGroupKeyOrder / sizeof *kGroupKeyOrder : sizeof kItemKeyOrder / sizeof *kItemKeyOrder;
  int address = isGroup ? GROUP_ITEM : item;
  // The entry's numbers once, each field's suffix after them.
  char key[32];
  size_t prefix = FormatItemPrefix(key, group, address);
  for (size_t k = 0; k < count; ++k) {
    const LayoutField &field = *LayoutFieldOf(fields[k]);
    strcpy(key + prefix, field.suffix);
    int rc;
    if (field.value == FIELD_TEXT) {
      char text[kTextCapacity] = {0}, clean[kTextCapacity];
      int size = kTextCapacity;
      if (KBIGet(set, group, address, field.code, text, &size) != 1) continue;
      text[kTextCapacity - 1] = '\0';
      CleanText(text, clean, sizeof clean);
      rc = RegFileSetStr(file, key, clean);
    } else {
      unsigned char cell[4] = {0, 0, 0, 0};
      int size = field.value;
      if (KBIGet(set, group, address, field.code, cell, &size) != 1) continue;
      uint32_t value = (uint32_t)cell[0] | (uint32_t)cell[1] << 8;
      if (field.value == FIELD_4_BYTES) value |= (uint32_t)cell[2] << 16 | (uint32_t)cell[3] << 24;
      rc = RegFileSetInt(file, key, (int32_t)value);
    }
    if (rc != 0) return -1;
  }
  return 0;
}

int WriteButtons(RegFile *file, ProgressSink progress) {
  // A set that cannot be loaded would give a backup without buttons, and
  // restoring that would clear the launcher's buttons: no backup instead.
  SetGuard guard{KBILoad(0, 1)};
  if (guard.set == nullptr) return -1;
  for (int index = 0;; ++index) {
    int group = 0, item = 0;
    int found = KBIFind(guard.set, index, &group, &item);
    if (found < 0) break;
    if (found != 1) continue;
    if (WriteEntry(file, guard.set, group, item) != 0) return -1;
    OsSendProgress(progress, OS_PBM_STEPIT, 0, 0);
  }
  return 0;
}

// Writes every section into the temporary file `path`, a scratch file: it is
// saved once per section, and only its final bytes must reach the disk, once,
// before it replaces the target.
int WriteSections(const char *path, unsigned flags, const char *title, ProgressSink progress) {
  RegFile file = {};
  // The lines are freed on every way out; only the checked flushes write.
  RegFileGuard guard(&file, REGFILE_GUARD_CLEAR);
  int rc = RegFileOpenScratch(&file, path, "KBKFileHeader");
  if (rc != 0 && rc != REGFILE_NOFILE) return -1;
  if (title != nullptr) {
    char clean[kTitleMax];
    CleanText(title, clean, sizeof clean);
    if (RegFileSetStr(&file, "Comment", clean) != 0) return -1;
  }
  int buttonVersion = 0;
  DllVersion(&buttonVersion, nullptr, nullptr);
  if ((flags & BACKUP_BUTTONS) && RegFileSetInt(&file, "BtnInfoVer", buttonVersion & 0xFFFF) != 0) return -1;
  if ((flags & BACKUP_SETTINGS) && RegFileSetInt(&file, "OpDataVer", LAYOUT_OPTION_DATA_VERSION) != 0) return -1;
  OsSendProgress(progress, OS_PBM_STEPIT, 0, 0);

  if (flags & BACKUP_SETTINGS) {
    if (NextSection(&file, path, "Option") != 0) return -1;
    for (const LayoutSetting &setting : kLayoutSettings)
      if (RegFileSetInt(&file, setting.name, (int32_t)GetOpDWORD(setting.name)) != 0) return -1;
    for (const char *name : kLayoutScreenSizes) {
      uint32_t value = GetOpDWORD(name);
      if (value != 0 && RegFileSetInt(&file, name, (int32_t)value) != 0) return -1;
    }
  }
  OsSendProgress(progress, OS_PBM_DELTAPOS, 9, 0);

  if (flags & BACKUP_BUTTONS) {
    if (NextSection(&file, path, "BtnInfo") != 0) return -1;
    if (WriteButtons(&file, progress) != 0) return -1;
  }
  return RegFileFlush(&file) == 0 ? 0 : -1;
}

// An empty file, for a run that gave the store nothing to write.
int CreateEmptyFile(const char *path) {
  OsFile *f = OsFileOpen(path, OS_OPEN_CREATE);
  if (f == nullptr) return -1;
  int rc = OsFileSync(f);
  if (OsFileClose(f) != 0) rc = -1;
  return rc;
}

}  // namespace

int CreateBackupFile(const char *path, unsigned flags, const char *title, ProgressSink progress) {
  if (path == nullptr || path[0] == '\0') return BACKUP_EMPTY_PATH;
  char temp[OS_TEMP_PATH_MAX];
  if (OsSiblingTempPath(path, temp, sizeof temp) != 0) return BACKUP_NOT_SAVED;
  // The store would carry over the lines of a file already there.
  if (OsFileExists(temp) && OsDeleteFile(temp) != 0) return BACKUP_NOT_SAVED;
  int rc = WriteSections(temp, flags, title, progress);
  // Now durable, then in the target's place.
  if (rc == 0) rc = OsFileExists(temp) ? OsSyncFile(temp) : CreateEmptyFile(temp);
  if (rc == 0 && OsReplaceFile(temp, path) != 0) rc = -1;
  if (rc != 0) {
    OsDeleteFile(temp);
    return BACKUP_NOT_SAVED;
  }
  return BACKUP_OK;
}
