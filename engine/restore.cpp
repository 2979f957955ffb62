// The restore: a current-layout backup file into the launcher's options and
// a new button registration, each part only when its data version's level
// matches the launcher's.
//
// Every section the restore needs is read, and the store's statuses checked,
// before any launcher data is touched: a file that cannot be read whole
// changes nothing, rather than replacing the launcher's buttons with part of
// them.
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/item_field.h"
#include "engine/undo.h"
#include "jtext.h"
#include "launcher/KStdLib.h"
#include "layout/layout.h"
#include "regfile/regfile.h"
#include "text/text.h"

#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The restore's line buffers: longer key names are skipped, longer values cut.
enum { kKeyMax = 79, kValueMax = LAYOUT_TEXT_CAPACITY - 1 };

// The length of value (n bytes) cut to at most kValueMax bytes, never inside
// a double-byte character.
size_t CutLength(const char *value, size_t n) {
  return n <= kValueMax ? n : Cp932CutLength(value, n, kValueMax);  // nearly every value: nothing to cut
}

// One key line of the button section as the restore reads it: the key
// (terminated) when it is short enough to be a button's, and the value cut
// to kValueMax bytes (terminated: in the line itself when not cut, else in
// `cut`). Spans into the line's text, valid while the record is unchanged.
struct ButtonLine {
  char key[kKeyMax + 1];
  const char *value;
  size_t valueLength;
  char cut[kValueMax + 1];

  // False for a line that is no key line or whose key is too long.
  bool Read(const RegFileLineView &view) {
    if (view.kind != LINE_KEY || view.keyLength > kKeyMax) return false;
    memcpy(key, view.key, view.keyLength);
    key[view.keyLength] = '\0';
    value = view.value;
    valueLength = CutLength(view.value, view.valueLength);
    if (valueLength < view.valueLength) {
      memcpy(cut, view.value, valueLength);
      cut[valueLength] = '\0';
      value = cut;
    }
    return true;
  }
};

void PutLittleEndian(unsigned char *out, uint32_t value, int size) {
  for (int k = 0; k < size; ++k) out[k] = (unsigned char)(value >> (8 * k));
}

void RestoreSettings(RegFile *option) {
  OsCreateUserRegistryKey(JT_OPTION_KEY);
  for (const LayoutSetting &setting : kLayoutSettings)
    SetOpDWORD(setting.name, (uint32_t)RegFileGetInt(option, setting.name, setting.restoreDefault));
  for (const char *name : kLayoutScreenSizes) {
    int32_t value = RegFileGetInt(option, name, 0);
    if (value != 0) SetOpDWORD(name, (uint32_t)value);
  }
}

// One key line of the button section into the new set; value is terminated
// at valueLength.
void StoreField(KBISET set, KBLLIST list, int field, int group, int item, const char *value, size_t valueLength) {
  if (((unsigned)item & 0xFFFFu) != GROUP_ITEM && !KBIIsExistence(set, group, item)) {
    unsigned char id[4];
    PutLittleEndian(id, KBLGetNewLogID(list, -1), 4);
    KBISet(set, group, item, FIELD_LOG_ID, id, 4);
  }
  // A number's low 2 or 4 bytes, as the field's width asks.
  int width = LayoutFieldOf(field)->value;
  if (width == FIELD_TEXT) {
    KBISet(set, group, item, field, value, (int)valueLength);
    return;
  }
  unsigned char number[4];
  PutLittleEndian(number, ParseDecimal(value), width);
  KBISet(set, group, item, field, number, width);
}

