// kbk show, diff and check: reading backup files, changing nothing.
#include "cli/kbk_internal.h"
#include "cli/kbk_json.h"
#include "cli/kbk_model.h"

#include "engine/engine.h"
#include "launcher/KStdLib.h"
#include "layout/layout.h"

#include <stdio.h>
#include <string.h>

#include <set>

namespace {

// ---- Small helpers ----

std::string Num(long long value) { return std::to_string(value); }

// Only exactly 1 takes the message `one`; 0 goes with `many`.
std::string Count(size_t n, int one, int many) { return MsgData(n == 1 ? one : many, std::to_string(n)); }

// A text as long as `width` or longer is not cut but still gets one space, so whatever follows
// stays apart from it: "Icon" at width 11 gets seven spaces, an 11-byte name gets one.
std::string Pad(const std::string &text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// A label of the table padded to `width` columns (a code page 932 byte is a
// column), in the encoding of `kind`.
std::string PadLabel(int id, size_t width, int kind) {
  // The columns are counted on the MsgData text and not on `text`, whose byte count can differ in
  // another encoding and would shift the values out of line.
  size_t columns = MsgData(id).size();
  std::string text = KbkText(kind, id, {});
  return columns >= width ? text + " " : text + std::string(width - columns, ' ');
}

// Null means that the entry lacks the field, which callers keep apart from a field that is present
// but empty. The pointer leads into `fields` and is good only as long as that map keeps the field.
const std::string *FieldOf(const EntryFields &fields, int field) {
  auto it = fields.find(field);
  return it == fields.end() ? nullptr : &it->second;
}

// The result brings its own leading space, so it can be appended straight after a number. An entry
// without a title field gives nothing, while one with an empty title gives a pair of quotes.
std::string TitleOf(const EntryKey &key, const EntryFields &fields) {
  const std::string *title = FieldOf(fields, TitleField(key.IsGroup() ? LEVEL_GROUP : LEVEL_ITEM));
  return title != nullptr ? " \"" + *title + "\"" : std::string();
}

std::string Label(const EntryKey &key, const EntryFields &fields) {
  return MsgData(key.IsGroup() ? KM_LABEL_GROUP : KM_LABEL_BUTTON, EntryNumber(key), TitleOf(key, fields));
}

// The number is looked at only when `present` is set; a present version is shown both raw and as
// the level that DataLevel makes of it.
std::string VersionText(bool present, uint32_t version) {
  if (!present) return MsgData(KM_VERSION_ABSENT);
  return MsgData(KM_VERSION_TEXT, Num(version), Num(DataLevel(version)));
}

// Reads FILE for a command; on failure tells why and gives the exit code.
int ReadForCommand(KbkIo *io, const std::string &path, BackupView *view, std::string *bytes = nullptr) {
  int rc = ReadBackupView(path.c_str(), view, bytes, io);
  if (rc == KBK_EXIT_OK || rc == KBK_EXIT_NO_LAUNCHER) return rc;  // the latter told already
  if (rc == KBK_EXIT_CONVERT_FAILED)
    Fail(io, Msg(KM_SHOW_NOT_CONVERTED, path));
  else
    Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(rc, path)));
  return rc;
}

// Any value besides the two legacy formats is named as the current one.
std::string FormatName(int format) {
  switch (format) {
    case VIEW_LEGACY_BINARY: return MsgData(KM_SHOW_FORMAT_BINARY);
    case VIEW_LEGACY_KEYED: return MsgData(KM_SHOW_FORMAT_KEYED);
    default: return MsgData(KM_SHOW_FORMAT_CURRENT);
  }
}

// Groups in order, each with its own entry (if any) and its buttons.
struct GroupView {
  // `own` and the button pointers lead into the BackupView's entries and own nothing, so the view
  // must outlive the GroupView and stay unchanged.
  int group;
  const EntryFields *own = nullptr;
  std::vector<std::pair<EntryKey, const EntryFields *>> buttons;
};

