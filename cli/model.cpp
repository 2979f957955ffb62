// What kbk makes of a backup file's view: values as the restore stores them
// and as people read them, the fields that kbk show names.
#include "cli/model.h"

#include "cli/edit/lines.h"
#include "cli/terminal/lang.h"
#include "layout/layout.h"
#include "text/text.h"

#include <stdio.h>
#include <string.h>


// The cast wraps values beyond the signed range: "4294967295" becomes -1.
int32_t ReadInt(const std::string &text) { return (int32_t)ParseDecimal(text.c_str()); }

// Gives equal strings for values that the restore stores alike: an icon index of "-1" becomes
// "65535", a flag of "007" becomes "7". Other fields are compared byte for byte, so case and
// spaces count.
std::string Normal(int field, const std::string &value) {
  switch (field) {
    case FIELD_ICON_INDEX:
    case FIELD_HOT_KEY:
    case FIELD_GROUP_HOT_KEY:
      return std::to_string((unsigned)(uint16_t)ReadInt(value));
    case FIELD_FLAG:
    case FIELD_GROUP_FLAG:
      return std::to_string(ReadInt(value));
    default:
      return value;
  }
}

namespace {

// Digits and letters have their own character as code, and the number pad and function keys are
// computed from the start of their range: 0x65 gives "Num 5", 0x74 gives "F5". The table serves
// the rest, and a code found nowhere is written in hex, so a name always comes back.
std::string KeyName(unsigned vk) {
  struct Name {
    unsigned vk;
    const char *name;
  };
  static const Name kNames[] = {
      {0x03, "Break"},     {0x08, "Backspace"},  {0x09, "Tab"},       {0x0C, "Clear"},      {0x0D, "Enter"},
      {0x13, "Pause"},     {0x14, "CapsLock"},   {0x15, "Kana"},      {0x19, "Kanji"},      {0x1B, "Esc"},
      {0x1C, "Convert"},   {0x1D, "NonConvert"}, {0x20, "Space"},     {0x21, "PageUp"},     {0x22, "PageDown"},
      {0x23, "End"},       {0x24, "Home"},       {0x25, "Left"},      {0x26, "Up"},         {0x27, "Right"},
      {0x28, "Down"},      {0x2C, "PrintScreen"}, {0x2D, "Insert"},   {0x2E, "Delete"},     {0x2F, "Help"},
      {0x5B, "LWin"},      {0x5C, "RWin"},       {0x5D, "Apps"},      {0x6A, "Num *"},      {0x6B, "Num +"},
      {0x6C, "Num Enter"}, {0x6D, "Num -"},      {0x6E, "Num ."},     {0x6F, "Num /"},      {0x90, "NumLock"},
      {0x91, "ScrollLock"}, {0xBA, ";"},         {0xBB, "="},         {0xBC, ","},          {0xBD, "-"},
      {0xBE, "."},         {0xBF, "/"},          {0xC0, "`"},         {0xDB, "["},          {0xDC, "\\"},
      {0xDD, "]"},         {0xDE, "'"},          {0xE2, "OEM102"},
  };
  char text[16];
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    snprintf(text, sizeof text, "%c", (char)vk);
    return text;
  }
  if (vk >= 0x60 && vk <= 0x69) {
    snprintf(text, sizeof text, "Num %u", vk - 0x60);
    return text;
  }
  if (vk >= 0x70 && vk <= 0x87) {
    snprintf(text, sizeof text, "F%u", vk - 0x70 + 1);
    return text;
  }
  for (const Name &n : kNames)
    if (n.vk == vk) return n.name;
  snprintf(text, sizeof text, "Key 0x%02X", vk);
  return text;
}

}  // namespace

std::string HotKeyText(unsigned code, bool forPeople) {
  // The key names stay as the keyboard labels them, in either language.
  auto word = [forPeople](int id, const char *english, const std::string &value = "") {
    if (forPeople) return MsgData(id, value);
    std::string text = english;
    // The English texts do not pass through the message table, so their "%1" is filled in here; a
    // text without it is returned as it is.
    size_t at = text.find("%1");
    return at == std::string::npos ? text : text.replace(at, 2, value);
  };
  // Only the low 16 bits are a hot key; whatever stands above them must not keep a code from
  // counting as none.
  code &= 0xFFFF;
  if (code == 0) return word(KM_HOTKEY_NONE, "none");
  // The low byte is the key, the high byte the modifiers. 0x0674 splits into key 0x74 and
  // modifiers 6 (2 for Ctrl, 4 for Alt) and reads "Ctrl+Alt+F5".
  unsigned vk = code & 0xFF, mods = code >> 8;
  std::string text;
  if (mods & 2) text += "Ctrl+";
  if (mods & 1) text += "Shift+";
  if (mods & 4) text += "Alt+";
  // Modifiers can be set without a key: 0x0200 is not 0, so it gets here and reads "Ctrl+(no
  // key)".
  text += vk == 0 ? word(KM_HOTKEY_NO_KEY, "(no key)") : KeyName(vk);
  if (mods & 8) text += word(KM_HOTKEY_EXTENDED, " (extended)");
  // The upper four modifier bits have no name and are kept as a number, so that two codes
  // differing only there do not read the same: 0x1041 gives "A (flags 0x10)".
  if (mods & 0xF0) {
    char flags[8];
    snprintf(flags, sizeof flags, "0x%02X", mods & 0xF0);
    text += word(KM_HOTKEY_FLAGS, " (flags %1)", flags);
  }
  return text;
}

