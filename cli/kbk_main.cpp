// kbk's entry point: the process's own streams and terminal.
#include "cli/kbk.h"
#include "cli/kbk_text.h"

int main(int argc, char **argv) {
  KbkTextInit();
  KbkIo io;
  io.interactive = KbkIsTerminal(0) && KbkIsTerminal(2);
  io.progressBar = KbkIsTerminal(2);
  return KbkRun(argc, argv, &io);
}
