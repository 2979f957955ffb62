// The buttons' paths moved from one folder to another in a file's lines,
// every other byte of the file kept (cli/edit/relocate.h).
#include "cli/edit/relocate.h"

#include "cli/terminal/lang.h"
#include "engine/engine.h"
#include "os/os.h"
#include "regfile/regfile.h"
#include "text/text.h"

#include <stdint.h>
#include <stdio.h>

#include <map>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether the text's last character (not merely its last byte) is a separator.
bool EndsWithSeparator(const std::string &text) {
  bool last = false;
  for (size_t i = 0; i < text.size();) {
    size_t width = IsCp932LeadByte((unsigned char)text[i]) && i + 1 < text.size() ? 2 : 1;
    last = width == 1 && IsSeparator(text[i]);
    i += width;
  }
  return last;
}

// Drops separators that end the text, character by character.
std::string WithoutTrailingSeparators(std::string text) {
  while (EndsWithSeparator(text)) text.pop_back();
  return text;
}

// ASCII letters without their case, and "/" as "\".
char Fold(char c) { return c == '/' ? '\\' : FoldAscii(c); }

// The length of value's start that `from` matches up to a path boundary, or
// SIZE_MAX. Both are walked character by character, in step.
size_t MatchFolder(const std::string &value, const std::string &from) {
  size_t i = 0;
  while (i < from.size()) {
    size_t width = IsCp932LeadByte((unsigned char)from[i]) && i + 1 < from.size() ? 2 : 1;
    if (i + width > value.size()) return SIZE_MAX;
    if (width == 2 ? value.compare(i, 2, from, i, 2) != 0 : Fold(value[i]) != Fold(from[i])) return SIZE_MAX;
    i += width;
  }
  return i == value.size() || IsSeparator(value[i]) ? i : SIZE_MAX;
}

// The value with the rule's folder moved, or false when it does not match.
bool Relocate(const std::string &value, const RelocateRule &rule, std::string *out) {
  size_t n = MatchFolder(value, rule.from);
  if (n == SIZE_MAX) return false;
  std::string rest = value.substr(n);
  if (!rest.empty() && EndsWithSeparator(rule.to)) rest.erase(0, 1);
  *out = rule.to + rest;
  return true;
}

std::string EntryLabel(const EntryKey &entry, const std::map<EntryKey, std::string> &titles) {
  auto title = titles.find(entry);
  return MsgData(entry.IsGroup() ? KM_LABEL_GROUP : KM_LABEL_BUTTON, EntryNumber(entry),
                 title != titles.end() ? " \"" + title->second + "\"" : "");
}

}  // namespace

bool MakeRelocateRule(const std::string &from, const std::string &to, RelocateRule *rule, std::string *error) {
  std::string oldFolder, newFolder;
  if (!NativeToCp932(from, &oldFolder) || !NativeToCp932(to, &newFolder)) {
    *error = Msg(KM_RELOCATE_CHARS);
    return false;
  }
  rule->from = WithoutTrailingSeparators(oldFolder);
  rule->to = newFolder;
  if (rule->from.empty()) {
    *error = Msg(KM_RELOCATE_NO_OLD, from);
    return false;
  }
  if (rule->to.empty()) {
    *error = Msg(KM_RELOCATE_NO_NEW);
    return false;
  }
  return true;
}

std::vector<RelocateChange> FindRelocations(const std::vector<LineInfo> &info, const std::vector<RelocateRule> &rules,
                                            size_t *matched) {
  std::vector<RelocateChange> changes;
  size_t matches = 0;
  std::map<EntryKey, std::string> titles;  // the last title wins, as in the restore
  for (size_t i = 0; i < info.size(); ++i) {
    const LineInfo &li = info[i];
    int field = 0, group = 0, item = 0;
    if (li.kind != LINE_KEY || !SameStoreName(li.section, kLayoutButtonSection) || !ParseItemKey(li.key.c_str(), &field, &group, &item))
      continue;
    EntryKey entry{group & 0xFFFF, item & 0xFFFF};
    if (field == (entry.IsGroup() ? FIELD_GROUP_TITLE : FIELD_TITLE)) titles[entry] = li.value;
    if (!IsPathField(field)) continue;
    for (const RelocateRule &rule : rules) {
      std::string after;
      if (!Relocate(li.value, rule, &after)) continue;
      ++matches;
      if (after != li.value) changes.push_back(RelocateChange{i, entry, field, std::string(), li.value, after});
      break;
    }
  }
  for (RelocateChange &change : changes) change.label = EntryLabel(change.entry, titles);
  if (matched != nullptr) *matched = matches;
  return changes;
}

std::string ApplyRelocations(const std::vector<FileLine> &lines, const std::vector<LineInfo> &info,
                             const std::vector<RelocateChange> &changes) {
  LineEdits edits(lines);
  for (const RelocateChange &change : changes) edits.SetValue(change.line, info[change.line], change.after);
  return edits.Result();
}

std::string RelocateLine(const RelocateChange &change) {
  return change.label + "  " + ShownFieldName(change.field) + ": \"" + change.before + "\" -> \"" + change.after + "\"";
}