// The raw code stands beside the keys, so 1652 reads "Ctrl+Alt+F5 (0x0674)", and a flag of "-1"
// reads 0xFFFFFFFF. Texts are quoted as they are, with quotes inside them left alone.
std::string ShowValue(int field, const std::string &value) {
  char text[32];
  switch (field) {
    case FIELD_HOT_KEY:
    case FIELD_GROUP_HOT_KEY: {
      unsigned code = (uint16_t)ReadInt(value);
      snprintf(text, sizeof text, " (0x%04X)", code);
      return HotKeyText(code, true) + text;
    }
    case FIELD_FLAG:
    case FIELD_GROUP_FLAG:
      snprintf(text, sizeof text, "0x%08X", (unsigned)ReadInt(value));
      return text;
    case FIELD_ICON_INDEX:
      return std::to_string((unsigned)(uint16_t)ReadInt(value));
    default:
      return "\"" + value + "\"";
  }
}

// The order carries meaning: FieldLines joins only neighbouring rows with the same line. The row
// with a null line is its level's title. Each line and part text needs its match in ShownRowText,
// or it is shown in English.
const ShownField kShownFields[14] = {
    {FIELD_TITLE, LEVEL_ITEM, nullptr, "", nullptr, "title"},
    {FIELD_ICON, LEVEL_ITEM, "Icon", "", nullptr, "icon"},
    {FIELD_ICON_INDEX, LEVEL_ITEM, "Icon", "index ", nullptr, "iconIndex"},
    {FIELD_FILE1, LEVEL_ITEM, "Command 1", "file ", "command1", "file"},
    {FIELD_PATH1, LEVEL_ITEM, "Command 1", "path ", "command1", "path"},
    {FIELD_PARAM1, LEVEL_ITEM, "Command 1", "parameters ", "command1", "parameters"},
    {FIELD_FILE2, LEVEL_ITEM, "Command 2", "file ", "command2", "file"},
    {FIELD_PATH2, LEVEL_ITEM, "Command 2", "path ", "command2", "path"},
    {FIELD_PARAM2, LEVEL_ITEM, "Command 2", "parameters ", "command2", "parameters"},
    {FIELD_FLAG, LEVEL_ITEM, "Flags", "", nullptr, "flags"},
    {FIELD_HOT_KEY, LEVEL_ITEM, "Hot key", "", nullptr, "hotKey"},
    {FIELD_GROUP_TITLE, LEVEL_GROUP, nullptr, "", nullptr, "title"},
    {FIELD_GROUP_FLAG, LEVEL_GROUP, "Flags", "", nullptr, "flags"},
    {FIELD_GROUP_HOT_KEY, LEVEL_GROUP, "Hot key", "", nullptr, "hotKey"},
};

// The title row counts as well, although FieldLines prints no line for it.
bool IsShownField(int level, int field) {
  for (const ShownField &row : kShownFields)
    if (row.level == level && row.field == field) return true;
  return false;
}

// Finds the title by its null line, so a level must have just one such row; a level without any
// gives 0.
int TitleField(int level) {
  for (const ShownField &row : kShownFields)
    if (row.level == level && row.line == nullptr) return row.field;
  return 0;
}

bool IsHotKeyRow(const ShownField &row) { return strcmp(row.member, "hotKey") == 0; }

std::string EntryNumber(const EntryKey &key) {
  char text[16];
  FormatItemPrefix(text, key.group, key.item);
  return text;
}

bool IsPathField(int field) {
  return field == FIELD_ICON || field == FIELD_FILE1 || field == FIELD_PATH1 || field == FIELD_FILE2 ||
         field == FIELD_PATH2;
}

// A code without a suffix still gets a name, such as "Field 99", so that unknown fields can be
// listed.
std::string FieldName(int field) {
  const char *suffix = ItemFieldSuffix(field);
  return suffix != nullptr ? suffix : "Field " + std::to_string(field);
}

// The match is exact, including the space at the end: "index " is found, "index" would not be. A
// text that is not in the table comes back unchanged, which is also how an empty part stays empty.
std::string ShownRowText(const char *english) {
  static const struct {
    const char *english;
    int id;
  } kRows[] = {{"Icon", KM_ROW_ICON},       {"Command 1", KM_ROW_COMMAND1}, {"Command 2", KM_ROW_COMMAND2},
               {"Flags", KM_ROW_FLAGS},     {"Hot key", KM_ROW_HOT_KEY},    {"index ", KM_PART_INDEX},
               {"file ", KM_PART_FILE},     {"path ", KM_PART_PATH},        {"parameters ", KM_PART_PARAMETERS}};
  for (const auto &row : kRows)
    if (strcmp(row.english, english) == 0) return MsgData(row.id);
  return english;
}

// Looks by field code alone, without a level, and takes the first row that has it. For the row
// with "Command 1" and "path " the part loses its trailing space and the English name is "Command
// 1 path"; a row with an empty part gives its line only.
std::string ShownFieldName(int field) {
  for (const ShownField &row : kShownFields) {
    if (row.field != field) continue;
    if (row.line == nullptr) return MsgData(KM_DIFF_TITLE);
    std::string part = ShownRowText(row.part);
    while (!part.empty() && part.back() == ' ') part.pop_back();  // the parts end in their gap
    return ShownRowText(row.line) + (part.empty() ? "" : " " + part);
  }
  return FieldName(field);
}

// The first option whose name matches wins if there are several. `present` may be null; otherwise
// it is set in both outcomes, which lets a caller tell a stored value from an equal fallback.
int32_t OptionValue(const BackupView &view, const char *name, int32_t fallback, bool *present) {
  for (const auto &option : view.options)
    if (SameStoreName(option.first, name)) {
      if (present != nullptr) *present = true;
      return ReadInt(option.second);
    }
  if (present != nullptr) *present = false;
  return fallback;
}
