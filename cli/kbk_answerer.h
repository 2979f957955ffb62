// The answerer of the engine's message boxes for kbk's jobs: while it lives,
// every message box and caption change of the engine is written on the error
// stream, and a Yes/No question is answered Yes with --yes, with the
// terminal's answer when there is one, else No (and `declined` set). One at a
// time.
#pragma once
#include "cli/kbk.h"
#include "os/os.h"

class Answerer {
 public:
  Answerer(KbkIo *io, bool yes);
  ~Answerer();
  Answerer(const Answerer &) = delete;
  Answerer &operator=(const Answerer &) = delete;
  bool declined = false;  // a question was answered No

 private:
  KbkIo *io_;
  bool yes_;
  static Answerer *current_;

  static void OnCaption(OsWindow, const char *text);
  static int OnMessageBox(OsWindow, const char *text, const char *, unsigned type);
};
