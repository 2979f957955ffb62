// The progress bar of kbk's jobs (cli/terminal/progress.h).
#include "cli/terminal/progress.h"

#include "cli/terminal/text.h"

#include <stdio.h>

#include <string>

// Draws a job's progress on one line of the error stream: the engine calls OnAdvance, which finds
// the bar through its context and adds the steps, and Draw rewrites the line until Finish ends it.
// A total below 1 becomes 1, since Draw divides by it.
ProgressBar::ProgressBar(KbkIo *io, int total) : io_(io), total_(total > 0 ? total : 1), progress_{OnAdvance, this} {
  if (!io->progressBar) return;
  drawing_ = true;
  Draw();
}

void ProgressBar::Finish() {
  if (!drawing_) return;
  drawing_ = false;
  KbkWrite(io_, KBK_ERR, "\n", TEXT_NATIVE);
}

void ProgressBar::OnAdvance(void *context, int steps) {
  ProgressBar *bar = (ProgressBar *)context;
  if (!bar->drawing_) return;
  bar->position_ += steps;
  bar->Draw();
}

void ProgressBar::Draw() {
  int shown = position_ < 0 ? 0 : position_ > total_ ? total_ : position_;
  int percent = shown * 100 / total_;
  if (percent == drawn_) return;
  drawn_ = percent;
  const int width = 30;
  // With 12 of 40 steps, percent is 30 and filled is 9 of 30.
  int filled = shown * width / total_;
  char text[64];
  snprintf(text, sizeof text, "\r[%s%s] %3d%%", std::string((size_t)filled, '#').c_str(),
           std::string((size_t)(width - filled), '.').c_str(), percent);
  KbkWrite(io_, KBK_ERR, text, TEXT_NATIVE);
}
