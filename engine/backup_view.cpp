// A backup file's view (engine/backup_view.h): its sections read into plain
// records, a legacy file's through its conversion into a scratch file.
#include "engine/backup_view.h"

#include "engine/engine.h"
#include "layout/layout.h"
#include "os/os.h"
#include "regfile/regfile.h"
#include "text/text.h"

#include <string.h>

namespace {

bool SameName(const char *a, const char *b) { return RegFileSameName(a, strlen(a), b, strlen(b)) != 0; }

// Calls each(key, value) for the key lines of section of the file `bytes`,
// in file order; false when the store refuses the path.
template <typename Each>
bool WalkSection(const char *path, const std::string &bytes, const char *section, Each each) {
  RegFile file;
  int rc = RegFileOpenBytes(&file, path, section, bytes.data(), bytes.size());
  RegFileGuard closer(&file);
  if (rc == REGFILE_NOFILE || rc == REGFILE_BADARG) return false;
  char key[REGFILE_NAME_MAX], value[REGFILE_LINE_MAX];
  for (RegFileLine *line = RegFileFirstLine(&file); line != nullptr;) {
    int kind = LINE_OTHER;
    RegFileLine *next = RegFileNextLine(line, key, value, &kind);
    if (kind == LINE_KEY) each(key, value);
    line = next;
  }
  return true;
}

// The view of a current-layout file's bytes, read once.
int ReadCurrentLayout(const char *path, const std::string &bytes, BackupView *view) {
  bool title = false, btn = false, op = false;
  bool opened = WalkSection(path, bytes, kLayoutHeaderSection, [&](const char *key, const char *value) {
    if (!title && SameName(key, kLayoutCommentKey)) {
      title = true;
      view->hasTitle = true;
      view->title = value;
    } else if (!btn && SameName(key, kLayoutButtonVersionKey)) {
      btn = true;
      view->hasButtonVersion = true;
      view->buttonVersion = ParseDecimal(value);
    } else if (!op && SameName(key, kLayoutOptionVersionKey)) {
      op = true;
      view->hasOptionVersion = true;
      view->optionVersion = ParseDecimal(value);
    }
  });
  if (!opened) return BACKUP_VIEW_NO_FILE;
  WalkSection(path, bytes, kLayoutOptionSection, [&](const char *key, const char *value) {
    for (const auto &option : view->options)
      if (SameName(option.first.c_str(), key)) return;  // readers take the first
    view->options.emplace_back(key, value);
  });
  WalkSection(path, bytes, kLayoutButtonSection, [&](const char *key, const char *value) {
    int field = 0, group = 0, item = 0;
    if (!ParseItemKey(key, &field, &group, &item)) {
      view->ignoredKeys.push_back(key);
      return;
    }
    view->entries[EntryKey{group & 0xFFFF, item & 0xFFFF}][field] = value;
  });
  return BACKUP_VIEW_READ;
}

// The file's bytes.
bool TakeBytes(const char *path, std::string *bytes) {
  char *data = nullptr;
  size_t size = 0;
  if (OsReadWholeFile(path, &data, &size) != OS_READ_WHOLE) return false;
  bytes->assign(data, size);
  OsFree(data);
  return true;
}

}  // namespace

int ReadBackupView(const char *path, BackupView *view, std::string *bytes, int kind) {
  *view = BackupView();
  std::string own;
  if (bytes == nullptr) bytes = &own;
  if (kind < 0) kind = ClassifyBackupFile(path, nullptr);
  switch (kind) {
    case BACKUP_FILE_LOADABLE:
    case BACKUP_FILE_TOO_NEW:  // shown all the same: only the restore refuses it
      // Read once: the view is read from the bytes given back.
      if (!TakeBytes(path, bytes)) return BACKUP_VIEW_UNREADABLE;
      return ReadCurrentLayout(path, *bytes, view);
    case BACKUP_FILE_LEGACY_BINARY:
    case BACKUP_FILE_LEGACY_KEYED: {
      TempFile converted;
      if (!converted.ok() || ConvertToNewFile(path, kind, converted.path()) != CONVERT_DONE ||
          !TakeBytes(converted.path(), bytes))
        return BACKUP_VIEW_NOT_CONVERTED;
      int rc = ReadCurrentLayout(converted.path(), *bytes, view);
      view->format = kind == BACKUP_FILE_LEGACY_BINARY ? VIEW_LEGACY_BINARY : VIEW_LEGACY_KEYED;
      return rc == BACKUP_VIEW_READ ? rc : BACKUP_VIEW_NOT_CONVERTED;
    }
    case BACKUP_FILE_NO_OPEN:
      return BACKUP_VIEW_NO_FILE;
    case BACKUP_FILE_UNKNOWN:
      return BACKUP_VIEW_NOT_BACKUP;
    default:  // no memory, not read whole
      return BACKUP_VIEW_UNREADABLE;
  }
}