int RestoreButtons(const RegFile *buttons) {
  KBLLIST stored = KBLLoad(0);
  if (stored != nullptr) KBLRelease(stored);
  // Without a list every button would get log id 0, which is no id: the
  // buttons are not loaded at all.
  KBLLIST list = KBLCreate(0);
  if (list == nullptr) return RESTORE_NO_SET;
  KBISET storedSet = KBILoad(0, 0);
  if (storedSet != nullptr) KBIRelease(storedSet);
  KBISET set = KBICreate(0);
  if (set == nullptr) {
    KBLRelease(list);
    return RESTORE_NO_SET;
  }
  ButtonLine b;
  for (const RegFileLine *line = RegFileFirstLine(buttons); line != nullptr;) {
    RegFileLineView view;
    line = RegFileViewLine(line, &view);
    int field = 0, group = 0, item = 0;
    if (!b.Read(view) || !ParseItemKey(b.key, &field, &group, &item)) continue;
    StoreField(set, list, field, group, item, b.value, b.valueLength);
  }
  KBIRelease(set);
  KBLRelease(list);
  return RESTORE_DONE;
}

// Every field of the launcher's entries, in the item set's order, as the
// item store gives them.
struct StoredEntry {
  int group, item;
  std::vector<std::pair<int, std::string>> fields;
};

// A launcher without a stored set (a new one) has no entries to keep.
void ReadStoredEntries(std::vector<StoredEntry> *entries) {
  KBISET set = KBILoad(0, 1);
  if (set == nullptr) return;
  for (int index = 0;; ++index) {
    int group = 0, item = 0;
    int rc = KBIFind(set, index, &group, &item);
    if (rc < 0) break;
    if (rc != 1) continue;
    StoredEntry e{group, item, {}};
    // Every field the item store has, by code: a text up to its cut, a
    // number in the bytes of its width.
    for (const LayoutField &field : kLayoutFields) {
      StoredItemField stored;
      if (!ReadItemField(set, group, item, field, &stored)) continue;
      if (field.value == FIELD_TEXT) {
        e.fields.emplace_back(field.code, std::string(stored.text));
      } else {
        // Given back to the store as it gave them: the number's bytes.
        char cell[4];
        for (int b = 0; b < 4; ++b) cell[b] = (char)(stored.number >> (8 * b));
        e.fields.emplace_back(field.code, std::string(cell, (size_t)field.value));
      }
    }
    entries->push_back(e);
  }
  KBIRelease(set);
}

unsigned Level(int launcherVersion) { return DataLevel((uint32_t)launcherVersion & 0xFFFFu); }

// The file's key lines of each listed group, in file order.
using GroupLines = std::map<int, std::vector<const RegFileLine *>>;

int LoadParts(RegFile *option, const RegFile *buttons, const RestoreParts &parts, const JobProgress *progress,
              RestoreReport *report) {
  Advance(progress, RESTORE_PROGRESS_START);
  if (parts.loadsSettings) {
    RestoreSettings(option);
    report->settingsLoaded = 1;
  }
  Advance(progress, RESTORE_PROGRESS_SETTINGS);
  if (parts.loadsButtons) {
    if (RestoreButtons(buttons) == RESTORE_NO_SET) return RESTORE_NO_SET;
    report->buttonsLoaded = 1;
  }
  Advance(progress, RESTORE_PROGRESS_BUTTONS);
  return RESTORE_DONE;
}

// The file's key lines of each listed group.
void CollectGroupLines(const RegFile *buttons, const int *groups, int count, GroupLines *fromFile) {
  std::vector<bool> listed(0x10000, false);
  for (int i = 0; i < count; ++i) listed[(unsigned)groups[i] & 0xFFFFu] = true;
  ButtonLine b;
  for (const RegFileLine *line = RegFileFirstLine(buttons); line != nullptr;) {
    const RegFileLine *here = line;
    RegFileLineView view;
    line = RegFileViewLine(line, &view);
    int field = 0, group = 0, item = 0;
    if (!b.Read(view) || !ParseItemKey(b.key, &field, &group, &item)) continue;
    if (listed[(unsigned)group & 0xFFFFu]) (*fromFile)[group & 0xFFFF].push_back(here);
  }
}

