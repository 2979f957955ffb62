/* What a backup file holds, read into plain records for `show` and `diff`,
 * and the launcher's current data in the same records.
 *
 * A legacy file is read through its conversion into a temporary file; the
 * user's file is never written. Values stay as the file spells them; Normal
 * gives the value the restore would store, for comparing. */
#pragma once
#include "layout/layout.h"

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

enum { VIEW_CURRENT = 0, VIEW_LEGACY_BINARY = 1, VIEW_LEGACY_KEYED = 2 };

/* (group, item), both the low 16 bits; item 0xFFFF is the group itself.
 * Ordered by group, then the group before its items, then by item. */
struct EntryKey {
  int group;
  int item;
  bool operator<(const EntryKey &o) const {
    if (group != o.group) return group < o.group;
    int a = item == 0xFFFF ? -1 : item, b = o.item == 0xFFFF ? -1 : o.item;
    return a < b;
  }
  bool IsGroup() const { return item == 0xFFFF; }
};

typedef std::map<int, std::string> EntryFields; /* ItemField code -> value text */

struct BackupView {
  int format = VIEW_CURRENT;
  bool hasTitle = false;
  std::string title; /* code page 932 */
  bool hasButtonVersion = false;
  uint32_t buttonVersion = 0;
  bool hasOptionVersion = false;
  uint32_t optionVersion = 0;
  /* The "Option" section's keys in file order (the first of a name). */
  std::vector<std::pair<std::string, std::string>> options;
  /* The "BtnInfo" section: a later key of the same field replaces an
   * earlier one, as it does in the restore. */
  std::map<EntryKey, EntryFields> entries;
  std::vector<std::string> ignoredKeys; /* BtnInfo keys outside the layout */
};

struct KbkIo;
/* A KBK_EXIT_ code: OK, NO_FILE, UNREADABLE, NOT_BACKUP, CONVERT_FAILED.
 * bytes (may be null) receives the current-layout file the view was read
 * from: the file itself, or a legacy file's conversion. A legacy file's
 * conversion takes the launcher's data version: with bindFor, the launcher
 * is readied first (NeedLauncher), and KBK_EXIT_NO_LAUNCHER comes back, the
 * user told, when it cannot be; without it the caller has readied it. `kind`:
 * the file's BACKUP_FILE_ kind when the caller has just classified it, so
 * that a current-layout file is opened once. */
int ReadBackupView(const char *path, BackupView *view, std::string *bytes = nullptr, KbkIo *bindFor = nullptr,
                   int kind = -1);
/* The launcher's data now, read from the item store and the options as
 * a backup of both parts would hold them. KBK_EXIT_OK, or
 * KBK_EXIT_UNREADABLE when the launcher gives no item set. */
int ReadLauncherView(BackupView *view);

/* The file's integer conversion: leading white space, a sign, digits up to
 * the first other byte, no digits 0; taken modulo 2^32. */
int32_t ReadInt(const std::string &text);
/* A value as the restore stores it: numbers of the 2-byte fields as their
 * low 16 bits, flags as signed 32 bits, texts unchanged. */
std::string Normal(int field, const std::string &value);

/* The fields that `kbk show` names, of buttons (LEVEL_ITEM) and of groups
 * (LEVEL_GROUP), in the order it shows them: its text and its JSON are both
 * made from this table, and `kbk import` reads that JSON back by it. The
 * fields of an entry that the rows of its level leave out are shown after
 * them by their key suffixes, as its other fields. */
struct ShownField {
  int field;
  int level;
  /* text: the line that shows it ("Icon", "Command 1" ...); null for the
   * title, which stands beside the entry's number */
  const char *line;
  const char *part;   /* text: what comes before its value on that line ("file ", "index "), or "" */
  const char *object; /* JSON: the object member that holds it ("command1"); null: the entry itself */
  const char *member; /* JSON: its name ("title", "file"); "hotKey" has "hotKeyText" beside it */
};
extern const ShownField kShownFields[14];
/* Whether a row of that level names the field. */
bool IsShownField(int level, int field);
/* The field of a level that is its title (FIELD_TITLE, FIELD_GROUP_TITLE). */
int TitleField(int level);
/* Whether the row's member is a hot key ("hotKey", with "hotKeyText"). */
bool IsHotKeyRow(const ShownField &row);
/* The entry's number as its keys begin: "03" for a group, "03_012" for a
 * button. */
std::string EntryNumber(const EntryKey &key);
/* Whether the field holds a path: a button's icon, command files and working
 * folders. */
bool IsPathField(int field);

/* A Windows hot-key code as keys, e.g. "Ctrl+Alt+F5"; "none" for 0. */
std::string HotKeyText(unsigned code);
/* A field's value for people: quoted text, hot keys as keys, flags in hex. */
std::string ShowValue(int field, const std::string &value);
/* The field's name ("Title" ...), or "Field <code>". */
std::string FieldName(int field);

/* The value of an option in the view, or fallback when absent. */
int32_t OptionValue(const BackupView &view, const char *name, int32_t fallback, bool *present);
