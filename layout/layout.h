/* The current backup file layout's facts, in one place that every user may
 * include: the engine, the converters, the console tool, the launcher's
 * declarations (KStdLib.h names the field codes) and the stand-ins.
 *
 * The launcher's item fields: their codes (shared with the item store), the
 * key suffix that names each in the "BtnInfo" section, whether it belongs to
 * an item or to a group, and how its value is exchanged with the item store;
 * the order in which a backup writes an entry's keys; the minimum widths of
 * the numbers in a key, and the key names made from them. The options that a
 * backup's "Option" section holds, with the restore's defaults.
 *
 * Code of the layout that works on these (ParseItemKey, the writer, the
 * restore) is the engine's. This header includes nothing of the project but
 * text/text.h, itself free of dependencies, for the digits of the keys. */
#pragma once
#include <stddef.h>
#include <stdint.h>

/* Field codes of a launcher button item, shared with the item store. Codes 13
 * to 19 are not assigned. */
typedef enum ItemField {
  FIELD_TITLE = 1, FIELD_ICON = 2, FIELD_FILE1 = 3, FIELD_PATH1 = 4, FIELD_PARAM1 = 5,
  FIELD_FILE2 = 6, FIELD_PATH2 = 7, FIELD_PARAM2 = 8, FIELD_ICON_INDEX = 9,
  FIELD_HOT_KEY = 10, FIELD_FLAG = 11, FIELD_LOG_ID = 12,
  FIELD_GROUP_FLAG = 20, FIELD_GROUP_HOT_KEY = 21, FIELD_GROUP_TITLE = 22
} ItemField;

/* The item number that addresses a group's own fields. */
enum { GROUP_ITEM = 0xFFFF };

#ifdef __cplusplus
#include "text/text.h"

/* How a field's value is exchanged with the item store: a text (its bytes
 * without a terminator; in a file, the text itself), or a little-endian
 * number of two bytes (unsigned; in a file, decimal 0 to 65535) or of four
 * (in a file, signed decimal). */
enum { FIELD_TEXT = 0, FIELD_2_BYTES = 2, FIELD_4_BYTES = 4 };
enum { LEVEL_ITEM = 0, LEVEL_GROUP = 1 };

/* Texts from the item store are at most 319 bytes: a buffer of 320 with the
 * terminator takes any of them. */
enum { LAYOUT_TEXT_CAPACITY = 320 };

struct LayoutField {
  int code;
  const char *suffix;  /* the key suffix; null for LogID, which no file holds */
  size_t suffixLength;
  int level;           /* LEVEL_ITEM or LEVEL_GROUP */
  int value;           /* FIELD_TEXT, FIELD_2_BYTES or FIELD_4_BYTES */
};

/* Every field, by code. */
inline constexpr LayoutField kLayoutFields[] = {
    {FIELD_TITLE, "Title", 5, LEVEL_ITEM, FIELD_TEXT},
    {FIELD_ICON, "Icon", 4, LEVEL_ITEM, FIELD_TEXT},
    {FIELD_FILE1, "File1", 5, LEVEL_ITEM, FIELD_TEXT},
    {FIELD_PATH1, "Path1", 5, LEVEL_ITEM, FIELD_TEXT},
    {FIELD_PARAM1, "Param1", 6, LEVEL_ITEM, FIELD_TEXT},
    {FIELD_FILE2, "File2", 5, LEVEL_ITEM, FIELD_TEXT},
    {FIELD_PATH2, "Path2", 5, LEVEL_ITEM, FIELD_TEXT},
    {FIELD_PARAM2, "Param2", 6, LEVEL_ITEM, FIELD_TEXT},
    {FIELD_ICON_INDEX, "IconIndex", 9, LEVEL_ITEM, FIELD_2_BYTES},
    {FIELD_HOT_KEY, "HotKey", 6, LEVEL_ITEM, FIELD_2_BYTES},
    {FIELD_FLAG, "Flag", 4, LEVEL_ITEM, FIELD_4_BYTES},
    {FIELD_LOG_ID, nullptr, 0, LEVEL_ITEM, FIELD_4_BYTES},
    {FIELD_GROUP_FLAG, "GroupFlag", 9, LEVEL_GROUP, FIELD_4_BYTES},
    {FIELD_GROUP_HOT_KEY, "GroupHotKey", 11, LEVEL_GROUP, FIELD_2_BYTES},
    {FIELD_GROUP_TITLE, "GroupTitle", 10, LEVEL_GROUP, FIELD_TEXT},
};
enum { LAYOUT_FIELD_COUNT = sizeof kLayoutFields / sizeof *kLayoutFields };