// Relies on the entries of one group standing together in the view's order, since only the last
// GroupView is compared. Keys 1/0, 1/5, 2/0 give two groups, with two buttons and one. The group's
// own entry may come before or after its buttons.
std::vector<GroupView> GroupsOf(const BackupView &view) {
  std::vector<GroupView> groups;
  for (const auto &entry : view.entries) {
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

// Options without a version count as settings too, and so does a version without options.
bool HoldsSettings(const BackupView &view) { return view.hasOptionVersion || !view.options.empty(); }

// ---- show, as text ----

// The lines of an entry's fields below its title, by kShownFields: a line for
// each label of the entry's level, its parts in order, then the fields that
// the rows leave out, by their key suffixes.
std::string FieldLines(int level, const EntryFields &fields, const char *indent) {
  // Makes two passes: the first follows the table and joins neighbouring rows of the same line,
  // the second picks up what no row names. The title is in neither, as TitleOf puts it beside the
  // entry's number.
  std::string text;
  const size_t rows = sizeof kShownFields / sizeof *kShownFields;
  // The loop header does not advance `i`: the body steps over one row that is not wanted, or jumps
  // past a whole run of joined rows.
  for (size_t i = 0; i < rows;) {
    const ShownField &row = kShownFields[i];
    if (row.level != level || row.line == nullptr) {
      ++i;
      continue;
    }
    std::string line;
    size_t j = i;
    // A run ends at the first row with another level or line, so the rows of a line must be
    // neighbours in kShownFields. For a button, "Command 1" takes rows 3 to 5 and `i` goes on at
    // 6.
    for (; j < rows && kShownFields[j].level == level && kShownFields[j].line != nullptr &&
           strcmp(kShownFields[j].line, row.line) == 0;
         ++j) {
      const std::string *value = FieldOf(fields, kShownFields[j].field);
      // A missing part leaves no gap, because the two spaces are added only after an earlier part.
      // If all parts are missing, `line` stays empty and the label is left out as well.
      if (value == nullptr) continue;
      if (!line.empty()) line += "  ";
      line += ShownRowText(kShownFields[j].part) + ShowValue(kShownFields[j].field, *value);
    }
    if (!line.empty()) text += indent + Pad(ShownRowText(row.line), 11) + line + "\n";
    i = j;
  }
  // IsShownField also counts the title row, although its line is null; that is what keeps the
  // title from being listed a second time here.
  for (const auto &field : fields)
    if (!IsShownField(level, field.first))
      text += indent + Pad(FieldName(field.first), 11) + ShowValue(field.first, field.second) + "\n";
  return text;
}

std::string ButtonText(const EntryKey &key, const EntryFields &fields) {
  char number[16];
  // Buttons are numbered with at least three digits, so item 7 reads "007" and the column stays
  // even up to 999.
  snprintf(number, sizeof number, "%03d", key.item);
  return MsgData(KM_SHOW_BUTTON, number, TitleOf(key, fields)) + FieldLines(LEVEL_ITEM, fields, "      ");
}

void ShowText(KbkIo *io, const std::string &path, const BackupView &view) {
  // The path goes out on its own as native text, while everything after it is gathered in `text`
  // as data text; joining the two would mix encodings in one write.
  Out(io, PadLabel(KM_SHOW_FILE, 10, TEXT_NATIVE) + path + "\n", TEXT_NATIVE);
  std::string text;
  text += PadLabel(KM_SHOW_FORMAT, 10, TEXT_DATA) + FormatName(view.format) + "\n";
  text += PadLabel(KM_SHOW_TITLE, 10, TEXT_DATA) + (view.hasTitle ? "\"" + view.title + "\"" : MsgData(KM_NONE)) + "\n";
  text += PadLabel(KM_SHOW_BUTTONS, 10, TEXT_DATA) + VersionText(view.hasButtonVersion, view.buttonVersion) + "\n";
  text += PadLabel(KM_SHOW_SETTINGS, 10, TEXT_DATA) + VersionText(view.hasOptionVersion, view.optionVersion) + "\n";
  // A settings version with no options still gets the heading, with a count of 0.
  if (HoldsSettings(view)) {
    text += MsgData(KM_SHOW_SETTINGS_HEAD, Num((long long)view.options.size()));
    // The value is shown as the integer that ReadInt makes of it, so a stored "12abc" appears as
    // 12.
    for (const auto &option : view.options) text += "  " + Pad(option.first, 13) + Num(ReadInt(option.second)) + "\n";
  }
  std::vector<GroupView> groups = GroupsOf(view);
  // The heading states the total of buttons before any group is listed, so they are added up
  // first.
  size_t buttons = 0;
  for (const GroupView &g : groups) buttons += g.buttons.size();
  // A button version alone is enough for the heading, which then reports zero groups; entries
  // without a version are listed too.
  if (view.hasButtonVersion || !view.entries.empty()) {
    text += MsgData(KM_SHOW_GROUPS_HEAD, Count(groups.size(), KM_SHOW_GROUPS_ONE, KM_SHOW_GROUPS),
                    Count(buttons, KM_SHOW_BUTTONS_ONE, KM_SHOW_BUTTONS_MANY));
    for (const GroupView &g : groups) {
      // The item 0xFFFF makes this the key of the group itself, so EntryNumber gives the group's
      // number even where the file has no entry for it.
      EntryKey key{g.group, 0xFFFF};
      // Buttons can be there without their group's entry; the group still gets a line, so that
      // they do not appear under the group before.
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

// ---- diff ----

struct DiffLines {
  std::string text;  // code page 932
  // Counted apart from the text, because notes such as skipped settings add text without being a
  // change. CmdDiff's exit code depends on this count alone.
  int changes = 0;
};

// Walks the union of both key sets in key order. Every key comes from at least one side, so when
// one lookup fails the other iterator is valid. An entry adds one change, however many of its
// fields differ.
void DiffEntries(DiffLines *d, const BackupView &from, const BackupView &to) {
  std::set<EntryKey> keys;
  for (const auto &e : from.entries) keys.insert(e.first);
  for (const auto &e : to.entries) keys.insert(e.first);
  for (const EntryKey &key : keys) {
    auto a = from.entries.find(key), b = to.entries.find(key);
    if (a == from.entries.end()) {
      d->text += "  + " + Label(key, b->second) + "\n";
      ++d->changes;
      continue;
    }
    if (b == to.entries.end()) {
      d->text += "  - " + Label(key, a->second) + "\n";
      ++d->changes;
      continue;
    }
    std::set<int> fields;
    for (const auto &f : a->second) fields.insert(f.first);
    for (const auto &f : b->second) fields.insert(f.first);
    std::string lines;
    for (int field : fields) {
      const std::string *x = FieldOf(a->second, field), *y = FieldOf(b->second, field);
      // Values are compared as the restore would store them: icon indexes "3" and "65539" are
      // equal, since only the low 16 bits count. A field missing on one side is a difference even
      // if the other side holds an empty text.
      if (x != nullptr && y != nullptr && Normal(field, *x) == Normal(field, *y)) continue;
      lines += "      " + ShownFieldName(field) + ": " + (x ? ShowValue(field, *x) : MsgData(KM_NONE)) + " -> " +
               (y ? ShowValue(field, *y) : MsgData(KM_NONE)) + "\n";
    }
    if (lines.empty()) continue;
    // The label takes its title from `to`, so a renamed entry stands under its new title, with the
    // old one in the lines below.
    d->text += "  ~ " + Label(key, b->second) + "\n" + lines;
    ++d->changes;
  }
}

// Compares the texts as they will be shown; equal ones add neither a line nor a change.
void SettingLine(DiffLines *d, const std::string &name, const std::string &from, const std::string &to) {
  if (from == to) return;
  d->text += "  " + name + ": " + from + " -> " + to + "\n";
  ++d->changes;
}

// What the restore would do to the launcher's settings and buttons.
void DiffAgainstLauncher(DiffLines *settings, DiffLines *buttons, const BackupView &now, const BackupView &file) {
  // The plan decides for settings and buttons separately whether they are compared at all. A part
  // that would not be loaded gets a note instead of lines, and the note is not counted as a
  // change.
  RestoreParts parts = PlanParts(file);
  uint32_t fileOption = DataLevel(parts.fileOptionVersion), optionLevel = DataLevel(parts.launcherOptionVersion);
  uint32_t fileButtons = DataLevel(parts.fileButtonVersion), buttonLevel = DataLevel(parts.launcherButtonVersion);
  if (parts.loadsSettings) {
    // The fallbacks differ on purpose: an option the launcher lacks reads as 0, one the file lacks
    // reads as its restoreDefault. With a restoreDefault of 1 and 0 in the launcher, a file
    // without the option shows "0 -> 1".
    for (const LayoutSetting &o : kLayoutSettings)
      SettingLine(settings, o.name, Num(OptionValue(now, o.name, 0, nullptr)), Num(OptionValue(file, o.name, o.restoreDefault, nullptr)));
    for (const char *name : kLayoutScreenSizes) {
      int32_t value = OptionValue(file, name, 0, nullptr);
      // A size that is 0 or absent in the file is passed over, so it is not reported as a change
      // to 0.
      if (value != 0) SettingLine(settings, name, Num(OptionValue(now, name, 0, nullptr)), Num(value));
    }
  } else if (HoldsSettings(file)) {
    settings->text += MsgData(KM_DIFF_SETTINGS_SKIPPED, Num(fileOption), Num(optionLevel));
  } else {
    settings->text += MsgData(KM_DIFF_NO_SETTINGS);
  }
  if (parts.loadsButtons) {
    DiffEntries(buttons, now, file);
  } else if (file.hasButtonVersion || !file.entries.empty()) {
    buttons->text += MsgData(KM_DIFF_BUTTONS_SKIPPED, Num(fileButtons), Num(buttonLevel));
  } else {
    buttons->text += MsgData(KM_DIFF_NO_BUTTONS);
  }
}

// Sets the two files' contents side by side without a restore plan: versions and title are
// compared as well, and an absent option shows as none, not as a default.
void DiffFiles(DiffLines *head, DiffLines *settings, DiffLines *buttons, const BackupView &a, const BackupView &b) {
  const std::string none = MsgData(KM_NONE);
  SettingLine(head, MsgData(KM_DIFF_TITLE), a.hasTitle ? "\"" + a.title + "\"" : none,
              b.hasTitle ? "\"" + b.title + "\"" : none);
  SettingLine(head, MsgData(KM_DIFF_BUTTON_VERSION), a.hasButtonVersion ? Num(a.buttonVersion) : none,
              b.hasButtonVersion ? Num(b.buttonVersion) : none);
  SettingLine(head, MsgData(KM_DIFF_OPTION_VERSION), a.hasOptionVersion ? Num(a.optionVersion) : none,
              b.hasOptionVersion ? Num(b.optionVersion) : none);
  // The order is that of `a`, followed by the options found only in `b`. Asking OptionValue rather
  // than comparing strings keeps a name that SameStoreName treats as equal from being listed
  // twice.
  std::vector<std::string> names;
  for (const auto &o : a.options) names.push_back(o.first);
  for (const auto &o : b.options) {
    bool seen = false;
    OptionValue(a, o.first.c_str(), 0, &seen);
    if (!seen) names.push_back(o.first);
  }
  for (const std::string &name : names) {
    bool inA = false, inB = false;
    // The fallback 0 is never shown, because the flags put none in its place; a stored 0 against a
    // missing option therefore counts as a change.
    int32_t x = OptionValue(a, name.c_str(), 0, &inA), y = OptionValue(b, name.c_str(), 0, &inB);
    SettingLine(settings, name, inA ? Num(x) : none, inB ? Num(y) : none);
  }
  DiffEntries(buttons, a, b);
}

}  // namespace

int CmdShow(KbkIo *io, const KbkArgs &args) {
  const std::string &path = args.positional[0];
  BackupView view;
  std::string bytes;
  bool json = args.Has("json");
  // The raw bytes are asked for only when BackupJson needs them.
  int rc = ReadForCommand(io, path, &view, json ? &bytes : nullptr);
  if (rc != KBK_EXIT_OK) return rc;
  if (json)
    Out(io, BackupJson(path, view, bytes) + "\n", TEXT_JSON);
  else
    ShowText(io, path, view);
  return KBK_EXIT_OK;
}

int CmdDiff(KbkIo *io, const KbkArgs &args) {
  BackupView from, to;
  // With one argument the launcher's data is `from` and the file `to`, so the lines read as what a
  // restore would change; with two, the first file is `from`.
  bool launcher = args.positional.size() == 1;
  const std::string &first = args.positional[0];
  if (launcher) {
    // The launcher is read first, and any failure there ends with the same exit code, before the
    // file is opened.
    if (ReadLauncherView(&from) != KBK_EXIT_OK) {
      Fail(io, Msg(KM_DIFF_NO_LAUNCHER_BUTTONS));
      return KBK_EXIT_UNREADABLE;
    }
    int rc = ReadForCommand(io, first, &to);
    if (rc != KBK_EXIT_OK) return rc;
  } else {
    int rc = ReadForCommand(io, first, &from);
    // The second file is read only if the first succeeded, so a single failure is told. The "---"
    // and "+++" lines wait until both sides are there.
    if (rc == KBK_EXIT_OK) rc = ReadForCommand(io, args.positional[1], &to);
    if (rc != KBK_EXIT_OK) return rc;
  }
  Out(io, launcher ? Msg(KM_DIFF_LAUNCHER) : "--- " + first + "\n", TEXT_NATIVE);
  Out(io, "+++ " + (launcher ? first : args.positional[1]) + "\n", TEXT_NATIVE);
  DiffLines head, settings, buttons;
  if (launcher)
    DiffAgainstLauncher(&settings, &buttons, from, to);
  else
    DiffFiles(&head, &settings, &buttons, from, to);
  std::string text = head.text.empty() ? std::string() : MsgData(KM_DIFF_HEADER) + head.text;
  if (!settings.text.empty()) text += MsgData(KM_DIFF_SETTINGS) + settings.text;
  if (!buttons.text.empty()) text += MsgData(KM_DIFF_BUTTONS) + buttons.text;
  int changes = head.changes + settings.changes + buttons.changes;
  // Notes can fill a section while the count stays 0: a file whose parts are all skipped prints
  // them, then the message for no changes, and exits with KBK_EXIT_OK.
  text += changes == 0 ? MsgData(KM_DIFF_NO_CHANGES) : MsgData(changes == 1 ? KM_DIFF_CHANGES_ONE : KM_DIFF_CHANGES, Num(changes));
  Out(io, text);
  return changes == 0 ? KBK_EXIT_OK : KBK_EXIT_DIFFERENT;
}

int CmdCheck(KbkIo *io, const KbkArgs &args) {
  const std::string &path = args.positional[0];
  BackupFileInfo info;
  int code = KindExitCode(ClassifyBackupFile(path.c_str(), &info));
  switch (code) {
    case KBK_EXIT_NO_FILE:
    case KBK_EXIT_UNREADABLE:
    case KBK_EXIT_NOT_BACKUP:
      Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(code, path)));
      return code;
    case KBK_EXIT_OK:
      break;
    default:
      Out(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(code, path)) + "\n", TEXT_NATIVE);
      return code;
  }
  // The levels come from the launcher; without it the file is still judged
  // by itself, and the note below says so in place of the refusal.
  bool compared = TryLauncher(io) == KBK_EXIT_OK;
  // Zeroed so that without the launcher `loads` is false for both parts. That does not mean
  // refused, so the code below has to look at `compared` before it looks at `loads`.
  RestoreParts plan = {};
  if (compared) PlanRestoreParts(&info, &plan);
  struct Part {
    int name, versionName;
    bool present;
    uint32_t version, launcher;
    bool loads;
  } parts[2] = {{KM_CHECK_BUTTONS, KM_CHECK_BUTTON_VERSION, info.hasButtonVersion != 0, info.buttonVersion,
                 plan.launcherButtonVersion, plan.loadsButtons != 0},
                {KM_CHECK_SETTINGS, KM_CHECK_OPTION_VERSION, info.hasOptionVersion != 0, info.optionVersion,
                 plan.launcherOptionVersion, plan.loadsSettings != 0}};
  std::string text;
  // `held` means that the file has a version for some part, `loaded` that the launcher would take
  // at least one of them.
  bool held = false, loaded = false;
  for (const Part &p : parts) {
    text += "  " + Pad(MsgData(p.name), 10) + VersionText(p.present, p.version);
    if (p.present) {
      held = true;
      if (!compared)
        text += MsgData(KM_CHECK_NOT_COMPARED);
      else if (!p.loads)
        text += MsgData(KM_CHECK_NOT_LOADED, Num(DataLevel(p.launcher)), MsgData(p.versionName), Num(p.launcher));
      else
        loaded = true;
    }
    text += "\n";
  }
  // Judged before the comparison, since a file with neither version has nothing to load whether or
  // not the launcher was found.
  if (!held) {
    Out(io, Msg(KM_CHECK_HOLDS_NOTHING, path), TEXT_NATIVE);
    Out(io, text);
    return KBK_EXIT_NOTHING_LOADABLE;
  }
  if (compared && !loaded) {
    Out(io, Msg(KM_CHECK_NO_LEVEL, path), TEXT_NATIVE);
    Out(io, text);
    return KBK_EXIT_NOTHING_LOADABLE;
  }
  // A part left out is said in the first line, not only beneath it.
  bool all = !compared || ((!parts[0].present || parts[0].loads) && (!parts[1].present || parts[1].loads));
  // When `all` is false here, one present part does not load, and the check above ensures that
  // another does. So both are present and exactly one loads, and parts[0].loads alone tells which;
  // the order of the array matters for this.
  Out(io, Msg(all ? KM_CHECK_LOADABLE : parts[0].loads ? KM_CHECK_LOADS_BUTTONS : KM_CHECK_LOADS_SETTINGS, path),
      TEXT_NATIVE);
  Out(io, text);
  if (!compared) Note(io, Msg(KM_CHECK_NOTE_NOT_COMPARED));
  return KBK_EXIT_OK;
}
