// What show, diff and check share (cli/commands/view_text.h).
#include "cli/commands/view_text.h"

#include "cli/terminal/lang.h"
#include "engine/engine.h"
#include "layout/layout.h"

#include <string>

// Small helpers that format a view's values and look up its fields, and ReadForCommand, which
// reads a file into a view and turns each failure into a message and an exit code. Callers need
// only pass a code other than KBK_EXIT_OK on.
std::string Num(long long value) { return std::to_string(value); }

// Counts bytes. Text that fills the width still gets one space, so columns never run together: 4
// bytes at width 11 get 7 spaces, 12 bytes get one.
std::string Pad(const std::string &text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

const std::string *FieldOf(const EntryFields &fields, int field) {
  auto it = fields.find(field);
  return it == fields.end() ? nullptr : &it->second;
}

// The leading space lets the result follow a number directly; without a title nothing is added.
std::string TitleOf(const EntryKey &key, const EntryFields &fields) {
  const std::string *title = FieldOf(fields, TitleField(key.IsGroup() ? LEVEL_GROUP : LEVEL_ITEM));
  return title != nullptr ? " \"" + *title + "\"" : std::string();
}

std::string VersionText(bool present, uint32_t version) {
  if (!present) return MsgData(KM_VERSION_ABSENT);
  return MsgData(KM_VERSION_TEXT, Num(version), Num(DataLevel(version)));
}

int ReadForCommand(KbkIo *io, const std::string &path, BackupView *view, std::string *bytes) {
  // Classified first, since a legacy file needs the launcher before it can be read; the same kind
  // is then handed to ReadBackupView.
  int kind = ClassifyBackupFile(path.c_str(), nullptr);
  // A legacy file's view is its conversion, which records the launcher's
  // data version.
  if ((kind == BACKUP_FILE_LEGACY_BINARY || kind == BACKUP_FILE_LEGACY_KEYED) &&
      NeedLauncher(io, Msg(KM_LEGACY_NEEDS_LAUNCHER, path)) != KBK_EXIT_OK)
    return KBK_EXIT_NO_LAUNCHER;
  switch (ReadBackupView(path.c_str(), view, bytes, kind)) {
    case BACKUP_VIEW_READ:
      return KBK_EXIT_OK;
    case BACKUP_VIEW_NOT_CONVERTED:
      Fail(io, Msg(KM_SHOW_NOT_CONVERTED, path));
      return KBK_EXIT_CONVERT_FAILED;
    case BACKUP_VIEW_NO_FILE:
      Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(KBK_EXIT_NO_FILE, path)));
      return KBK_EXIT_NO_FILE;
    case BACKUP_VIEW_NOT_BACKUP:
      Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(KBK_EXIT_NOT_BACKUP, path)));
      return KBK_EXIT_NOT_BACKUP;
    default:
      Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(KBK_EXIT_UNREADABLE, path)));
      return KBK_EXIT_UNREADABLE;
  }
}

bool HoldsSettings(const BackupView &view) { return view.hasOptionVersion || !view.options.empty(); }
