// The launcher's data: its user data folder and the button-image cache in it.
#include "engine/launcher_data.h"

#include "engine/backup_view.h"
#include "engine/item_field.h"
#include "layout/layout.h"

#include "launcher/KStdLib.h"
#include "os/os.h"

#include <string.h>

void ReadUserDataFolder(char *out) {
  out[0] = '\0';
  GetOpStr("UserDataPath", out, USER_DATA_CAPACITY);
  out[USER_DATA_CAPACITY] = '\0';  // whatever the launcher left in its last byte
}

int BuildButtonCachePath(const char *folder, char *out, size_t cap) {
#ifdef _WIN32
  static const char kCache[] = "\\BtnImg.che";
#else
  static const char kCache[] = "/BtnImg.che";  // the tests' stand-in launcher keeps its data here
#endif
  if (out != nullptr && cap > 0) out[0] = '\0';
  if (folder == nullptr || out == nullptr || folder[0] == '\0') return -1;
  size_t n = strlen(folder);
  if (n + sizeof kCache > OS_MAX_PATH || n + sizeof kCache > cap) return -1;
  memcpy(out, folder, n);
  memcpy(out + n, kCache, sizeof kCache);
  return 0;
}

int CountButtonItems(void) {
  KBISET set = KBILoad(0, 1);
  if (set == nullptr) return 0;
  int count = KBIGetCount(set);
  KBIRelease(set);
  return count < 0 ? 0 : count;
}

int ReadLauncherView(BackupView *view) {
  *view = BackupView();
  // Read straight from the item store, every field code of every entry, so
  // that fields no backup holds (a group field stored on an item) are seen.
  int btn = 0, op = 0;
  DllVersion(&btn, &op, nullptr);
  view->hasButtonVersion = view->hasOptionVersion = true;
  view->buttonVersion = (uint32_t)btn & 0xFFFF;
  view->optionVersion = (uint32_t)op & 0xFFFF;
  for (const LayoutSetting &o : kLayoutSettings)
    view->options.emplace_back(o.name, std::to_string((int32_t)GetOpDWORD(o.name)));
  for (const char *name : kLayoutScreenSizes) {
    uint32_t value = GetOpDWORD(name);
    if (value != 0) view->options.emplace_back(name, std::to_string((int32_t)value));
  }
  KBISET set = KBILoad(0, 1);
  if (set == nullptr) return BACKUP_VIEW_UNREADABLE;
  for (int index = 0;; ++index) {
    int group = 0, item = 0;
    int rc = KBIFind(set, index, &group, &item);
    if (rc < 0) break;
    if (rc != 1) continue;
    EntryFields &fields = view->entries[EntryKey{group & 0xFFFF, item & 0xFFFF}];
    // Every field that has a key (LogID has none), by code.
    for (const LayoutField &row : kLayoutFields) {
      if (row.suffix == nullptr) continue;
      StoredItemField stored;
      if (!ReadItemField(set, group, item, row, &stored)) continue;
      if (row.value == FIELD_TEXT)
        fields[row.code] = stored.text;
      else if (row.value == FIELD_4_BYTES)
        fields[row.code] = std::to_string((int32_t)stored.number);
      else
        fields[row.code] = std::to_string((unsigned)stored.number);
    }
  }
  KBIRelease(set);
  return BACKUP_VIEW_READ;
}
