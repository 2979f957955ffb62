// The backup writer: the launcher's settings and buttons into a new backup
// file, one section at a time through one store record.
//
// The new file is built whole in a temporary file beside the target, held
// open from its creation to its replace: each section goes into it once it
// is complete, and the file is put in the target's place only when every
// section has been written. Until then the previous backup stays as it was,
// and a failure leaves it so.
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/item_field.h"
#include "engine/dated.h"
#include "launcher/KStdLib.h"
#include "layout/layout.h"
#include "regfile/regfile.h"
#include "text/text.h"

#include <string.h>

namespace {

enum { kTextCapacity = LAYOUT_TEXT_CAPACITY };
// A title must leave its key line within the store's line limit.
enum { kTitleMax = REGFILE_LINE_MAX - 16 };

// Copies text into out (cap bytes with the NUL), every CR and LF made a
// blank: a value cannot hold a line break, and one would split the line and
// make its tail a line of its own. A cut never splits a double-byte character.
// Returns the length written.
size_t CleanText(const char *text, char *out, size_t cap) {
  // Nearly every text fits and has no line break: copied as it is, in one
  // pass (the C library's calls cost several times as much under Wine).
  size_t n = 0;
  while (n + 1 < cap && text[n] != '\0' && text[n] != '\r' && text[n] != '\n') {
    out[n] = text[n];
    ++n;
  }
  if (text[n] == '\0') {
    out[n] = '\0';
    return n;
  }
  n = Cp932CutLength(text, strlen(text), cap - 1);
  for (size_t k = 0; k < n; ++k) out[k] = text[k] == '\r' || text[k] == '\n' ? ' ' : text[k];
  out[n] = '\0';
  return n;
}

struct SetGuard {
  KBISET set;
  ~SetGuard() {
    if (set != nullptr) KBIRelease(set);
  }
};

// Puts the finished section into the draft (a section in which no key was
// set is not written at all) and opens the record on the next one.
int NextSection(RegFileDraft *draft, RegFile *file, const char *section) {
  if (RegFileDraftClose(draft, file) != 0) return -1;
  return RegFileDraftOpen(draft, file, section) == 0 ? 0 : -1;
}

// Tells whether an entry's keys are new to the button section: true for an
// entry that comes after every entry before it in the order in which the
// item store lists them (each group once, its own entry before its items,
// the items rising). The keys are made of the numbers' low 16 bits, so such
// an entry names none of the keys written before, and its lines are
// appended without a lookup; any other entry is set key by key, as a set
// that finds its key already there. The answer for an entry not fresh
// leaves what the next ones are compared with as it was.
class EntryOrder {
 public:
  bool Fresh(int group, int item) {
    unsigned g = (unsigned)group & 0xFFFFu;
    long rank = ((unsigned)item & 0xFFFFu) == GROUP_ITEM ? -1 : (long)((unsigned)item & 0xFFFFu);
    if ((seen_[g / 64] >> (g % 64) & 1u) == 0) {
      seen_[g / 64] |= (uint64_t)1 << (g % 64);
      last_ = g;
      rank_ = rank;
      return true;
    }
    if (g != last_ || rank <= rank_) return false;
    rank_ = rank;
    return true;
  }

