// kbk info: where the launcher keeps its data, its data versions, and which
// kbk this is.
#include "cli/commands/commands.h"

#include "engine/engine.h"
#include "engine/undo.h"
#include "launcher/KStdLib.h"
#include "os/os.h"

#include <string>

#ifndef KBK_VERSION
#error "KBK_VERSION: the program's version, from res/KBackup.rc"
#endif

namespace {

// In the encoding of the text it goes in (code page 932).
std::string BuildName() {
#ifdef _WIN32
  return MsgData(sizeof(void *) == 4 ? KM_INFO_BUILD_X86 : KM_INFO_BUILD_X64);
#else
  return MsgData(KM_INFO_BUILD_NATIVE);
#endif
}

std::string VersionText(int version) {
  uint32_t low = (uint32_t)version & 0xFFFF;
  return Msg(KM_INFO_VERSION, std::to_string(low), std::to_string(DataLevel(low)));
}

}  // namespace

int CmdInfo(KbkIo *io, const KbkArgs &) {
  char data[USER_DATA_SIZE];
  ReadUserDataFolder(data);
  char undo[OS_MAX_PATH];
  bool hasUndo = UndoFolderPath(undo, sizeof undo) == UNDO_OK;
  int btn = 0, op = 0;
  DllVersion(&btn, &op, nullptr);
  // The folders are code page 932, as the launcher gives them.
  std::string text = MsgData(KM_INFO_TEXT, data[0] != '\0' ? std::string(data) : MsgData(KM_INFO_NO_DATA_FOLDER),
                             hasUndo ? std::string(undo) : MsgData(KM_INFO_NO_UNDO_FOLDER), VersionText(btn),
                             VersionText(op), BuildName(), KBK_VERSION);
  Out(io, text);
  if (data[0] == '\0')
    Note(io, Msg(KM_INFO_NOTE_NO_DATA));
  return KBK_EXIT_OK;
}
