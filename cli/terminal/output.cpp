// What kbk prints, and where (cli/terminal/output.h).
#include "cli/terminal/output.h"

#include "cli/terminal/lang.h"

#include <string>

// Results go out as they are, while messages all pass through Fail, which adds the prefix and line
// end; NotDurable also returns the exit code its caller can hand on.
void Out(KbkIo *io, const std::string &text, int kind) { KbkWrite(io, KBK_OUT, text, kind); }

void Fail(KbkIo *io, const std::string &message, int kind) { KbkWrite(io, KBK_ERR, "kbk: " + message + "\n", kind); }

void Note(KbkIo *io, const std::string &message, int kind) { Fail(io, message, kind); }

int NotDurable(KbkIo *io, const std::string &path, const std::string &also, bool replaced) {
  Fail(io, Msg(replaced ? KM_NOT_DURABLE : KM_NOT_DURABLE_NEW, path, also));
  return KBK_EXIT_NOT_DURABLE;
}
