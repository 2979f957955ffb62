// The answerer of the engine's message boxes (cli/kbk_answerer.h).
#include "cli/kbk_answerer.h"

#include "cli/kbk_internal.h"

#include <stdio.h>

#include <string>

// Answers the engine's message boxes on the console: while an Answerer lives, static hooks reach
// it through current_, print the text to the error stream and settle yes/no boxes by --yes, else
// by asking, else with no.
Answerer *Answerer::current_ = nullptr;

Answerer::Answerer(KbkIo *io, bool yes) : io_(io), yes_(yes) {
  current_ = this;
  OsSetMessageBoxHook(OnMessageBox);
  OsSetCaptionHook(OnCaption);
}

// Clears the hooks rather than putting earlier ones back, so Answerers must not overlap.
Answerer::~Answerer() {
  OsSetMessageBoxHook(nullptr);
  OsSetCaptionHook(nullptr);
  current_ = nullptr;
}

void Answerer::OnCaption(OsWindow, const char *text) {
  if (current_ != nullptr && text != nullptr) KbkWrite(current_->io_, KBK_ERR, "kbk: " + std::string(text) + "\n", TEXT_DATA);
}

int Answerer::OnMessageBox(OsWindow, const char *text, const char *, unsigned type) {
  Answerer *a = current_;
  if (a == nullptr) return OS_IDOK;
  std::string message = text != nullptr ? text : "";
  std::string lines = "kbk: ";
  for (char c : message) lines += c == '\n' ? std::string("\n     ") : std::string(1, c);
  KbkWrite(a->io_, KBK_ERR, lines + "\n", TEXT_DATA);
  // The low four bits of type select the buttons; a box without a yes/no choice is just shown.
  if ((type & 0xF) != OS_MB_YESNO) return OS_IDOK;
  if (a->yes_) {
    Note(a->io_, "(--yes: answered yes)");
    return OS_IDYES;
  }
  if (a->io_->interactive) {
    KbkWrite(a->io_, KBK_ERR, "Convert it? [y/N] ", TEXT_NATIVE);
    char answer[16] = "";
    // End of input, an empty line or another first letter counts as no.
    if (fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) return OS_IDYES;
  } else {
    Note(a->io_, "(answered no: there is no terminal to ask; --yes converts)");
  }
  a->declined = true;
  return OS_IDNO;
}
