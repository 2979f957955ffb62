// kbk's entry point: the process's own streams and terminal.
#include "cli/kbk.h"
#include "cli/kbk_text.h"

#ifdef _WIN32
#include "launcher/binding.h"

#include <stdlib.h>
#include <windows.h>

namespace {

// The launcher's DLLs from kbk.exe's folder, as KBackup.exe binds them; the
// same text as the program's message box goes to the error stream.
int BindForCommand(KbkIo *io) {
  LauncherBindResult bind;
  if (BindLauncher(&bind) == LAUNCHER_BOUND) return KBK_EXIT_OK;
  char text[1024];
  LauncherBindMessage(&bind, text, sizeof text);
  KbkWrite(io, KBK_ERR, std::string("kbk: ") + text + "\n", TEXT_DATA);
  return KBK_EXIT_NO_LAUNCHER;
}

}  // namespace
#endif

static int Run(int argc, char **argv) {
  KbkTextInit();
  KbkIo io;
  io.interactive = KbkIsTerminal(0) && KbkIsTerminal(2);
  io.progressBar = KbkIsTerminal(2);
#ifdef _WIN32
  io.prepareLauncher = BindForCommand;
#endif
  return KbkRun(argc, argv, &io);
}

#if defined(_WIN32) && defined(KBK_WINDOWLESS)
// kbkw.exe: the same commands without a console window, for the Task
// Scheduler's runs (nothing is shown; the exit code is the result).
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return Run(__argc, __argv); }
#else
int main(int argc, char **argv) { return Run(argc, argv); }
#endif
