// kbk info: where the launcher keeps its data, its data versions, and which
// kbk this is.
#include "cli/kbk_internal.h"

#include "engine/engine.h"
#include "engine/undo.h"
#include "launcher/KStdLib.h"
#include "os/os.h"

#include <string>

#ifndef KBK_VERSION
#error "KBK_VERSION: the program's version, from res/KBackup.rc"
#endif

namespace {

// Builds one text from the launcher's data folder, the undo folder and the two data versions and
// writes it with a single Out call; a missing folder becomes a placeholder, and the result is
// still KBK_EXIT_OK.
const char *BuildName() {
#ifdef _WIN32
  return sizeof(void *) == 4 ? "x86 (32-bit)" : "x64 (64-bit)";
#else
  return "native";
#endif
}

// Only the low 16 bits count: 0x10005 prints as 5, with the level DataLevel gives for 5.
std::string VersionText(int version) {
  uint32_t low = (uint32_t)version & 0xFFFF;
  return std::to_string(low) + " (level " + std::to_string(DataLevel(low)) + ")";
}

}  // namespace

int CmdInfo(KbkIo *io, const KbkArgs &) {
  char data[USER_DATA_SIZE];
  ReadUserDataFolder(data);
  char undo[OS_MAX_PATH];
  // The buffer starts unset, so undo is read below only when this is true.
  bool hasUndo = UndoFolderPath(undo, sizeof undo) == UNDO_OK;
  int btn = 0, op = 0;
  DllVersion(&btn, &op, nullptr);
  std::string text;
  text += "User data folder:  " + (data[0] != '\0' ? std::string(data) : std::string("(the launcher names none)")) + "\n";
  text += "Undo folder:       " + (hasUndo ? std::string(undo) : std::string("(none)")) + "\n";
  text += "Data versions:     buttons " + VersionText(btn) + ", settings " + VersionText(op) + "\n";
  text += std::string("Build:             ") + BuildName() + "\n";
  text += "kbk version:       " KBK_VERSION "\n";
  Out(io, text);
  if (data[0] == '\0')
    Note(io, "the launcher names no user data folder: undo backups cannot be written, and nothing can be restored");
  return KBK_EXIT_OK;
}
