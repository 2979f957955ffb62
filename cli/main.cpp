// kbk's entry point: the process's own streams and terminal.
#include "cli/kbk.h"
#include "cli/commands/commands.h"
#include "cli/terminal/text.h"

#ifdef _WIN32
#include "launcher/binding.h"

#include <stdlib.h>
#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace {

// Which arguments the ANSI code page could not hold: argv has them with '?'
// (or a look-alike) in place of what the user typed. Told from the wide
// command line; when the two are split differently, none is marked.
std::vector<bool> LostArguments(int argc) {
  std::vector<bool> lost(argc > 0 ? argc : 0, false);
  int n = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return lost;
  if (n == argc) {
    for (int i = 0; i < n; ++i) {
      BOOL defaulted = FALSE;
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], -1, nullptr, 0, nullptr, &defaulted);
      lost[i] = defaulted != FALSE;
    }
  }
  LocalFree(wide);
  return lost;
}

// The launcher's DLLs from kbk.exe's folder, as KBackup.exe binds them, once
// a command needs them (bound once a run); the program's refusal, in the
// user's language, goes to the error stream each time they are asked for.
int BindForCommand(KbkIo *io) {
  static bool tried = false;
  static LauncherBindResult bind;
  static int status = LAUNCHER_DLL_MISSING;
  if (!tried) {
    tried = true;
    status = BindLauncher(&bind);
  }
  if (status == LAUNCHER_BOUND) return KBK_EXIT_OK;
  KbkWrite(io, KBK_ERR, "kbk: " + LauncherRefusal(bind) + "\n", TEXT_NATIVE);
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
  std::vector<bool> lost = LostArguments(argc);
  io.lostArgs = &lost;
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
