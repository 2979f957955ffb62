// The progress bar of kbk's jobs: the engine's progress messages, drawn on
// the error stream as "[####....]  40%" while the bar lives, and only when
// io->progressBar is set (a terminal). One bar at a time.
#pragma once
#include "cli/kbk.h"
#include "os/os.h"

class ProgressBar {
 public:
  // A bar from 0 to `total` steps (at least 1), drawn at once.
  ProgressBar(KbkIo *io, int total);
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;
  // A sink only while the bar is drawn, so nothing is sent anywhere else.
  ProgressSink sink() { return current_ == this ? (ProgressSink)this : nullptr; }
  // Ends the bar's line; nothing more is drawn.
  void Finish();

 private:
  KbkIo *io_;
  int total_;
  int position_ = 0;
  int drawn_ = -1;
  static ProgressBar *current_;

  static void OnProgress(ProgressSink, unsigned msg, uintptr_t wparam, intptr_t);
  void Draw();
};
