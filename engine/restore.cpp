// The restore: a current-layout backup file into the launcher's options and
// a new button registration, each part only when its data version's level
// matches the launcher's.
//
// Every section the restore needs is read, and the store's statuses checked,
// before any launcher data is touched: a file that cannot be read whole
// changes nothing, rather than replacing the launcher's buttons with part of
// them.
#include "engine.h"
#include "engine/item_field.h"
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

// Cuts value to at most kValueMax bytes, never inside a double-byte character.
void CutValue(char *value) {
  if (strlen(value) <= kValueMax) return;  // nearly every value: nothing to cut
  size_t n = 0;
  while (value[n] != '\0') {
    size_t width = IsCp932LeadByte((unsigned char)value[n]) && value[n + 1] != '\0' ? 2 : 1;
    if (n + width > kValueMax) break;
    n += width;
  }
  value[n] = '\0';
}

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

// One key line of the button section into the new set.
void StoreField(KBISET set, KBLLIST list, int field, int group, int item, const char *value) {
  if (((unsigned)item & 0xFFFFu) != GROUP_ITEM && !KBIIsExistence(set, group, item)) {
    unsigned char id[4];
    PutLittleEndian(id, KBLGetNewLogID(list, -1), 4);
    KBISet(set, group, item, FIELD_LOG_ID, id, 4);
  }
  // A number's low 2 or 4 bytes, as the field's width asks.
  int width = LayoutFieldOf(field)->value;
  if (width == FIELD_TEXT) {
    KBISet(set, group, item, field, value, (int)strlen(value));
    return;
  }
  unsigned char number[4];
  PutLittleEndian(number, ParseDecimal(value), width);
  KBISet(set, group, item, field, number, width);
}

int RestoreButtons(const RegFile *buttons) {
  KBLLIST stored = KBLLoad(0);
  if (stored != nullptr) KBLRelease(stored);
  KBLLIST list = KBLCreate(0);
  KBISET storedSet = KBILoad(0, 0);
  if (storedSet != nullptr) KBIRelease(storedSet);
  KBISET set = KBICreate(0);
  if (set == nullptr) {
    if (list != nullptr) KBLRelease(list);
    return RESTORE_NO_SET;
  }
  char key[REGFILE_NAME_MAX], value[REGFILE_LINE_MAX];
  for (const RegFileLine *line = RegFileFirstLine(buttons); line != nullptr;) {
    int kind = LINE_OTHER;
    line = RegFileNextLine(line, key, value, &kind);
    if (kind != LINE_KEY || strlen(key) > kKeyMax) continue;
    int field = 0, group = 0, item = 0;
    if (!ParseItemKey(key, &field, &group, &item)) continue;
    CutValue(value);
    StoreField(set, list, field, group, item, value);
  }
  KBIRelease(set);
  if (list != nullptr) KBLRelease(list);
  return RESTORE_DONE;
}

// Every field of the launcher's entries, in the item set's order, as the
// item store gives them.
struct StoredEntry {
  int group, item;
  std::vector<std::pair<int, std::string>> fields;
};

bool ReadStoredEntries(std::vector<StoredEntry> *entries) {
  KBISET set = KBILoad(0, 1);
  if (set == nullptr) return false;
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
  return true;
}

}  // namespace