/* The length of a suffix, at compile time. */
constexpr size_t LayoutLength(const char *text) { return *text == '\0' ? 0 : 1 + LayoutLength(text + 1); }

/* The row of a field code; null for a code that is not assigned. */
constexpr const LayoutField *LayoutFieldOf(int code) {
  return code >= FIELD_TITLE && code <= FIELD_LOG_ID                 ? &kLayoutFields[code - FIELD_TITLE]
         : code >= FIELD_GROUP_FLAG && code <= FIELD_GROUP_TITLE ? &kLayoutFields[code - FIELD_GROUP_FLAG + 12]
                                                                   : nullptr;
}

/* Every row where LayoutFieldOf looks for it, with its suffix's length. */
constexpr bool LayoutFieldsConsistent() {
  for (const LayoutField &row : kLayoutFields) {
    if (LayoutFieldOf(row.code) != &row) return false;
    if (row.suffixLength != (row.suffix != nullptr ? LayoutLength(row.suffix) : 0)) return false;
  }
  return true;
}
static_assert(LayoutFieldsConsistent(), "kLayoutFields: a row out of its place or a wrong suffix length");

/* The key suffix of a field, null for LogID and codes not assigned. */
constexpr const char *ItemFieldSuffix(int field) {
  return LayoutFieldOf(field) != nullptr ? LayoutFieldOf(field)->suffix : nullptr;
}
/* Whether the field's value is a text: false for the numbers and for codes
 * not assigned. */
constexpr bool IsTextField(int field) {
  return LayoutFieldOf(field) != nullptr && LayoutFieldOf(field)->value == FIELD_TEXT;
}

/* The order in which a backup writes the keys of an entry (each only when
 * the item store has a value for it). */
inline constexpr int kItemKeyOrder[] = {FIELD_TITLE, FIELD_ICON,  FIELD_ICON_INDEX, FIELD_FILE1, FIELD_PATH1, FIELD_PARAM1,
                                        FIELD_FILE2, FIELD_PATH2, FIELD_PARAM2,     FIELD_FLAG,  FIELD_HOT_KEY};
inline constexpr int kGroupKeyOrder[] = {FIELD_GROUP_TITLE, FIELD_GROUP_FLAG, FIELD_GROUP_HOT_KEY};

/* The numbers of a key, of at least these many digits: "%02d" of the group,
 * "%02d_%03d" of the group and the item. */
enum { KEY_GROUP_DIGITS = 2, KEY_ITEM_DIGITS = 3 };

/* The group number of a key, of the number's low 16 bits; the end of what it
 * wrote (no NUL). */
inline char *PutKeyGroup(char *p, int group) { return PutDecimal(p, (uint32_t)group & 0xFFFFu, KEY_GROUP_DIGITS); }
/* The group and item numbers of an item's key ("03_012"), of the numbers' low
 * 16 bits, whatever the item; the end of what it wrote (no NUL). */
inline char *PutKeyItem(char *p, int group, int item) {
  p = PutKeyGroup(p, group);
  *p++ = '_';
  return PutDecimal(p, (uint32_t)item & 0xFFFFu, KEY_ITEM_DIGITS);
}
/* The numbers of the key of (group, item) into out: a group's ("03") for
 * item 0xFFFF, an item's ("03_012") for any other. Terminated; returns its
 * length (at most 11). */
inline size_t FormatItemPrefix(char *out, int group, int item) {
  char *end = ((unsigned)item & 0xFFFFu) == GROUP_ITEM ? PutKeyGroup(out, group) : PutKeyItem(out, group, item);
  *end = '\0';
  return (size_t)(end - out);
}
/* The "BtnInfo" key of (group, item, field) into out (at least 32 bytes):
 * the numbers, then the field's suffix (none for LogID or a code not
 * assigned). The longest key, "65535_65534GroupHotKey", fits. */