// The file's key lines of each listed group; a listed group without one
// would only be deleted, so it is refused.
int GroupsFileCheck(const RegFile *buttons, const int *groups, int count, GroupLines *fromFile) {
  CollectGroupLines(buttons, groups, count, fromFile);
  for (int i = 0; i < count; ++i)
    if (!fromFile->count(groups[i] & 0xFFFF)) return RESTORE_NO_GROUP;
  return RESTORE_DONE;
}

int RestoreGroupsFrom(RegFile *option, const GroupLines &fromFile, int settings, const JobProgress *progress,
                      RestoreReport *report) {
  std::vector<StoredEntry> now;
  ReadStoredEntries(&now);
  // The stored list keeps the ids of the buttons that stay; the new buttons
  // take fresh ones from it. Without a list no button could get an id.
  KBLLIST list = KBLLoad(0);
  if (list == nullptr) list = KBLCreate(0);
  if (list == nullptr) return RESTORE_NO_SET;
  KBISET set = KBICreate(0);
  if (set == nullptr) {
    KBLRelease(list);
    return RESTORE_NO_SET;
  }
  Advance(progress, RESTORE_PROGRESS_START);
  if (settings) {
    RestoreSettings(option);
    report->settingsLoaded = 1;
  }
  Advance(progress, RESTORE_PROGRESS_SETTINGS);

  // The registration in its order; each listed group from the file takes
  // the place where its number falls.
  ButtonLine b;
  auto storeGroup = [&](int group) {
    for (const RegFileLine *line : fromFile.at(group)) {
      RegFileLineView view;
      RegFileViewLine(line, &view);
      int field = 0, g = 0, item = 0;
      b.Read(view);
      ParseItemKey(b.key, &field, &g, &item);
      StoreField(set, list, field, g, item, b.value, b.valueLength);
    }
  };
  auto next = fromFile.begin();
  for (const StoredEntry &e : now) {
    for (; next != fromFile.end() && next->first <= (e.group & 0xFFFF); ++next) storeGroup(next->first);
    if (fromFile.count(e.group & 0xFFFF)) continue;
    for (const auto &field : e.fields)
      KBISet(set, e.group, e.item, field.first, field.second.data(), (int)field.second.size());
  }
  for (; next != fromFile.end(); ++next) storeGroup(next->first);
  KBIRelease(set);
  KBLRelease(list);
  report->buttonsLoaded = 1;
  Advance(progress, RESTORE_PROGRESS_BUTTONS);
  return RESTORE_DONE;
}

// The launcher rebuilds the cache; a missing file is no failure. An empty or
// overlong folder is left alone: the name would point elsewhere.
void DeleteButtonImageCache() {
  char folder[USER_DATA_SIZE];
  ReadUserDataFolder(folder);
  char cache[OS_MAX_PATH];
  if (BuildButtonCachePath(folder, cache, sizeof cache) == 0 && OsFileExists(cache)) OsDeleteFile(cache);
}

struct ByteBuffer {
  unsigned char *data = nullptr;
  size_t size = 0;
  ~ByteBuffer() { OsFree(data); }
};

bool SameFile(const BackupFileInfo &a, const BackupFileInfo &b) {
  return a.kind == b.kind && a.hasButtonVersion == b.hasButtonVersion && a.hasOptionVersion == b.hasOptionVersion &&
         a.buttonVersion == b.buttonVersion && a.optionVersion == b.optionVersion && a.cutOff == b.cutOff;
}

}  // namespace

void PlanRestoreParts(const BackupFileInfo *info, RestoreParts *parts) {
  *parts = RestoreParts{};
  int buttonVersion = 0, optionVersion = 0;
  DllVersion(&buttonVersion, &optionVersion, nullptr);
  parts->holdsButtons = info->hasButtonVersion;
  parts->holdsSettings = info->hasOptionVersion;
  parts->fileButtonVersion = info->buttonVersion;
  parts->fileOptionVersion = info->optionVersion;
  parts->launcherButtonVersion = (uint32_t)buttonVersion & 0xFFFFu;
  parts->launcherOptionVersion = (uint32_t)optionVersion & 0xFFFFu;
  // A part the file does not hold is never loaded, not even by a launcher
  // at level 0, where an absent key's level would match: the buttons would
  // be replaced by an empty registration.
  parts->loadsButtons = info->hasButtonVersion && DataLevel(info->buttonVersion) == Level(buttonVersion);
  parts->loadsSettings = info->hasOptionVersion && DataLevel(info->optionVersion) == Level(optionVersion);
}

