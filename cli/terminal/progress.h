// The progress bar of kbk's jobs: the engine's progress, drawn on the error
// stream as "[####....]  40%" while the bar lives, and only when
// io->progressBar is set (a terminal).
#pragma once
#include "cli/kbk.h"
#include "engine/engine.h"

class ProgressBar {
 public:
  // A bar from 0 to `total` steps (at least 1), drawn at once.
  ProgressBar(KbkIo *io, int total);
  ~ProgressBar() { Finish(); }
  ProgressBar(const ProgressBar &) = delete;
  ProgressBar &operator=(const ProgressBar &) = delete;
  // The engine's progress for a job: none when the bar is not drawn.
  const JobProgress *progress() const { return drawing_ ? &progress_ : nullptr; }
  // Ends the bar's line; nothing more is drawn.
  void Finish();

 private:
  KbkIo *io_;
  int total_;
  int position_ = 0;
  int drawn_ = -1;
  bool drawing_ = false;
  JobProgress progress_;

  static void OnAdvance(void *bar, int steps);
  void Draw();
};
