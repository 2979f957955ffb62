// The dialog's load check and its table of restore outcomes; see
// restore_flow.h.
#include "app/restore_flow.h"

#include "app/failure_text.h"
#include "engine/undo.h"
#include "jtext.h"
#include "launcher/KStdLib.h"
#include "res/resource.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

enum { MESSAGE_SIZE = 280 };

std::string Text(unsigned id) {
  char text[MESSAGE_SIZE];
  OsLoadString(OsProgramInstance(), id, text, sizeof text);
  return text;
}

int Ask(OsWindow owner, unsigned id) {
  return OsMessageBox(owner, Text(id).c_str(), JT_CAPTION, OS_MB_YESNO | OS_MB_ICONQUESTION);
}

void Warn(OsWindow owner, const std::string &text) {
  OsMessageBox(owner, text.c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONEXCLAMATION);
}

// Text 4, with the file and why it cannot be read.
void NotRead(OsWindow owner, const char *path, const std::string &cause) {
  Warn(owner, TextWithCause(IDS_NOT_READ, path, cause));
}

// The original of a file the preparation converted, told after the job's
// own texts (text 52) by the message that ends the job. The preparation runs
// on the dialog's thread before the job starts, the outcome on the job's
// thread, one restore at a time.
std::string t_keptOriginal;

// "\n" and text 52 with the kept name, or "" when nothing was converted.
std::string KeptNote() {
  if (t_keptOriginal.empty()) return "";
  char text[2 * MESSAGE_SIZE + 300];
  snprintf(text, sizeof text, Text(IDS_ORIGINAL_KEPT).c_str(), t_keptOriginal.c_str());
  return std::string("\n") + text;
}

// The text of a skipped part: which one, the file's and the launcher's versions.
std::string Skipped(unsigned id, uint32_t file, uint32_t launcher) {
  char text[2 * MESSAGE_SIZE];
  snprintf(text, sizeof text, Text(id).c_str(), (unsigned long)file, (unsigned long)launcher);
  return text;
}

// One line for each part the file holds but the launcher's level skips.
std::string SkippedParts(const RestoreParts &parts) {
  std::string lines;
  auto add = [&](const std::string &line) { lines += (lines.empty() ? "" : "\n") + line; };
  if (parts.holdsButtons && !parts.loadsButtons)
    add(Skipped(IDS_BUTTONS_SKIPPED, parts.fileButtonVersion, parts.launcherButtonVersion));
  if (parts.holdsSettings && !parts.loadsSettings)
    add(Skipped(IDS_SETTINGS_SKIPPED, parts.fileOptionVersion, parts.launcherOptionVersion));
  return lines;
}

// The preparation's question and conversion: PrepareRestore, and for a
// legacy file text 6, then ConvertForRestore on Yes, the owner's caption
// telling a binary file's conversion. A PREPARE_ outcome; nothing else shown.
int PrepareAndConvert(OsWindow owner, const char *path, RestorePlan *plan) {
  t_keptOriginal.clear();
  RestoreRequest request = {};
  request.path = path;
  int rc = PrepareRestore(&request, plan);
  // A file cut off would leave the launcher without what was after the
  // cut: loaded only when the user says so (No is the default).
  if (rc == PREPARE_CUT_OFF) {
    if (OsMessageBox(owner, Text(IDS_CUT_OFF).c_str(), JT_CAPTION,
                     OS_MB_YESNO | OS_MB_ICONEXCLAMATION | OS_MB_DEFBUTTON2) != OS_IDYES)
      return PREPARE_DECLINED;
    request.acceptCutOff = 1;
    rc = PrepareRestore(&request, plan);
  }
  if (rc != PREPARE_NEEDS_CONVERSION) return rc;
  if (Ask(owner, IDS_CONVERT) != OS_IDYES) return PREPARE_DECLINED;
  if (plan->legacy == BACKUP_FILE_LEGACY_BINARY) OsSetWindowCaption(owner, JT_CONVERTING);
  rc = ConvertForRestore(&request, CONVERT_KEEP_ORIGINAL, plan);
  t_keptOriginal = plan->keptPath;
  return rc;
}

// The dialog's one table of the preparation's refusals, every message owned
// by `owner`. A caption changed for a conversion is put back: the dialog
// stays open.
void ShowRefusal(OsWindow owner, const char *path, int outcome, const RestorePlan &plan) {
  if (plan.legacy == BACKUP_FILE_LEGACY_BINARY && outcome != PREPARE_DECLINED) OsSetWindowCaption(owner, JT_CAPTION);
  // A file converted and then refused: where its original went is told
  // here, as no job follows.
  std::string note = KeptNote();
  t_keptOriginal.clear();
  switch (outcome) {
    case PREPARE_DECLINED:
      return;
    case PREPARE_TOO_NEW:
    case PREPARE_CONVERTED_TOO_NEW:
      Warn(owner, Text(IDS_TOO_NEW) + note);
      return;
    case PREPARE_NOT_CONVERTED:
    case PREPARE_CONVERT_RACED:
    case PREPARE_PREVIEW_FAILED:
      Warn(owner, NotConvertedText(path, outcome, plan));
      return;
    case PREPARE_NOTHING_LOADABLE: {
      std::string skipped = SkippedParts(plan.parts);
      Warn(owner, (skipped.empty() ? Text(IDS_NOTHING_TO_LOAD) : skipped) + "\n" + Text(IDS_NOTHING_RESTORED) + note);
      return;
    }
    default:  // no file, unreadable, no backup file
      NotRead(owner, path, ReadCause(plan.info.kind, path));
      if (!note.empty()) OsMessageBox(owner, note.substr(1).c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONINFORMATION);
      return;
  }
}

