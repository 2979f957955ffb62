// The dialog's failures told with the file and the cause; see
// failure_text.h.
#include "app/failure_text.h"

#include "jtext.h"
#include "res/resource.h"

#include <string>

namespace {

enum { TEXT_SIZE = 560 };

// Each %s of `text` in turn replaced by the next of `values`.
std::string Fill(std::string text, std::initializer_list<std::string> values) {
  size_t at = 0;
  for (const std::string &value : values) {
    at = text.find("%s", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    at += value.size();
  }
  return text;
}

void Warn(OsWindow owner, const std::string &text) {
  OsMessageBox(owner, text.c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONEXCLAMATION);
}

// The cause's text by OsFailure, as kbk has them.
const unsigned kCauses[OS_FAILURE_DISK_FULL + 1] = {
    0,                    // OS_FAILURE_NONE
    IDS_CAUSE_OTHER,      // OS_FAILURE_OTHER, with the system's number
    IDS_CAUSE_NO_FOLDER,  // OS_FAILURE_NO_FOLDER
    IDS_CAUSE_NO_FILE,    // OS_FAILURE_NO_FILE
    IDS_CAUSE_ACCESS,     // OS_FAILURE_ACCESS
    IDS_CAUSE_IN_USE,     // OS_FAILURE_IN_USE
    IDS_CAUSE_BAD_NAME,   // OS_FAILURE_BAD_NAME
    IDS_CAUSE_DISK_FULL,  // OS_FAILURE_DISK_FULL
};

}  // namespace

std::string DialogText(unsigned id) {
  char text[TEXT_SIZE];
  OsLoadString(OsProgramInstance(), id, text, sizeof text);
  return text;
}

std::string FailureCause(OsFailure failure, int systemCode) {
  // A refusal without a number (the seam's own, or the fault hook's) tells
  // nothing more than that it failed.
  bool known = failure > OS_FAILURE_NONE && failure <= OS_FAILURE_DISK_FULL &&
               !(failure == OS_FAILURE_OTHER && systemCode == 0);
  return known ? Fill(DialogText(kCauses[failure]), {std::to_string(systemCode)}) : "";
}

std::string ReadCause(int kind, const char *path) {
  // A folder, a missing file and one that would not open are three
  // different things to put right (a folder opens on POSIX, and then cannot
  // be read); the file may also have gone since it was looked at.
  bool named = path != nullptr && path[0] != '\0';
  switch (kind) {
    case BACKUP_FILE_UNKNOWN:
      return DialogText(IDS_CAUSE_NOT_BACKUP);
    case BACKUP_FILE_TOO_LARGE:
      return Fill(DialogText(IDS_CAUSE_TOO_LARGE), {std::to_string(BACKUP_FILE_SIZE_MAX >> 20)});
    default:
      if (named && OsIsFolder(path)) return DialogText(IDS_CAUSE_FOLDER);
      if (named && !OsFileExists(path)) return DialogText(IDS_CAUSE_MISSING);
      if (kind == BACKUP_FILE_NO_OPEN) {
        // The open that failed was the last file call: its reason (in use
        // by another program, access denied) says more.
        int code = 0;
        OsFailure failure = OsLastFailure(&code);
        std::string cause = FailureCause(failure, code);
        return cause.empty() ? DialogText(IDS_CAUSE_NO_OPEN) : cause;
      }
      return DialogText(IDS_CAUSE_UNREADABLE);
  }
}

std::string TextWithCause(unsigned sentence, const char *path, const std::string &cause, const std::string &advice) {
  std::string text = DialogText(sentence) + "\n";
  text += cause.empty() ? std::string(path) : Fill(DialogText(IDS_FILE_CAUSE), {path, cause});
  if (!advice.empty()) text += "\n" + advice;
  return text;
}

std::string NotConvertedText(const char *path, int outcome, const RestorePlan &plan) {
  if (outcome == PREPARE_CONVERT_RACED) return TextWithCause(IDS_NOT_CONVERTED, path, DialogText(IDS_CAUSE_RACED));
  std::string cause = FailureCause(plan.convertFailure, plan.convertSystemCode);
  // A file system's refusal is put right where the file is; a conversion
  // that failed on the file's own bytes, by another copy of it.
  if (!cause.empty()) return TextWithCause(IDS_NOT_CONVERTED, path, cause, DialogText(IDS_ADVICE_WRITABLE));
  if (plan.convert == CONVERT_FAILED || plan.convert == CONVERT_DONE || outcome == PREPARE_PREVIEW_FAILED)
    return TextWithCause(IDS_NOT_CONVERTED, path, DialogText(IDS_CAUSE_DAMAGED), DialogText(IDS_ADVICE_OTHER_FILE));
  return TextWithCause(IDS_NOT_CONVERTED, path, "", DialogText(IDS_ADVICE_WRITABLE));
}

int ShowBackupFailure(OsWindow job, int result, const char *path, OsFailure failure, int systemCode) {
  switch (result) {
    case BACKUP_OK:
    case BACKUP_NOT_DURABLE:  // a POSIX outcome: a Windows replace writes through
      return 0;
    case BACKUP_NO_BUTTON_SET:
      Warn(job, DialogText(IDS_NO_BUTTON_SET));
      return 1;
    case BACKUP_EMPTY_PATH:  // Execute beeps at an empty name: never here
      return 1;
    default:
      // The writer keeps the old file when it cannot write the new one; say
      // so rather than let the user believe the backup exists.
      Warn(job, TextWithCause(IDS_NOT_SAVED, path, FailureCause(failure, systemCode)));
      return 1;
  }
}

void ShowBackupNameTooLong(OsWindow job, const char *path) {
  Warn(job, TextWithCause(IDS_NOT_SAVED, path, DialogText(IDS_CAUSE_TOO_LONG)));
}
