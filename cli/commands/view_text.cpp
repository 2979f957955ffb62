// What show, diff and check share (cli/commands/view_text.h).
#include "cli/commands/view_text.h"

#include "cli/terminal/lang.h"
#include "layout/layout.h"

#include <string>

std::string Num(long long value) { return std::to_string(value); }

std::string Pad(const std::string &text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

const std::string *FieldOf(const EntryFields &fields, int field) {
  auto it = fields.find(field);
  return it == fields.end() ? nullptr : &it->second;
}

std::string TitleOf(const EntryKey &key, const EntryFields &fields) {
  const std::string *title = FieldOf(fields, TitleField(key.IsGroup() ? LEVEL_GROUP : LEVEL_ITEM));
  return title != nullptr ? " \"" + *title + "\"" : std::string();
}

std::string VersionText(bool present, uint32_t version) {
  if (!present) return MsgData(KM_VERSION_ABSENT);
  return MsgData(KM_VERSION_TEXT, Num(version), Num(DataLevel(version)));
}

int ReadForCommand(KbkIo *io, const std::string &path, BackupView *view, std::string *bytes) {
  int rc = ReadBackupView(path.c_str(), view, bytes, io);
  if (rc == KBK_EXIT_OK || rc == KBK_EXIT_NO_LAUNCHER) return rc;  // the latter told already
  if (rc == KBK_EXIT_CONVERT_FAILED)
    Fail(io, Msg(KM_SHOW_NOT_CONVERTED, path));
  else
    Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(rc, path)));
  return rc;
}

bool HoldsSettings(const BackupView &view) { return view.hasOptionVersion || !view.options.empty(); }
