// What kbk prints: results to the output stream, messages to the error
// stream, and the texts of a file that could not be written.
#pragma once
#include "cli/kbk.h"
#include "cli/terminal/lang.h"
#include "cli/terminal/text.h"
#include "os/os.h"

#include <string>

// Output helpers: results to the output stream, messages to the error stream
// ("kbk: " and a line end added by Fail and Note).
void Out(KbkIo *io, const std::string &text, int kind = TEXT_DATA);
void Fail(KbkIo *io, const std::string &message, int kind = TEXT_NATIVE);
void Note(KbkIo *io, const std::string &message, int kind = TEXT_NATIVE);
/* Says that `path` was written and put in place but that its folder could
 * not be pushed to disk: a power cut could bring back the file it replaced,
 * or, when `replaced` is false (a new file), lose it; KBK_EXIT_NOT_DURABLE. */
int NotDurable(KbkIo *io, const std::string &path, const std::string &also = "", bool replaced = true);
/* The message for a file that could not be written: its path and why, as
 * OsLastFailure tells it (read at once after the call that failed), e.g.
 * "D:\b.kbk: could not be written: the folder it goes in does not exist"; without a
 * reason, "D:\b.kbk: could not be written". FolderNotMade says the same of a
 * folder that could not be made. The texts are in the user's language, in
 * the encoding of `kind` (that of `path`). */
std::string NotWritten(const std::string &path, int kind = TEXT_NATIVE);
std::string NotWritten(const std::string &path, OsFailure failure, int code, int kind = TEXT_NATIVE);
std::string FolderNotMade(const std::string &path, int kind = TEXT_NATIVE);
// The reason alone ("the disk is full ..."), for a message of another shape;
// empty when none is known.
std::string FailureReason(OsFailure failure, int code);
