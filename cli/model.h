/* What kbk makes of a backup file's view (engine/backup_view.h, which reads
 * the file and the launcher's data into the records): Normal gives the
 * value the restore would store, for comparing; the fields `kbk show` names
 * and how people read their values. */
#pragma once
#include "engine/backup_view.h"
#include "layout/layout.h"

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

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

/* A Windows hot-key code as keys, e.g. "Ctrl+Alt+F5"; "none" for 0. The
 * words (none, no key, extended, flags) are English, as the JSON reads them
 * back, or with forPeople in the user's language (code page 932). */
std::string HotKeyText(unsigned code, bool forPeople = false);
/* A field's value for people: quoted text, hot keys as keys, flags in hex. */
std::string ShowValue(int field, const std::string &value);
/* The field's name ("Title" ...), or "Field <code>". */
std::string FieldName(int field);
/* A row's or part's text of kShownFields ("Icon", "file ") in the user's
 * language (code page 932). */
std::string ShownRowText(const char *english);
/* The field's name as kbk show labels it, in the user's language (code page
 * 932): its row and part ("Command 1 path"), "Title" for a title; a field
 * that no row shows by its key suffix, as show lists it. */
std::string ShownFieldName(int field);

/* The value of an option in the view, or fallback when absent. */
int32_t OptionValue(const BackupView &view, const char *name, int32_t fallback, bool *present);
