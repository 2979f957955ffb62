// The restore: a current-layout backup file into the launcher's options and
// a new button registration, each part only when its data version's level
// matches the launcher's.
//
// Every section the restore needs is read, and the store's statuses checked,
// before any launcher data is touched: a file that cannot be read whole
// changes nothing, rather than replacing the launcher's buttons with part of
// them.
#include "engine.h"
#include "jtext.h"
#include "launcher/KStdLib.h"
#include "regfile/regfile.h"

#include <string.h>

namespace {

struct OptionRow {
  const char *name;
  int32_t defaultValue;
};
const OptionRow kSettings[] = {{"ActStyle", 1536}, {"SGroup", 0}, {"MaxGroup", 10}, {"TipTextTime", 0}};
const char *const kScreenSizes[] = {"320,240",  "400,300",  "512,384",   "640,480",   "800,600",  "1024,768",
                                    "1056,400", "1152,864", "1280,1024", "1600,1200", "2048,1536"};

// The restore's line buffers: longer key names are skipped, longer values cut.
enum { kKeyMax = 79, kValueMax = 319 };

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Cuts value to at most kValueMax bytes, never inside a double-byte character.
void CutValue(char *value) {
  size_t n = 0;
  while (value[n] != '\0') {
    size_t width = IsLeadByte((unsigned char)value[n]) && value[n + 1] != '\0' ? 2 : 1;
    if (n + width > kValueMax) break;
    n += width;
  }
  value[n] = '\0';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A signed 32-bit decimal as atoi reads it: leading white space, one sign,
// digits up to the first other byte, 0 without digits, modulo 2^32.
uint32_t DecimalValue(const char *text) {
  while (IsSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + (uint32_t)(*text - '0');
  return negative ? 0u - value : value;
}

void PutLittleEndian(unsigned char *out, uint32_t value, int size) {
  for (int k = 0; k < size; ++k) out[k] = (unsigned char)(value >> (8 * k));
}

unsigned Level(uint32_t version) { return version / 10u; }

// Closes each record at the end of its scope (nothing is ever set, so the
// close writes nothing); a record that was never opened is empty.
struct RecordGuard {
  RegFile file = {};
  ~RecordGuard() { RegFileClose(&file); }
};

void RestoreSettings(RegFile *option) {
  OsCreateUserRegistryKey(JT_OPTION_KEY);
  for (const OptionRow &row : kSettings)
    SetOpDWORD(row.name, (uint32_t)RegFileGetInt(option, row.name, row.defaultValue));
  for (const char *name : kScreenSizes) {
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
  unsigned char number[4];
  switch (field) {
    case FIELD_ICON_INDEX:
    case FIELD_HOT_KEY:
    case FIELD_GROUP_HOT_KEY:
      PutLittleEndian(number, DecimalValue(value), 2);
      KBISet(set, group, item, field, number, 2);
      break;
    case FIELD_FLAG:
    case FIELD_GROUP_FLAG:
      PutLittleEndian(number, DecimalValue(value), 4);
      KBISet(set, group, item, field, number, 4);
      break;
    default:
      KBISet(set, group, item, field, value, (int)strlen(value));
      break;
  }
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

}  // namespace

int RestoreBackupFile(const char *path, ProgressSink progress) {
  if (path == nullptr || path[0] == '\0') return RESTORE_EMPTY_PATH;
  RecordGuard header, option, buttons;
  if (RegFileOpen(&header.file, path, "KBKFileHeader") != 0) return RESTORE_UNREADABLE;
  unsigned fileButtonLevel = Level((uint32_t)RegFileGetInt(&header.file, "BtnInfoVer", 0));
  unsigned fileOptionLevel = Level((uint32_t)RegFileGetInt(&header.file, "OpDataVer", 0));
  int buttonVersion = 0, optionVersion = 0;
  DllVersion(&buttonVersion, &optionVersion, nullptr);
  bool loadSettings = fileOptionLevel == Level((uint32_t)optionVersion & 0xFFFFu);
  bool loadButtons = fileButtonLevel == Level((uint32_t)buttonVersion & 0xFFFFu);
  if (loadSettings && RegFileOpen(&option.file, path, "Option") != 0) return RESTORE_UNREADABLE;
  if (loadButtons && RegFileOpen(&buttons.file, path, "BtnInfo") != 0) return RESTORE_UNREADABLE;

  OsSendProgress(progress, OS_PBM_STEPIT, 0, 0);
  if (loadSettings) RestoreSettings(&option.file);
  OsSendProgress(progress, OS_PBM_DELTAPOS, 9, 0);
  if (loadButtons && RestoreButtons(&buttons.file) == RESTORE_NO_SET) return RESTORE_NO_SET;
  OsSendProgress(progress, OS_PBM_DELTAPOS, 30, 0);
  return RESTORE_DONE;
}
