// kbk show: a backup file's contents, as text or as JSON.
#include "cli/commands/view_text.h"
#include "cli/json/json.h"
#include "cli/model.h"

#include "engine/engine.h"
#include "layout/layout.h"

#include <stdio.h>
#include <string.h>

namespace {

// Prints one backup file's contents as text or as JSON. CmdShow has ReadForCommand fill a
// BackupView and stops with its exit code if that fails; the view then goes to BackupJson with the
// raw bytes, or to ShowText. ShowText writes the path line first, then gathers the rest in one
// string: format, title, versions, settings, groups with their buttons, ignored keys. GroupsOf
// arranges the entries for it as pointers into the view, so the view has to outlive the groups.
std::string Count(size_t n, int one, int many) { return MsgData(n == 1 ? one : many, std::to_string(n)); }

// A label of the table padded to `width` columns (a code page 932 byte is a
// column), in the encoding of `kind`.
std::string PadLabel(int id, size_t width, int kind) {
  // Measured on the code page 932 text even when another encoding is returned, whose byte count
  // need not match the columns. A label of 6 bytes at width 10 gets 4 spaces; one of 10 or more
  // still gets one.
  size_t columns = MsgData(id).size();
  std::string text = KbkText(kind, id, {});
  return columns >= width ? text + " " : text + std::string(width - columns, ' ');
}

std::string FormatName(int format) {
  switch (format) {
    case VIEW_LEGACY_BINARY: return MsgData(KM_SHOW_FORMAT_BINARY);
    case VIEW_LEGACY_KEYED: return MsgData(KM_SHOW_FORMAT_KEYED);
    default: return MsgData(KM_SHOW_FORMAT_CURRENT);
  }
}

// Groups in order, each with its own entry (if any) and its buttons.
struct GroupView {
  int group;
  // Stays null when the file has buttons for the group but no entry of the group's own.
  const EntryFields *own = nullptr;
  std::vector<std::pair<EntryKey, const EntryFields *>> buttons;
};

std::vector<GroupView> GroupsOf(const BackupView &view) {
  std::vector<GroupView> groups;
  for (const auto &entry : view.entries) {
    // Only the last group is compared, so this relies on a group's entries lying next to each
    // other in the view; scattered ones would open the same group twice.
    if (groups.empty() || groups.back().group != entry.first.group) {
      groups.emplace_back();
      groups.back().group = entry.first.group;
    }
    if (entry.first.IsGroup())
      groups.back().own = &entry.second;
    else
      groups.back().buttons.emplace_back(entry.first, &entry.second);
  }
  return groups;
}

// ---- show, as text ----

// The lines of an entry's fields below its title, by kShownFields: a line for
// each label of the entry's level, its parts in order, then the fields that
// the rows leave out, by their key suffixes.
std::string FieldLines(int level, const EntryFields &fields, const char *indent) {
  std::string text;
  const size_t rows = sizeof kShownFields / sizeof *kShownFields;
  // No step in the loop header: the body moves i on, by one past a row that doesn't apply, or to j
  // past a whole run.
  for (size_t i = 0; i < rows;) {
    const ShownField &row = kShownFields[i];
    if (row.level != level || row.line == nullptr) {
      ++i;
      continue;
    }
    std::string line;
    size_t j = i;
    // Takes in the neighbouring rows with the same level and line label, so their parts share one
    // output line. Row i itself matches, so j ends at least one further and the outer loop moves
    // on.
    for (; j < rows && kShownFields[j].level == level && kShownFields[j].line != nullptr &&
           strcmp(kShownFields[j].line, row.line) == 0;
         ++j) {
      const std::string *value = FieldOf(fields, kShownFields[j].field);
      if (value == nullptr) continue;
      if (!line.empty()) line += "  ";
      line += ShownRowText(kShownFields[j].part) + ShowValue(kShownFields[j].field, *value);
    }
    // When the entry has none of the run's fields, the line is left out, label included.
    if (!line.empty()) text += indent + Pad(ShownRowText(row.line), 11) + line + "\n";
    i = j;
  }
  for (const auto &field : fields)
    if (!IsShownField(level, field.first))
      text += indent + Pad(FieldName(field.first), 11) + ShowValue(field.first, field.second) + "\n";
  return text;
}

std::string ButtonText(const EntryKey &key, const EntryFields &fields) {
  char number[16];
  snprintf(number, sizeof number, "%03d", key.item);
  return MsgData(KM_SHOW_BUTTON, number, TitleOf(key, fields)) + FieldLines(LEVEL_ITEM, fields, "      ");
}

void ShowText(KbkIo *io, const std::string &path, const BackupView &view) {
  // Written on its own because the path goes out as TEXT_NATIVE, while the labels below are built
  // as TEXT_DATA.
  Out(io, PadLabel(KM_SHOW_FILE, 10, TEXT_NATIVE) + path + "\n", TEXT_NATIVE);
  std::string text;
  text += PadLabel(KM_SHOW_FORMAT, 10, TEXT_DATA) + FormatName(view.format) + "\n";
  text += PadLabel(KM_SHOW_TITLE, 10, TEXT_DATA) + (view.hasTitle ? "\"" + view.title + "\"" : MsgData(KM_NONE)) + "\n";
  text += PadLabel(KM_SHOW_BUTTONS, 10, TEXT_DATA) + VersionText(view.hasButtonVersion, view.buttonVersion) + "\n";
  text += PadLabel(KM_SHOW_SETTINGS, 10, TEXT_DATA) + VersionText(view.hasOptionVersion, view.optionVersion) + "\n";
  if (HoldsSettings(view)) {
    text += MsgData(KM_SHOW_SETTINGS_HEAD, Num((long long)view.options.size()));
    for (const auto &option : view.options) text += "  " + Pad(option.first, 13) + Num(ReadInt(option.second)) + "\n";
  }
  std::vector<GroupView> groups = GroupsOf(view);
  size_t buttons = 0;
  // Totalled beforehand, as the heading with the count comes before the groups.
  for (const GroupView &g : groups) buttons += g.buttons.size();
  // A button version without entries still gets the heading, with zero counts.
  if (view.hasButtonVersion || !view.entries.empty()) {
    text += MsgData(KM_SHOW_GROUPS_HEAD, Count(groups.size(), KM_SHOW_GROUPS_ONE, KM_SHOW_GROUPS),
                    Count(buttons, KM_SHOW_BUTTONS_ONE, KM_SHOW_BUTTONS_MANY));
    for (const GroupView &g : groups) {
      // Item 0xFFFF makes the key stand for the group itself, so it can be named even without an
      // entry.
      EntryKey key{g.group, 0xFFFF};
      if (g.own == nullptr) {
        text += MsgData(KM_SHOW_GROUP_NO_ENTRY, EntryNumber(key));
      } else {
        text += MsgData(KM_SHOW_GROUP, EntryNumber(key), TitleOf(key, *g.own)) + FieldLines(LEVEL_GROUP, *g.own, "    ");
      }
      for (const auto &button : g.buttons) text += ButtonText(button.first, *button.second);
    }
  }
  if (!view.ignoredKeys.empty()) {
    text += MsgData(KM_SHOW_IGNORED_HEAD, Num((long long)view.ignoredKeys.size()));
    for (const std::string &key : view.ignoredKeys) text += "  " + key + "\n";
  }
  Out(io, text);
}

}  // namespace

int CmdShow(KbkIo *io, const KbkArgs &args) {
  const std::string &path = args.positional[0];
  BackupView view;
  std::string bytes;
  bool json = args.Has("json");
  // The raw bytes are asked for only when the JSON needs them.
  int rc = ReadForCommand(io, path, &view, json ? &bytes : nullptr);
  if (rc != KBK_EXIT_OK) return rc;
  if (json)
    Out(io, BackupJson(path, view, bytes) + "\n", TEXT_JSON);
  else
    ShowText(io, path, view);
  return KBK_EXIT_OK;
}