inline void FormatItemKey(char *out, int group, int item, int field) {
  char *p = out + FormatItemPrefix(out, group, item);
  for (const char *s = ItemFieldSuffix(field); s != nullptr && *s != '\0';) *p++ = *s++;
  *p = '\0';
}

/* The sections of a backup file, in the order written, and the header's
 * keys: the title, and the data versions of the buttons and of the settings
 * (each only when the file holds them). */
inline constexpr char kLayoutHeaderSection[] = "KBKFileHeader";
inline constexpr char kLayoutOptionSection[] = "Option";
inline constexpr char kLayoutButtonSection[] = "BtnInfo";
inline constexpr char kLayoutCommentKey[] = "Comment";
inline constexpr char kLayoutButtonVersionKey[] = "BtnInfoVer";
inline constexpr char kLayoutOptionVersionKey[] = "OpDataVer";
enum { LAYOUT_HEADER_SECTION_LENGTH = sizeof kLayoutHeaderSection - 1 };

/* A legacy binary backup file begins with these bytes and a NUL. */
inline constexpr char kLayoutBinaryMagic[] = "KavelLauncher BackupFile";
enum { LAYOUT_BINARY_MAGIC_LENGTH = sizeof kLayoutBinaryMagic - 1 };

/* The legacy keyed layout's names: its header's button and hot-key data
 * versions (a "BtnInfoVer" of 0 with an "ApDataVer" above 0 marks the
 * layout), its button and hot-key sections, and the launcher's own hot key,
 * which the current layout keeps under the same name among the settings. */
inline constexpr char kLayoutKeyedButtonVersionKey[] = "ApDataVer";
inline constexpr char kLayoutKeyedHotKeyVersionKey[] = "HotKeyDataVer";
inline constexpr char kLayoutKeyedButtonSection[] = "AP";
inline constexpr char kLayoutKeyedHotKeySection[] = "HotKey";
inline constexpr char kLayoutLauncherHotKey[] = "AcHotKey";

/* "OpDataVer": the option data version that every backup of the settings
 * writes, whatever the launcher's. */
enum { LAYOUT_OPTION_DATA_VERSION = 20 };
/* A data version's compatibility level: the version taken as an unsigned
 * number, divided by 10 (so a written -1 counts as a very large version). Of
 * the launcher's own versions only the low 16 bits count. */
constexpr uint32_t DataLevel(uint32_t version) { return version / 10u; }

/* The launcher's settings that every backup of them holds, and the value the
 * restore sets for one that a file lacks. */
struct LayoutSetting {
  const char *name;
  int32_t restoreDefault;
};
inline constexpr LayoutSetting kLayoutSettings[] = {
    {"ActStyle", 1536}, {"SGroup", 0}, {"MaxGroup", 10}, {"TipTextTime", 0}};
/* The screen-size options, in the order written: each only when it is not 0,
 * and a 0 (or a missing key) leaves the launcher's option as it is. */
inline constexpr const char *kLayoutScreenSizes[] = {"320,240",  "400,300",   "512,384",   "640,480",
                                                     "800,600",  "1024,768",  "1056,400",  "1152,864",
                                                     "1280,1024", "1600,1200", "2048,1536"};
/* The setting of the tips' times, and the one that a keyed file's conversion
 * writes when the file has none: that launcher's tip times, 3000 and 500,
 * in the two halves. */
inline constexpr const char *kLayoutTipTextTimeKey = kLayoutSettings[3].name;
inline constexpr int32_t kLayoutKeyedTipTextTime = 3000 << 16 | 500;
static_assert(kLayoutKeyedTipTextTime == 196608500, "the keyed tip times");
enum {
  LAYOUT_SETTING_COUNT = sizeof kLayoutSettings / sizeof *kLayoutSettings,
  LAYOUT_SCREEN_SIZE_COUNT = sizeof kLayoutScreenSizes / sizeof *kLayoutScreenSizes
};
#endif