 private:
  uint64_t seen_[0x10000 / 64] = {};  // the groups met
  unsigned last_ = 0;
  long rank_ = 0;
};

// One group or item entry: each field the item store has a value for.
// `fresh`: none of its keys is in the section yet (EntryOrder).
int WriteEntry(RegFile *file, KBISET set, int group, int item, bool fresh) {
  bool isGroup = ((unsigned)item & 0xFFFFu) == GROUP_ITEM;
  const int *fields = isGroup ? kGroupKeyOrder : kItemKeyOrder;
  size_t count = isGroup ? sizeof kGroupKeyOrder / sizeof *kGroupKeyOrder : sizeof kItemKeyOrder / sizeof *kItemKeyOrder;
  int address = isGroup ? GROUP_ITEM : item;
  // The entry's numbers once, each field's suffix after them.
  char key[32];
  size_t prefix = FormatItemPrefix(key, group, address);
  for (size_t k = 0; k < count; ++k) {
    const LayoutField &field = *LayoutFieldOf(fields[k]);
    memcpy(key + prefix, field.suffix, field.suffixLength + 1);
    size_t keyLength = prefix + field.suffixLength;
    StoredItemField stored;
    if (!ReadItemField(set, group, address, field, &stored)) continue;
    int rc;
    if (field.value == FIELD_TEXT) {
      char clean[kTextCapacity];
      size_t n = CleanText(stored.text, clean, sizeof clean);
      rc = fresh ? RegFileAppendKey(file, key, keyLength, clean, n) : RegFileSetStr(file, key, clean);
    } else {
      rc = fresh ? RegFileAppendInt(file, key, keyLength, (int32_t)stored.number)
                 : RegFileSetInt(file, key, (int32_t)stored.number);
    }
    if (rc != 0) return -1;
  }
  return 0;
}

// -1: the section could not be made; kNoSet: the launcher gives no stored
// set. A backup without its buttons would replace one that has them (and
// restoring one that claimed them empty would clear the launcher's): none
// is written.
enum { kNoSet = -2 };
int WriteButtons(RegFile *file, const JobProgress *progress) {
  SetGuard guard{KBILoad(0, 1)};
  if (guard.set == nullptr) return kNoSet;
  EntryOrder order;
  for (int index = 0;; ++index) {
    int group = 0, item = 0;
    int found = KBIFind(guard.set, index, &group, &item);
    if (found < 0) break;
    if (found != 1) continue;
    if (WriteEntry(file, guard.set, group, item, order.Fresh(group, item)) != 0) return -1;
    Advance(progress, 1);  // one step an item
  }
  return 0;
}

// Builds every section of the backup in `draft`: 0, -1, or kNoSet.
int WriteSections(RegFileDraft *draft, unsigned flags, const char *title, const BackupHeaderKey *extra, int extraCount,
                  const JobProgress *progress) {
  RegFile file = {};
  // The lines are freed on every way out; only the draft is written.
  RegFileGuard guard(&file, REGFILE_GUARD_CLEAR);
  if (RegFileDraftOpen(draft, &file, kLayoutHeaderSection) != 0) return -1;
  if (title != nullptr) {
    char clean[kTitleMax];
    CleanText(title, clean, sizeof clean);
    if (RegFileSetStr(&file, kLayoutCommentKey, clean) != 0) return -1;
  }
  int buttonVersion = 0;
  DllVersion(&buttonVersion, nullptr, nullptr);
  if ((flags & BACKUP_BUTTONS) && RegFileSetInt(&file, kLayoutButtonVersionKey, buttonVersion & 0xFFFF) != 0) return -1;
  if ((flags & BACKUP_SETTINGS) && RegFileSetInt(&file, kLayoutOptionVersionKey, LAYOUT_OPTION_DATA_VERSION) != 0) return -1;
  for (int k = 0; k < extraCount; ++k)
    if (RegFileSetStr(&file, extra[k].key, extra[k].value) != 0) return -1;
  Advance(progress, BACKUP_PROGRESS_START);

  if (flags & BACKUP_SETTINGS) {
    if (NextSection(draft, &file, kLayoutOptionSection) != 0) return -1;
    for (const LayoutSetting &setting : kLayoutSettings)
      if (RegFileSetInt(&file, setting.name, (int32_t)GetOpDWORD(setting.name)) != 0) return -1;
    for (const char *name : kLayoutScreenSizes) {
      uint32_t value = GetOpDWORD(name);
      if (value != 0 && RegFileSetInt(&file, name, (int32_t)value) != 0) return -1;
    }
  }
  Advance(progress, BACKUP_PROGRESS_SETTINGS);

  if (flags & BACKUP_BUTTONS) {
    if (NextSection(draft, &file, kLayoutButtonSection) != 0) return -1;
    int rc = WriteButtons(&file, progress);
    if (rc != 0) return rc;
  }
  return RegFileDraftClose(draft, &file) == 0 ? 0 : -1;
}

struct DraftGuard {
  RegFileDraft *draft;
  ~DraftGuard() { RegFileDraftFree(draft); }
};

// The backup, built whole, in the temporary file `out` (null on failure,
// with nothing left behind, *failed the BACKUP_ outcome).
OsAtomicFile *BuildBackup(const char *besides, unsigned flags, const char *title, const BackupHeaderKey *extra,
                          int extraCount, const JobProgress *progress, int *failed) {
  *failed = BACKUP_NOT_SAVED;
  DraftGuard draft{RegFileDraftNew()};
  if (draft.draft == nullptr) return nullptr;
  int rc = WriteSections(draft.draft, flags, title, extra, extraCount, progress);
  if (rc == kNoSet) *failed = BACKUP_NO_BUTTON_SET;
  if (rc != 0) return nullptr;
  OsAtomicFile *out = OsAtomicBegin(besides, OS_DURABLE);
  if (out == nullptr) return nullptr;
  if (RegFileDraftWrite(draft.draft, out) != 0) {
    OsAtomicAbort(out);
    return nullptr;
  }
  return out;
}

int BackupResult(int replaced) {
  return replaced == OS_REPLACED ? BACKUP_OK : replaced == OS_REPLACED_NOT_DURABLE ? BACKUP_NOT_DURABLE : BACKUP_NOT_SAVED;
}

}  // namespace