int RestoreBackupGroups(const char *path, const int *groups, int count, int settings, const JobProgress *progress) {
  if (path == nullptr || path[0] == '\0') return RESTORE_EMPTY_PATH;
  // The load check's own decision: a current-layout file within the
  // accepted versions, which the store reads whole.
  BackupFileInfo info;
  int kind = ClassifyBackupFile(path, &info);
  if (kind == BACKUP_FILE_LEGACY_BINARY || kind == BACKUP_FILE_LEGACY_KEYED || kind == BACKUP_FILE_TOO_NEW)
    return RESTORE_NOT_LOADABLE;
  if (kind != BACKUP_FILE_LOADABLE) return RESTORE_UNREADABLE;
  RestoreParts parts;
  PlanRestoreParts(&info, &parts);
  if (!parts.loadsButtons || (settings && !parts.loadsSettings)) return RESTORE_NOT_LOADABLE;
  // Only read, so their close writes nothing.
  RegFile records[2] = {};
  RegFileGuard closeOption(&records[0]), closeButtons(&records[1]);
  const char *const sections[2] = {kLayoutOptionSection, kLayoutButtonSection};
  if (RegFileOpenSections(records, path, sections, 2) != 0) return RESTORE_UNREADABLE;
  GroupLines fromFile;
  int rc = GroupsFileCheck(&records[1], groups, count, &fromFile);
  if (rc != RESTORE_DONE) return rc;
  RestoreReport report{};
  return RestoreGroupsFrom(&records[0], fromFile, settings, progress, &report);
}

int RestoreBackupFile(const char *path, const JobProgress *progress) {
  if (path == nullptr || path[0] == '\0') return RESTORE_EMPTY_PATH;
  // Only read, so their close writes nothing.
  RegFile records[3] = {};
  RegFileGuard closeHeader(&records[0]), closeOption(&records[1]), closeButtons(&records[2]);
  const char *const sections[3] = {kLayoutHeaderSection, kLayoutOptionSection, kLayoutButtonSection};
  if (RegFileOpenSections(records, path, sections, 3) != 0) return RESTORE_UNREADABLE;
  BackupFileInfo info{};
  // A key that is there reads the same whatever the default.
  info.hasButtonVersion = RegFileGetInt(&records[0], kLayoutButtonVersionKey, 0) == RegFileGetInt(&records[0], kLayoutButtonVersionKey, 1);
  info.hasOptionVersion = RegFileGetInt(&records[0], kLayoutOptionVersionKey, 0) == RegFileGetInt(&records[0], kLayoutOptionVersionKey, 1);
  info.buttonVersion = (uint32_t)RegFileGetInt(&records[0], kLayoutButtonVersionKey, 0);
  info.optionVersion = (uint32_t)RegFileGetInt(&records[0], kLayoutOptionVersionKey, 0);
  RestoreParts parts;
  PlanRestoreParts(&info, &parts);
  RestoreReport report{};
  return LoadParts(&records[1], &records[2], parts, progress, &report);
}

void MissingGroups(const RegFile *buttons, const int *groups, int count, std::vector<int> *missing) {
  GroupLines fromFile;
  CollectGroupLines(buttons, groups, count, &fromFile);
  for (int i = 0; i < count; ++i)
    if (!fromFile.count(groups[i] & 0xFFFF)) missing->push_back(groups[i]);
}

