// kbk diff: what a restore of a file would change in the launcher, or what
// differs between two files.
#include "cli/commands/view_text.h"
#include "cli/model.h"

#include "engine/engine.h"
#include "layout/layout.h"

#include <set>

namespace {

// The title comes from the fields passed in, so the caller picks the side it is read from: the new
// side for an added or changed entry, the old side for a removed one.
std::string Label(const EntryKey &key, const EntryFields &fields) {
  return MsgData(key.IsGroup() ? KM_LABEL_GROUP : KM_LABEL_BUTTON, EntryNumber(key), TitleOf(key, fields));
}

struct DiffLines {
  std::string text;  // code page 932
  // Counts differences, not lines of text: a changed entry adds 1 however many of its fields
  // differ, and a note about a part that is skipped adds nothing.
  int changes = 0;
};

// Walks the union of both key sets, so an entry held by both sides is visited once, in key order.
// One found only in `to` is marked +, one found only in `from` is marked -, and one in both is
// compared field by field.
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
      // Values are compared in their Normal form but printed as ShowValue gives them. A field that
      // only one side has is always listed, with the "none" text standing for the other side.
      if (x != nullptr && y != nullptr && Normal(field, *x) == Normal(field, *y)) continue;
      lines += "      " + ShownFieldName(field) + ": " + (x ? ShowValue(field, *x) : MsgData(KM_NONE)) + " -> " +
               (y ? ShowValue(field, *y) : MsgData(KM_NONE)) + "\n";
    }
    // No differing field means no heading and no change counted.
    if (lines.empty()) continue;
    d->text += "  ~ " + Label(key, b->second) + "\n" + lines;
    ++d->changes;
  }
}

// Compares the texts as they would be shown, so callers must format both sides alike.
void SettingLine(DiffLines *d, const std::string &name, const std::string &from, const std::string &to) {
  if (from == to) return;
  d->text += "  " + name + ": " + from + " -> " + to + "\n";
  ++d->changes;
}

// What the restore would do to the launcher's settings and buttons.
void DiffAgainstLauncher(DiffLines *settings, DiffLines *buttons, const BackupView &now, const BackupView &file) {
  // The versions in the file decide which parts a restore loads; a part that is not loaded gets a
  // note in place of a comparison.
  RestoreParts parts = PlanParts(file);
  uint32_t fileOption = DataLevel(parts.fileOptionVersion), optionLevel = DataLevel(parts.launcherOptionVersion);
  uint32_t fileButtons = DataLevel(parts.fileButtonVersion), buttonLevel = DataLevel(parts.launcherButtonVersion);
  if (parts.loadsSettings) {
    // A setting missing from the file is compared as its restoreDefault, since that is what the
    // restore would leave; one missing on the launcher's side counts as 0.
    for (const LayoutSetting &o : kLayoutSettings)
      SettingLine(settings, o.name, Num(OptionValue(now, o.name, 0, nullptr)), Num(OptionValue(file, o.name, o.restoreDefault, nullptr)));
    for (const char *name : kLayoutScreenSizes) {
      // A size that is 0 or missing in the file gives no line, whatever the launcher holds.
      int32_t value = OptionValue(file, name, 0, nullptr);
      if (value != 0) SettingLine(settings, name, Num(OptionValue(now, name, 0, nullptr)), Num(value));
    }
  } else if (HoldsSettings(file)) {
    // Only text is added here. If the buttons are equal too, the command prints this note, reports
    // no changes and returns KBK_EXIT_OK.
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

// Compares what the two files hold, without the launcher's levels: versions and titles count as
// differences, and a missing value is kept apart from a zero, so an option absent in `a` and 0 in
// `b` shows as none -> 0.
void DiffFiles(DiffLines *head, DiffLines *settings, DiffLines *buttons, const BackupView &a, const BackupView &b) {
  const std::string none = MsgData(KM_NONE);
  // The quotes keep an empty title, or one that reads like the "none" text, distinct from a
  // missing title.
  SettingLine(head, MsgData(KM_DIFF_TITLE), a.hasTitle ? "\"" + a.title + "\"" : none,
              b.hasTitle ? "\"" + b.title + "\"" : none);
  SettingLine(head, MsgData(KM_DIFF_BUTTON_VERSION), a.hasButtonVersion ? Num(a.buttonVersion) : none,
              b.hasButtonVersion ? Num(b.buttonVersion) : none);
  SettingLine(head, MsgData(KM_DIFF_OPTION_VERSION), a.hasOptionVersion ? Num(a.optionVersion) : none,
              b.hasOptionVersion ? Num(b.optionVersion) : none);
  std::vector<std::string> names;
  for (const auto &o : a.options) names.push_back(o.first);
  // Names found only in `b` follow those of `a`, so an option in both files is not listed a second
  // time.
  for (const auto &o : b.options) {
    bool seen = false;
    OptionValue(a, o.first.c_str(), 0, &seen);
    if (!seen) names.push_back(o.first);
  }
  for (const std::string &name : names) {
    bool inA = false, inB = false;
    int32_t x = OptionValue(a, name.c_str(), 0, &inA), y = OptionValue(b, name.c_str(), 0, &inB);
    SettingLine(settings, name, inA ? Num(x) : none, inB ? Num(y) : none);
  }
  DiffEntries(buttons, a, b);
}

}  // namespace

// With one argument the launcher is the old side and the file the new one, so the lines read as
// what a restore would do; with two, the first file is the old side. The exit code tells whether
// anything differed.
int CmdDiff(KbkIo *io, const KbkArgs &args) {
  BackupView from, to;
  bool launcher = args.positional.size() == 1;
  const std::string &first = args.positional[0];
  if (launcher) {
    if (ReadLauncherView(&from) != BACKUP_VIEW_READ) {
      Fail(io, Msg(KM_DIFF_NO_LAUNCHER_BUTTONS));
      return KBK_EXIT_UNREADABLE;
    }
    int rc = ReadForCommand(io, first, &to);
    if (rc != KBK_EXIT_OK) return rc;
  } else {
    int rc = ReadForCommand(io, first, &from);
    if (rc == KBK_EXIT_OK) rc = ReadForCommand(io, args.positional[1], &to);
    if (rc != KBK_EXIT_OK) return rc;
  }
  // The paths are native text while the body is code page 932, so they are written by separate
  // calls and never joined into one string.
  Out(io, launcher ? Msg(KM_DIFF_LAUNCHER) : "--- " + first + "\n", TEXT_NATIVE);
  Out(io, "+++ " + (launcher ? first : args.positional[1]) + "\n", TEXT_NATIVE);
  DiffLines head, settings, buttons;
  if (launcher)
    DiffAgainstLauncher(&settings, &buttons, from, to);
  else
    DiffFiles(&head, &settings, &buttons, from, to);
  // Against the launcher `head` stays empty, so its section is left out.
  std::string text = head.text.empty() ? std::string() : MsgData(KM_DIFF_HEADER) + head.text;
  if (!settings.text.empty()) text += MsgData(KM_DIFF_SETTINGS) + settings.text;
  if (!buttons.text.empty()) text += MsgData(KM_DIFF_BUTTONS) + buttons.text;
  int changes = head.changes + settings.changes + buttons.changes;
  text += changes == 0 ? MsgData(KM_DIFF_NO_CHANGES) : MsgData(changes == 1 ? KM_DIFF_CHANGES_ONE : KM_DIFF_CHANGES, Num(changes));
  Out(io, text);
  return changes == 0 ? KBK_EXIT_OK : KBK_EXIT_DIFFERENT;
}