int CreateBackupFile(const char *path, unsigned flags, const char *title, const JobProgress *progress) {
  if (path == nullptr || path[0] == '\0') return BACKUP_EMPTY_PATH;
  int failed;
  OsAtomicFile *out = BuildBackup(path, flags, title, nullptr, 0, progress, &failed);
  return out != nullptr ? BackupResult(OsAtomicCommit(out)) : failed;
}

int CreateDatedBackupFile(const char *folder, const char *prefix, unsigned flags, const char *title,
                          const JobProgress *progress, char *writtenPath, int cap) {
  return CreateDatedBackupFileWith(folder, prefix, flags, title, nullptr, 0, progress, writtenPath, cap);
}

int CreateDatedBackupFileWith(const char *folder, const char *prefix, unsigned flags, const char *title,
                              const BackupHeaderKey *extra, int extraCount, const JobProgress *progress,
                              char *writtenPath, int cap) {
  if (writtenPath != nullptr && cap > 0) writtenPath[0] = '\0';
  char path[OS_MAX_PATH];
  // The name of this moment, taken before the backup is built; one that
  // another backup takes meanwhile is left to it, and the next is tried.
  char stamp[15];
  DatedBackupStamp(stamp);
  if (MakeDatedBackupPathAt(folder, prefix, stamp, path, sizeof path) != 0) return BACKUP_NOT_SAVED;
  int failed;
  OsAtomicFile *out = BuildBackup(path, flags, title, extra, extraCount, progress, &failed);
  if (out == nullptr) return failed;
  for (int tries = 0;; ++tries) {
    int rc = OsAtomicCommitNew(out, path);
    if (rc != OS_TARGET_EXISTS) {
      if (rc != OS_NOT_REPLACED && writtenPath != nullptr && cap > 0) {
        if (strlen(path) + 1 <= (size_t)cap) strcpy(writtenPath, path);
      }
      return BackupResult(rc);
    }
    if (tries == 1000 || MakeDatedBackupPathAt(folder, prefix, stamp, path, sizeof path) != 0) {
      OsAtomicAbort(out);
      return BACKUP_NOT_SAVED;
    }
  }
}
