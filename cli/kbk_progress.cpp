// The progress bar of kbk's jobs (cli/kbk_progress.h).
#include "cli/kbk_progress.h"

#include "cli/kbk_internal.h"

#include <stdio.h>

#include <string>

// Redraws one line on the error stream as the engine's progress messages arrive. The hook is
// static, so current_ tells it which bar to move. A bar made without io->progressBar sets neither.
ProgressBar *ProgressBar::current_ = nullptr;

ProgressBar::ProgressBar(KbkIo *io, int total) : io_(io), total_(total > 0 ? total : 1) {
  if (!io->progressBar) return;
  current_ = this;
  OsSetProgressHook(OnProgress);
  Draw();
}

void ProgressBar::Finish() {
  // Makes a second call, as from the destructor, do nothing.
  if (current_ != this) return;
  OsSetProgressHook(nullptr);
  current_ = nullptr;
  KbkWrite(io_, KBK_ERR, "\n", TEXT_NATIVE);
}

void ProgressBar::OnProgress(ProgressSink, unsigned msg, uintptr_t wparam, intptr_t) {
  ProgressBar *bar = current_;
  if (bar == nullptr) return;
  if (msg == OS_PBM_STEPIT) bar->position_ += 1;
  if (msg == OS_PBM_DELTAPOS) bar->position_ += (int)wparam;
  if (msg == OS_PBM_SETPOS) bar->position_ = (int)wparam;
  bar->Draw();
}

void ProgressBar::Draw() {
  // Past total_, width - filled would turn negative and become a huge size_t.
  int shown = position_ < 0 ? 0 : position_ > total_ ? total_ : position_;
  int percent = shown * 100 / total_;
  // drawn_ starts at -1, so 0% is drawn too; with 300 steps, every third one writes.
  if (percent == drawn_) return;
  drawn_ = percent;
  const int width = 30;
  int filled = shown * width / total_;
  char text[64];
  snprintf(text, sizeof text, "\r[%s%s] %3d%%", std::string((size_t)filled, '#').c_str(),
           std::string((size_t)(width - filled), '.').c_str(), percent);
  KbkWrite(io_, KBK_ERR, text, TEXT_NATIVE);
}
