// What kbk says of a file it could not write: the path and the system's
// reason, in the user's language.
#include "cli/terminal/output.h"
#include "cli/terminal/lang.h"

#include <string>

namespace {

// The reason's text by OsFailure (none for OS_FAILURE_NONE: the bare
// sentence); in KM_REASON_OTHER %1 is the system's number.
const int kReasons[OS_FAILURE_DISK_FULL + 1] = {
    0,                    // OS_FAILURE_NONE
    KM_REASON_OTHER,      // OS_FAILURE_OTHER
    KM_REASON_NO_FOLDER,  // OS_FAILURE_NO_FOLDER
    KM_REASON_NO_FILE,    // OS_FAILURE_NO_FILE
    KM_REASON_ACCESS,     // OS_FAILURE_ACCESS
    KM_REASON_IN_USE,     // OS_FAILURE_IN_USE
    KM_REASON_BAD_NAME,   // OS_FAILURE_BAD_NAME
    KM_REASON_DISK_FULL,  // OS_FAILURE_DISK_FULL
};

std::string Reason(OsFailure failure, int code, int kind) {
  // A refusal without a number (the seam's own, or the fault hook's) tells
  // nothing more than that it failed.
  bool known = failure > OS_FAILURE_NONE && failure <= OS_FAILURE_DISK_FULL &&
               !(failure == OS_FAILURE_OTHER && code == 0);
  return known ? KbkText(kind, kReasons[failure], {std::to_string(code)}) : "";
}

// In the sentences %1 is the path and %2 the reason.
std::string Failed(int sentence, int bare, const std::string &path, OsFailure failure, int code, int kind) {
  std::string reason = Reason(failure, code, kind);
  return reason.empty() ? KbkText(kind, bare, {path}) : KbkText(kind, sentence, {path, reason});
}

}  // namespace

std::string FailureReason(OsFailure failure, int code) { return Reason(failure, code, TEXT_NATIVE); }

std::string NotWritten(const std::string &path, OsFailure failure, int code, int kind) {
  return Failed(KM_NOT_WRITTEN, KM_NOT_WRITTEN_BARE, path, failure, code, kind);
}

std::string NotWritten(const std::string &path, int kind) {
  int code = 0;
  OsFailure failure = OsLastFailure(&code);
  return NotWritten(path, failure, code, kind);
}

std::string FolderNotMade(const std::string &path, int kind) {
  int code = 0;
  OsFailure failure = OsLastFailure(&code);
  return Failed(KM_FOLDER_NOT_MADE, KM_FOLDER_NOT_MADE_BARE, path, failure, code, kind);
}