void ClearUnsetScreenSizes(RegFile *option) {
  // A file without the section holds no settings to go back to.
  if (RegFileFirstLine(option) == nullptr) return;
  for (const char *name : kLayoutScreenSizes)
    if (RegFileGetInt(option, name, 0) == 0 && GetOpDWORD(name) != 0) SetOpDWORD(name, 0);
}

int RunRestoreJob(const RestoreRequest *request, RestoreReport *report) {
  RestoreReport unused;
  if (report == nullptr) report = &unused;
  *report = RestoreReport{};
  if (request == nullptr || request->path == nullptr || request->path[0] == '\0') return RESTORE_EMPTY_PATH;
  const char *path = request->path;
  // Read once: what is planned, checked and loaded are the same bytes.
  ByteBuffer file;
  if (ReadBackupBytes(path, &file.data, &file.size) != PROBE_CURRENT) return RESTORE_UNREADABLE;
  BackupFileInfo info;
  int kind = ClassifyBackupBytes(path, file.data, file.size, &info);
  if (kind == BACKUP_FILE_NO_OPEN || kind == BACKUP_FILE_NO_MEMORY || kind == BACKUP_FILE_NOT_WHOLE) return RESTORE_UNREADABLE;
  if (kind != BACKUP_FILE_LOADABLE || (request->classified != nullptr && !SameFile(info, *request->classified)))
    return RESTORE_FILE_CHANGED;
  PlanRestoreParts(&info, &report->parts);
  const RestoreParts &parts = report->parts;
  bool partial = request->groupCount > 0;
  if (partial) {
    if (!parts.loadsButtons || (request->settings && !parts.loadsSettings)) return RESTORE_NOT_LOADABLE;
  } else if (!parts.loadsButtons && !parts.loadsSettings) {
    return RESTORE_NOTHING_LOADABLE;
  }

  ByteBuffer rewritten;
  const unsigned char *bytes = file.data;
  size_t size = file.size;
  if (request->rewrite != nullptr) {
    char *out = nullptr;
    size_t outSize = 0;
    if (request->rewrite(request->rewriteContext, (const char *)file.data, file.size, &out, &outSize) != 0)
      return RESTORE_REWRITE_REFUSED;
    rewritten.data = (unsigned char *)out;
    rewritten.size = outSize;
    bytes = rewritten.data;
    size = rewritten.size;
  }
  // Only read, so their close writes nothing.
  RegFile option = {}, buttons = {};
  RegFileGuard closeOption(&option), closeButtons(&buttons);
  if (RegFileOpenBytes(&option, path, kLayoutOptionSection, bytes, size) != 0 ||
      RegFileOpenBytes(&buttons, path, kLayoutButtonSection, bytes, size) != 0)
    return RESTORE_UNREADABLE;
  GroupLines fromFile;
  if (partial) {
    int rc = GroupsFileCheck(&buttons, request->groups, request->groupCount, &fromFile);
    if (rc != RESTORE_DONE) return rc;
  }

  // A way back before anything changes, or no restore at all.
  OsClearLastFailure();
  report->undo = WriteUndoSnapshot(request->undoStep, report->undoPath, sizeof report->undoPath);
  if (report->undo != UNDO_OK) report->undoFailure = OsLastFailure(&report->undoSystemCode);
  if (report->undo == UNDO_NOT_DURABLE) return RESTORE_UNDO_NOT_DURABLE;
  if (report->undo != UNDO_OK) return RESTORE_NO_UNDO;

  int rc = partial ? RestoreGroupsFrom(&option, fromFile, request->settings, request->progress, report)
                   : LoadParts(&option, &buttons, parts, request->progress, report);
  if (request->exact && report->settingsLoaded) ClearUnsetScreenSizes(&option);
  // Only a job that loaded its file is done: any other leaves its undo
  // backup for the next undo to go back to (or to finish from).
  if (rc == RESTORE_DONE) MarkUndoBackupDone(report->undoPath);
  PruneUndoBackups();  // only now: the file restored may be the oldest of them
  if (rc == RESTORE_DONE) DeleteButtonImageCache();
  return rc;
}
