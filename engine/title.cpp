// A backup file's title, as the main dialog shows it.
#include "engine/engine.h"
#include "regfile/regfile.h"

int ReadBackupTitle(const char *path, char *out) {
  if (out == nullptr) return TITLE_REFUSED;
  out[0] = '\0';
  if (path == nullptr) return TITLE_REFUSED;
  if (!OsFileExists(path)) return TITLE_NO_FILE;
  RegFile header{};
  // A file the store cannot read whole still gives the title it holds.
  if (RegFileOpen(&header, path, kLayoutHeaderSection) == REGFILE_BADARG) return TITLE_REFUSED;
  char *title = RegFileGetStr(&header, kLayoutCommentKey, out, BACKUP_TITLE_SIZE, "");
  RegFileClose(&header);
  return title != nullptr ? TITLE_READ : TITLE_REFUSED;
}
