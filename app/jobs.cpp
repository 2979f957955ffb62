// The two job procedures. Each runs on the job thread that OpenJobDlg
// starts; it reaches the main dialog and the job dialog only through window
// messages, which the main thread serves while it runs the job dialog.
#include "app/app_rules.h"
#include "app/app_state.h"
#include "app/failure_text.h"
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "jtext.h"
#include "launcher/KStdLib.h"
#include "launcher/KavelDlg.h"
#include "os/os.h"
#include "res/resource.h"

#include <commctrl.h>

#include <string.h>

namespace {

const int kNameCapacity = FILE_FIELD_CAPACITY;
const int kCompletionCapacity = 64;    // string 8
const intptr_t kRestoreRange = RESTORE_PROGRESS_TOTAL << 16;  // 0 to the restore's steps
// The shell's rules stay beneath the engine: their backup range is checked
// against the writer's steps here.
static_assert(BACKUP_PROGRESS_FIXED == 10, "BackupProgressRange adds the backup's fixed steps");

// Position, range, step, in this order, before the status text is set.
HWND PrepareProgress(HWND job, intptr_t range) {
  HWND bar = GetDlgItem(job, KAVEL_JOB_PROGRESS);
  SendMessageA(bar, PBM_SETPOS, 0, 0);
  SendMessageA(bar, PBM_SETRANGE, 0, (LPARAM)range);
  SendMessageA(bar, PBM_SETSTEP, 1, 0);
  return bar;
}

void ShowStatus(HWND job, const char *text) {
  Sleep(100);
  SetDlgItemTextA(job, KAVEL_JOB_STATUS, text);
  Sleep(400);
}

void ShowCompletion(HWND job, unsigned id) {
  char text[kCompletionCapacity];
  OsLoadString(AppInstance, id, text, kCompletionCapacity);
  OsMessageBox(job, text, JT_CAPTION, OS_MB_OK | OS_MB_ICONINFORMATION);
}

// The engine's progress on the job dialog's bar, in the bar's own messages.
void AdvanceBar(void *bar, int steps) { OsAdvanceProgress(bar, steps); }

// The job's last steps, on every path: the outcome, then the job-end message.
[[noreturn]] void EndJob(HWND job, int failed) {
  JobFailed = failed;
  PostMessageA(job, KAVEL_JOB_END, 0, 0);
  ExitThread(1);
}

}  // namespace

void RestoreJobProc(void *jobDialog) {
  HWND job = static_cast<HWND>(jobDialog);
  HWND bar = PrepareProgress(job, kRestoreRange);
  ShowStatus(job, JT_STATUS_LOADING);
  // The dialog prepared the file (and converted it) before the launcher was
  // asked to exit; the job reads it again, and its word is final.
  JobProgress progress = {AdvanceBar, bar};
  EndJob(job, RunDialogRestoreJob(job, JobRestore.path, &PreparedFile, JobRestore.exact, &progress, JobRestore.undoStep));
}

void BackupJobProc(void *jobDialog) {
  HWND job = static_cast<HWND>(jobDialog);
  // A launcher with no stored set has no items to count (the writer takes
  // it for an empty one, too).
  HWND bar = PrepareProgress(job, BackupProgressRange(CountButtonItems()));
  ShowStatus(job, JT_STATUS_SAVING);
  char name[kNameCapacity];
  GetDlgItemTextA(MainDlgWnd, IDC_SAVE_FILE, name, kNameCapacity);
  char title[BACKUP_TITLE_SIZE];  // field 1008: at most BACKUP_TITLE_MAX bytes reach the file
  GetDlgItemTextA(MainDlgWnd, IDC_SAVE_TITLE, title, BACKUP_TITLE_SIZE);
  unsigned flags = 0;
  if (IsDlgButtonChecked(MainDlgWnd, IDC_CONTENT_BUTTONS) == BST_CHECKED) flags |= BACKUP_BUTTONS;
  if (IsDlgButtonChecked(MainDlgWnd, IDC_CONTENT_SETTINGS) == BST_CHECKED) flags |= BACKUP_SETTINGS;
  if (flags == 0) {
    ErrorMsg(AppInstance, job, IDS_NO_CONTENT, JT_CAPTION);
    EndJob(job, 1);
  }
  // A longer name than the read took would be cut into the name of some
  // other file: it cannot be saved under the name shown. (Read again with
  // room to spare: the text length of a window may overstate DBCS text.)
  char whole[2 * kNameCapacity];
  GetDlgItemTextA(MainDlgWnd, IDC_SAVE_FILE, whole, (int)sizeof whole);
  if (strlen(whole) >= (size_t)kNameCapacity) {
    ShowBackupNameTooLong(job, whole);
    EndJob(job, 1);
  }
  JobProgress progress = {AdvanceBar, bar};
  OsClearLastFailure();  // a backup that fails for want of memory has no file reason
  int result = CreateBackupFile(name, flags, title, &progress);
  int systemCode = 0;
  OsFailure failure = OsLastFailure(&systemCode);
  if (ShowBackupFailure(job, result, name, failure, systemCode) != 0) EndJob(job, 1);
  ShowCompletion(job, IDS_BACKUP_DONE);
  EndJob(job, 0);
}
