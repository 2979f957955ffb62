/* Moving the buttons' paths: every command file, working folder and icon
 * path of the button section that begins with an old folder is made to begin
 * with a new one, and nothing else of the file changes.
 *
 * The old folder matches at the start of a value without regard to the case
 * of ASCII letters, double-byte characters byte for byte (so the second byte
 * 0x5C of a character such as "ソ" is never taken for "\"), and only at a
 * path boundary: the match ends the value or is followed by "\" or "/". */
#pragma once
#include "cli/edit/lines.h"
#include "cli/model.h"

#include <string>
#include <vector>

/* The longest path a button's field can take: Windows opens no longer one. */
enum { RELOCATE_PATH_MAX = 259 };

struct RelocateRule {
  std::string from; /* code page 932, without a trailing "\" or "/" */
  std::string to;   /* code page 932, as given */
};
/* The rule from the command line's native text; false with a message. */
bool MakeRelocateRule(const std::string &from, const std::string &to, RelocateRule *rule, std::string *error);

struct RelocateChange {
  size_t line;
  EntryKey entry;
  int field;
  std::string label; /* "button 00_001 "title"", code page 932 */
  std::string before, after;
};
/* The changes the rules make (the first rule that matches a value wins), in
 * file order. matched (may be null) receives the number of paths that a
 * rule matched, also those it leaves as they were (a folder moved onto
 * itself). */
std::vector<RelocateChange> FindRelocations(const std::vector<LineInfo> &info, const std::vector<RelocateRule> &rules,
                                            size_t *matched = nullptr);
/* The file's bytes with the changes made. */
std::string ApplyRelocations(const std::vector<FileLine> &lines, const std::vector<LineInfo> &info,
                             const std::vector<RelocateChange> &changes);
/* One line for people: label, field, before and after. */
std::string RelocateLine(const RelocateChange &change);
