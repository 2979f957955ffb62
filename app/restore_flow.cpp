// The dialog's load check and its table of restore outcomes; see
// restore_flow.h.
#include "app/restore_flow.h"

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

void NotRead(OsWindow owner) { ErrorMsg(OsProgramInstance(), owner, IDS_NOT_READ, JT_CAPTION); }

// The original of a file the check converted, told after the job's own
// texts (text 24) by the message that ends the job: the check and the
// outcome run on one job thread, one job at a time.
thread_local std::string t_keptOriginal;

// "\n" and text 24 with the kept name, or "" when nothing was converted.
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

// Converts a legacy file in place on Yes: CHECK_LOADABLE, or the kind's
// refusal with every message shown.
int Convert(OsWindow owner, const char *path, int kind, BackupFileInfo *info) {
  bool binary = kind == BACKUP_FILE_LEGACY_BINARY;
  int refused = binary ? CHECK_NOT_CONVERTED : CHECK_NOT_LOADED;
  if (Ask(owner, IDS_CONVERT) != OS_IDYES) return refused;
  if (binary) OsSetWindowCaption(owner, JT_CONVERTING);
  char kept[OS_MAX_PATH + 4];
  int rc = ConvertInPlace(path, kind, CONVERT_KEEP_ORIGINAL, kept, sizeof kept);
  // In place but its folder not pushed to disk: it can be loaded all the
  // same; one that another program converted meanwhile is looked at as it is.
  if (rc != CONVERT_DONE && rc != CONVERT_NOT_DURABLE && rc != CONVERT_NOT_LEGACY) {
    if (binary) OsSetWindowCaption(owner, JT_CAPTION);
    Warn(owner, Text(IDS_NOT_CONVERTED));
    return refused;
  }
  t_keptOriginal = kept;
  int now = ClassifyBackupFile(path, info);
  if (binary && rc != CONVERT_NOT_LEGACY) return CHECK_LOADABLE;  // the job reads what the conversion made
  // The converted file holds the current layout: only its versions count.
  if (now == BACKUP_FILE_LOADABLE) return CHECK_LOADABLE;
  std::string note = KeptNote();
  t_keptOriginal.clear();  // told here: no job follows
  if (now == BACKUP_FILE_TOO_NEW) {
    Warn(owner, Text(IDS_TOO_NEW) + note);
    return CHECK_NOT_LOADED;
  }
  NotRead(owner);
  if (!note.empty()) OsMessageBox(owner, note.substr(1).c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONINFORMATION);
  return BACKUP_FILE_NOT_WHOLE;
}

}  // namespace

int CheckBackupFile(OsWindow owner, const char *path, BackupFileInfo *info) {
  t_keptOriginal.clear();
  BackupFileInfo found;
  int kind = ClassifyBackupFile(path, &found);
  if (info != nullptr) *info = found;
  // A file cut off would leave the launcher without what was after the
  // cut: loaded only when the user says so (No is the default).
  if ((kind == BACKUP_FILE_LOADABLE || kind == BACKUP_FILE_LEGACY_KEYED) && found.cutOff &&
      OsMessageBox(owner, Text(IDS_CUT_OFF).c_str(), JT_CAPTION, OS_MB_YESNO | OS_MB_ICONEXCLAMATION | OS_MB_DEFBUTTON2) !=
          OS_IDYES)
    return CHECK_NOT_LOADED;
  switch (kind) {
    case BACKUP_FILE_LOADABLE:
      return CHECK_LOADABLE;
    case BACKUP_FILE_LEGACY_BINARY:
    case BACKUP_FILE_LEGACY_KEYED:
      return Convert(owner, path, kind, info);
    case BACKUP_FILE_TOO_NEW:
      Warn(owner, Text(IDS_TOO_NEW));
      return CHECK_NOT_LOADED;
    default:  // the probe's result, or BACKUP_FILE_NOT_WHOLE
      NotRead(owner);
      return kind;
  }
}

int ShowRestoreOutcome(OsWindow job, int outcome, const RestoreReport *report) {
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
    case RESTORE_NO_UNDO:
    case RESTORE_UNDO_NOT_DURABLE:  // one that may not outlast a power cut is no way back either
      Warn(job, Text(IDS_UNDO_FAILED) + note);
      return 1;
    case RESTORE_NO_SET:
      Warn(job, Text(IDS_NO_NEW_SET) + "\n" + Text(report->settingsLoaded ? IDS_SETTINGS_LOADED : IDS_NOTHING_RESTORED) + note);
      return 1;
    case RESTORE_EMPTY_PATH:
      return 1;
    default:
      // The file went, changed or became unreadable after the check: say
      // so, rather than close the job dialog in silence.
      NotRead(job);
      if (!note.empty()) OsMessageBox(job, note.substr(1).c_str(), JT_CAPTION, OS_MB_OK | OS_MB_ICONINFORMATION);
      return 1;
  }
}
