// What kbk says of a file it could not write: the path and the system's
// reason, from one table of texts per language.
#include "cli/kbk_internal.h"

#include <string>

namespace {

// The texts. In the sentences %1 is the path and %2 the reason; in the
// reasons %2 is the system's number.
struct FailureTexts {
  const char *written;        // a file that could not be written, and why
  const char *writtenBare;    // the same when the reason is not known
  const char *made;           // a folder that could not be made, and why
  const char *madeBare;
  const char *reasons[OS_FAILURE_DISK_FULL + 1];  // by OsFailure
};

const FailureTexts kEnglish = {
    "%1: could not be written: %2",
    "%1: could not be written",
    "%1: the folder could not be made: %2",
    "%1: the folder could not be made",
    {
        "",                                      // OS_FAILURE_NONE: the bare sentence
        "the system reported error %2",          // OS_FAILURE_OTHER
        "the folder it goes in does not exist",  // OS_FAILURE_NO_FOLDER
        "a file it is made from is gone",        // OS_FAILURE_NO_FILE
        "access is denied (a read-only file, another file or folder of that name, or a folder you may not write "
        "in)",
        "it is in use by another program",       // OS_FAILURE_IN_USE
        "the system does not allow this name (a character such as < > : \" | ? *, a name such as CON or NUL, "
        "or too long a path)",                   // OS_FAILURE_BAD_NAME
        "the disk is full (or the disk quota is used up)",  // OS_FAILURE_DISK_FULL
    },
};

// `text` with every %1 and %2 replaced (never within what they bring).
std::string Fill(const std::string &text, const std::string &one, const std::string &two) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      out += text[i + 1] == '1' ? one : two;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Failed(const char *sentence, const char *bare, const std::string &path, OsFailure failure, int code) {
  std::string reason = FailureReason(failure, code);
  return reason.empty() ? Fill(bare, path, "") : Fill(sentence, path, reason);
}

}  // namespace

std::string FailureReason(OsFailure failure, int code) {
  // A refusal without a number (the seam's own, or the fault hook's) tells
  // nothing more than that it failed.
  bool known = failure > OS_FAILURE_NONE && failure <= OS_FAILURE_DISK_FULL &&
               !(failure == OS_FAILURE_OTHER && code == 0);
  return known ? Fill(kEnglish.reasons[failure], "", std::to_string(code)) : "";
}

std::string NotWritten(const std::string &path, OsFailure failure, int code) {
  return Failed(kEnglish.written, kEnglish.writtenBare, path, failure, code);
}

std::string NotWritten(const std::string &path) {
  int code = 0;
  OsFailure failure = OsLastFailure(&code);
  return NotWritten(path, failure, code);
}

std::string FolderNotMade(const std::string &path) {
  int code = 0;
  OsFailure failure = OsLastFailure(&code);
  return Failed(kEnglish.made, kEnglish.madeBare, path, failure, code);
}