// The load check's result for a refusal, as CheckBackupFile has always
// given it.
int CheckResult(int outcome, const RestorePlan &plan) {
  bool binary = plan.legacy == BACKUP_FILE_LEGACY_BINARY;
  switch (outcome) {
    case PREPARE_READY:
    case PREPARE_NOTHING_LOADABLE:  // the levels are the job's to tell
      return CHECK_LOADABLE;
    case PREPARE_DECLINED:
    case PREPARE_NOT_CONVERTED:
    case PREPARE_CONVERT_RACED:
    case PREPARE_PREVIEW_FAILED:
      return binary ? CHECK_NOT_CONVERTED : CHECK_NOT_LOADED;
    case PREPARE_TOO_NEW:
    case PREPARE_CONVERTED_TOO_NEW:
      return CHECK_NOT_LOADED;
    default:  // the kind of a file that cannot be read
      return plan.info.kind;
  }
}

}  // namespace

int CheckBackupFile(OsWindow owner, const char *path, BackupFileInfo *info) {
  RestorePlan plan;
  int outcome = PrepareAndConvert(owner, path, &plan);
  if (info != nullptr) *info = plan.info;
  int result = CheckResult(outcome, plan);
  if (result != CHECK_LOADABLE) ShowRefusal(owner, path, outcome, plan);
  return result;
}

int PrepareDialogRestore(OsWindow owner, const char *path, BackupFileInfo *info) {
  RestorePlan plan;
  int outcome = PrepareAndConvert(owner, path, &plan);
  if (info != nullptr) *info = plan.info;
  if (outcome == PREPARE_READY) return 1;
  ShowRefusal(owner, path, outcome, plan);
  return 0;
}

int ShowRestoreOutcome(OsWindow job, int outcome, const RestoreReport *report, const char *path) {
  if (path == nullptr) path = "";
  // The last message of the job also tells where the original of a file
  // converted for it was kept (its own texts first, byte for byte).
  std::string note = KeptNote();
  t_keptOriginal.clear();
  switch (outcome) {
    case RESTORE_DONE: {
      std::string skipped = SkippedParts(report->parts);
      if (!skipped.empty()) Warn(job, skipped);
      OsMessageBox(job, (Text(IDS_RESTORE_DONE) + note).c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONINFORMATION);
      return 0;
    }
    case RESTORE_NOTHING_LOADABLE: {
      std::string skipped = SkippedParts(report->parts);
      Warn(job, (skipped.empty() ? Text(IDS_NOTHING_TO_LOAD) : skipped) + "\n" + Text(IDS_NOTHING_RESTORED) + note);
      return 1;
    }
    case RESTORE_NO_UNDO: {
      char folder[OS_MAX_PATH] = "";
      UndoFolderPath(folder, sizeof folder);
      Warn(job, TextWithCause(IDS_UNDO_FAILED, folder, FailureCause(report->undoFailure, report->undoSystemCode)) + note);
      return 1;
    }
    case RESTORE_UNDO_NOT_DURABLE:  // one that may not outlast a power cut is no way back either
      Warn(job, TextWithCause(IDS_UNDO_FAILED, report->undoPath, "") + note);
      return 1;
    case RESTORE_NO_SET:
      Warn(job, Text(IDS_NO_NEW_SET) + "\n" + Text(report->settingsLoaded ? IDS_SETTINGS_LOADED : IDS_NOTHING_RESTORED) + note);
      return 1;
    case RESTORE_EMPTY_PATH:
      return 1;
    case RESTORE_UNREADABLE:
      // The file went or became unreadable after the check: say so, rather
      // than close the job dialog in silence.
      NotRead(job, path, ReadCause(BACKUP_FILE_NOT_WHOLE, path));
      if (!note.empty()) OsMessageBox(job, note.substr(1).c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONINFORMATION);
      return 1;
    default:  // changed since the check
      NotRead(job, path, DialogText(IDS_CAUSE_CHANGED));
      if (!note.empty()) OsMessageBox(job, note.substr(1).c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONINFORMATION);
      return 1;
  }
}

int RunDialogRestoreJob(OsWindow job, const char *path, const BackupFileInfo *prepared, int exact,
                        const JobProgress *progress, const UndoStep *undoStep) {
  RestoreRequest request = {};
  request.path = path;
  request.exact = exact;
  request.undoStep = undoStep;  // an undo records its step in its own undo backup, as kbk undo does
  request.classified = prepared;
  request.progress = progress;
  RestoreReport report;
  int outcome = RunRestoreJob(&request, &report);
  return ShowRestoreOutcome(job, outcome, &report, path);
}