int RestoreBackupGroups(const char *path, const int *groups, int count, int settings, ProgressSink progress) {
  if (path == nullptr || path[0] == '\0') return RESTORE_EMPTY_PATH;
  // The load check's own decision: a current-layout file within the
  // accepted versions, which the store reads whole.
  BackupFileInfo info;
  int kind = ClassifyBackupFile(path, &info);
  if (kind == BACKUP_FILE_LEGACY_BINARY || kind == BACKUP_FILE_LEGACY_KEYED || kind == BACKUP_FILE_TOO_NEW)
    return RESTORE_NOT_LOADABLE;
  if (kind != BACKUP_FILE_LOADABLE) return RESTORE_UNREADABLE;
  int buttonVersion = 0, optionVersion = 0;
  DllVersion(&buttonVersion, &optionVersion, nullptr);
  if (DataLevel(info.buttonVersion) != DataLevel((uint32_t)buttonVersion & 0xFFFFu)) return RESTORE_NOT_LOADABLE;
  if (settings && DataLevel(info.optionVersion) != DataLevel((uint32_t)optionVersion & 0xFFFFu)) return RESTORE_NOT_LOADABLE;
  // Only read, so their close writes nothing; one never opened is empty.
  RegFile option = {}, buttons = {};
  RegFileGuard closeOption(&option), closeButtons(&buttons);
  if (settings && RegFileOpen(&option, path, kLayoutOptionSection) != 0) return RESTORE_UNREADABLE;
  if (RegFileOpen(&buttons, path, kLayoutButtonSection) != 0) return RESTORE_UNREADABLE;

  std::vector<bool> listed(0x10000, false);
  for (int i = 0; i < count; ++i) listed[(unsigned)groups[i] & 0xFFFFu] = true;
  auto isListed = [&](int group) { return listed[(unsigned)group & 0xFFFFu]; };
  // The file's key lines of each listed group, in file order; a listed
  // group without one would only be deleted, so it is refused.
  std::map<int, std::vector<const RegFileLine *>> fromFile;
  char key[REGFILE_NAME_MAX], value[REGFILE_LINE_MAX];
  for (const RegFileLine *line = RegFileFirstLine(&buttons); line != nullptr;) {
    const RegFileLine *here = line;
    int kind = LINE_OTHER;
    line = RegFileNextLine(line, key, value, &kind);
    int field = 0, group = 0, item = 0;
    if (kind != LINE_KEY || strlen(key) > kKeyMax || !ParseItemKey(key, &field, &group, &item)) continue;
    if (isListed(group)) fromFile[group & 0xFFFF].push_back(here);
  }
  for (int i = 0; i < count; ++i)
    if (!fromFile.count(groups[i] & 0xFFFF)) return RESTORE_NO_GROUP;

  std::vector<StoredEntry> now;
  if (!ReadStoredEntries(&now)) return RESTORE_NO_SET;
  // The stored list keeps the ids of the buttons that stay; the new buttons
  // take fresh ones from it.
  KBLLIST list = KBLLoad(0);
  if (list == nullptr) list = KBLCreate(0);
  KBISET set = KBICreate(0);
  if (set == nullptr) {
    if (list != nullptr) KBLRelease(list);
    return RESTORE_NO_SET;
  }
  OsSendProgress(progress, OS_PBM_STEPIT, 0, 0);
  if (settings) RestoreSettings(&option);
  OsSendProgress(progress, OS_PBM_DELTAPOS, RESTORE_PROGRESS_SETTINGS, 0);

  // The registration in its order; each listed group from the file takes
  // the place where its number falls.
  auto storeGroup = [&](int group) {
    for (const RegFileLine *line : fromFile[group]) {
      int kind = LINE_OTHER, field = 0, g = 0, item = 0;
      RegFileNextLine(line, key, value, &kind);
      ParseItemKey(key, &field, &g, &item);
      CutValue(value);
      StoreField(set, list, field, g, item, value);
    }
  };
  auto next = fromFile.begin();
  for (const StoredEntry &e : now) {
    for (; next != fromFile.end() && next->first <= (e.group & 0xFFFF); ++next) storeGroup(next->first);
    if (isListed(e.group)) continue;
    for (const auto &field : e.fields)
      KBISet(set, e.group, e.item, field.first, field.second.data(), (int)field.second.size());
  }
  for (; next != fromFile.end(); ++next) storeGroup(next->first);
  KBIRelease(set);
  if (list != nullptr) KBLRelease(list);
  OsSendProgress(progress, OS_PBM_DELTAPOS, RESTORE_PROGRESS_BUTTONS, 0);
  return RESTORE_DONE;
}

int RestoreBackupFile(const char *path, ProgressSink progress) {
  if (path == nullptr || path[0] == '\0') return RESTORE_EMPTY_PATH;
  // Only read, so their close writes nothing; one never opened is empty.
  RegFile header = {}, option = {}, buttons = {};
  RegFileGuard closeHeader(&header), closeOption(&option), closeButtons(&buttons);
  if (RegFileOpen(&header, path, kLayoutHeaderSection) != 0) return RESTORE_UNREADABLE;
  unsigned fileButtonLevel = DataLevel((uint32_t)RegFileGetInt(&header, kLayoutButtonVersionKey, 0));
  unsigned fileOptionLevel = DataLevel((uint32_t)RegFileGetInt(&header, kLayoutOptionVersionKey, 0));
  int buttonVersion = 0, optionVersion = 0;
  DllVersion(&buttonVersion, &optionVersion, nullptr);
  bool loadSettings = fileOptionLevel == DataLevel((uint32_t)optionVersion & 0xFFFFu);
  bool loadButtons = fileButtonLevel == DataLevel((uint32_t)buttonVersion & 0xFFFFu);
  if (loadSettings && RegFileOpen(&option, path, kLayoutOptionSection) != 0) return RESTORE_UNREADABLE;
  if (loadButtons && RegFileOpen(&buttons, path, kLayoutButtonSection) != 0) return RESTORE_UNREADABLE;

  OsSendProgress(progress, OS_PBM_STEPIT, 0, 0);
  if (loadSettings) RestoreSettings(&option);
  OsSendProgress(progress, OS_PBM_DELTAPOS, RESTORE_PROGRESS_SETTINGS, 0);
  if (loadButtons && RestoreButtons(&buttons) == RESTORE_NO_SET) return RESTORE_NO_SET;
  OsSendProgress(progress, OS_PBM_DELTAPOS, RESTORE_PROGRESS_BUTTONS, 0);
  return RESTORE_DONE;
}
