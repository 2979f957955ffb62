// The undo command's question; see undo_flow.h.
#include "app/undo_flow.h"

#include "app/text_format.h"
#include "engine/undo.h"
#include "jtext.h"
#include "res/resource.h"
#include "text/text.h"

#include <string.h>

#include <string>

namespace {

// "YYYY/MM/DD HH:MM:SS" of an undo backup's dated name, or the name itself.
std::string WhenWritten(const char *path) {
  const char *name = path + NameOffset(path);
  char stamp[15];
  unsigned number = 0;
  // The file name alone is shown when it does not parse; number is not shown.
  if (!ParseDatedBackupName(name, kUndoPrefix, stamp, &number)) return name;
  // The 14 digits are taken by length: "20240131093005" becomes "2024/01/31 09:30:05".
  std::string s(stamp, 14);
  return s.substr(0, 4) + "/" + s.substr(4, 2) + "/" + s.substr(6, 2) + " " + s.substr(8, 2) + ":" + s.substr(10, 2) +
         ":" + s.substr(12, 2);
}

}  // namespace

int AskUndoRestore(OsWindow owner, char *path, int cap, UndoStep *step) {
  UndoStep next;
  const char *found = next.target;
  // The path must fit with its terminator: a cap of 260 takes 259 bytes. A longer one is told as
  // no backup.
  if (FindUndoStep(&next) != 0 || strlen(found) >= (size_t)cap) {
    OsMessageBox(owner, LoadText(IDS_UNDO_NONE).c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONINFORMATION);
    return 0;
  }
  std::string question = FormatText(IDS_UNDO_ASK, {WhenWritten(found), found});
  if (OsMessageBox(owner, question.c_str(), JT_CAPTION, OS_MB_YESNO | OS_MB_ICONQUESTION) != OS_IDYES) return 0;
  // path and step are written only after the Yes, so a 0 leaves both untouched.
  memcpy(path, found, strlen(found) + 1);
  if (step != nullptr) *step = next;
  return 1;
}
