// The main dialog: the two modes, the title of the file to load, the browse
// buttons, Execute, Close and Help, and the window menu's undo and automatic
// backups. MainDlgProc only dispatches; each On... handler does one thing.
#include "app/app_rules.h"
#include "app/app_state.h"
#include "app/failure_text.h"
#include "app/restore_flow.h"
#include "app/text_format.h"
#include "app/undo_flow.h"
#include "engine/engine.h"
#include "engine/undo.h"
#include "jtext.h"
#include "launcher/KStdLib.h"
#include "launcher/KavelDlg.h"
#include "os/os.h"
#include "res/resource.h"

#include <shellapi.h>

#include <string.h>

namespace {

const int kNameCapacity = FILE_FIELD_CAPACITY;
const int kTitleLimit = BACKUP_TITLE_SIZE;  // field 1008: at most BACKUP_TITLE_MAX bytes reach the file
const int kInitialCapacity = 259;  // the field text handed to the file dialog
const int kFilterCapacity = 256;   // string 2
const int kTitleBufferSize = 64;   // ReadBackupTitle fills at most 62 bytes

// In the order in which a mode switch enables or disables them.
const int kLoadControls[] = {IDC_LOAD_FILE, IDC_LOAD_BROWSE, IDC_LOAD_TITLE};
const int kSaveControls[] = {IDC_SAVE_FILE, IDC_SAVE_BROWSE, IDC_SAVE_TITLE, IDC_CONTENT_FRAME,
                             IDC_CONTENT_BUTTONS, IDC_CONTENT_SETTINGS};

void ApplyMode(HWND dialog, int radioId) {
  CheckRadioButton(dialog, IDC_LOAD_MODE, IDC_SAVE_MODE, radioId);
  BOOL load = radioId == IDC_LOAD_MODE;
  for (int id : kLoadControls) EnableWindow(GetDlgItem(dialog, id), load);
  for (int id : kSaveControls) EnableWindow(GetDlgItem(dialog, id), !load);
}

// The window menu's own commands, below a separator, so that the dialog's
// controls stay as they are.
void AddMenuCommands(HWND dialog) {
  HMENU menu = GetSystemMenu(dialog, FALSE);
  if (menu == nullptr) return;
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, IDM_UNDO_RESTORE, LoadText(IDS_MENU_UNDO).c_str());
  AppendMenuA(menu, MF_STRING, IDM_SCHEDULE, LoadText(IDS_MENU_SCHEDULE).c_str());
}

BOOL OnInitDialog(HWND dialog, const char *initialName) {
  MainDlgWnd = dialog;
  AddMenuCommands(dialog);
  SendDlgItemMessageA(dialog, IDC_LOAD_FILE, EM_LIMITTEXT, kNameCapacity, 0);
  SendDlgItemMessageA(dialog, IDC_SAVE_FILE, EM_LIMITTEXT, kNameCapacity, 0);
  SendDlgItemMessageA(dialog, IDC_SAVE_TITLE, EM_LIMITTEXT, kTitleLimit, 0);
  // Raises EN_CHANGE, so a name from the command line shows its title at once.
  SetDlgItemTextA(dialog, IDC_LOAD_FILE, initialName != nullptr ? initialName : "");
  CheckDlgButton(dialog, IDC_CONTENT_BUTTONS, BST_CHECKED);
  CheckDlgButton(dialog, IDC_CONTENT_SETTINGS, BST_CHECKED);
  CheckRadioButton(dialog, IDC_LOAD_MODE, IDC_SAVE_MODE, IDC_LOAD_MODE);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_LOAD_MODE, BN_CLICKED),
               (LPARAM)GetDlgItem(dialog, IDC_LOAD_MODE));
  SendMessageA(dialog, WM_SETICON, ICON_SMALL, (LPARAM)LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_APP)));
  // Checking radio button 1000 made it a tab stop ahead of field 1001, so
  // the default focus would land on the button: put it in the field.
  SetFocus(GetDlgItem(dialog, IDC_LOAD_FILE));
  return FALSE;
}

void OnLoadNameChanged(HWND dialog) {
  char name[kNameCapacity];
  GetDlgItemTextA(dialog, IDC_LOAD_FILE, name, kNameCapacity);
  char title[kTitleBufferSize];
  title[0] = '\0';
  ReadBackupTitle(name, title);
  SetDlgItemTextA(dialog, IDC_LOAD_TITLE, title);
}

// Browse for the file to load (mode 1, field 1001) or to create (mode 2,
// field 1006, which gets ".kbk" unless it has it).
void OnBrowse(HWND dialog, int fieldId, int mode) {
  char initial[kInitialCapacity];
  GetDlgItemTextA(dialog, fieldId, initial, kInitialCapacity);
  char filter[kFilterCapacity];
  OsLoadString(AppInstance, IDS_FILTER, filter, kFilterCapacity);
  char chosen[kInitialCapacity + 4 + 1];  // a chosen name, ".kbk", the terminator
  chosen[0] = '\0';
  if (OpenFileCommDlg(AppInstance, dialog, mode, filter, initial, "", chosen) == 0) return;
  chosen[sizeof chosen - 5] = '\0';  // the dialog promises at most 259 characters
  if (mode == 2) AppendBackupExtension(chosen, sizeof chosen);
  SetDlgItemTextA(dialog, fieldId, chosen);
}

// The dialog's one restore, for Execute and for the undo command: the file
// prepared, the launcher asked to exit, then the job on the job dialog, which
// reads `path` again and loads it (exactly, and with its step recorded: an
// undo backup). 0 when the job succeeded; 1 when it failed or never started,
// every message shown. JobFailed starts at 1 for
// each run, so that a job dialog that could not even start its job does not
// count as a success (the job overwrites it).
int RestoreThroughDialog(HWND dialog, const char *path, int exact, const UndoStep *undoStep) {
  // A longer name than the job reads would be cut into the name of some
  // other file: refused before the launcher is asked to exit.
  size_t length = strlen(path);
  if (length >= sizeof JobRestore.path) {
    OsMessageBox(dialog, TextWithCause(IDS_NOT_READ, path, DialogText(IDS_CAUSE_TOO_LONG)).c_str(), JT_CAPTION,
                 OS_MB_OK | OS_MB_ICONEXCLAMATION);
    return 1;
  }
  // The file is looked at (and a legacy one converted, once the user
  // agrees) while the launcher still runs: a file that is refused leaves
  // it running, and it is asked to exit only when something will be loaded.
  if (!PrepareDialogRestore(dialog, path, &PreparedFile)) return 1;
  if (ExitLauncher(dialog) != 0) {
    SetWindowTextA(dialog, JT_CAPTION);  // a binary file's conversion may have changed it
    return 1;
  }
  memcpy(JobRestore.path, path, length + 1);
  JobRestore.exact = exact;
  JobRestore.undoStep = undoStep;  // lives until the job dialog has ended
  JobFailed = 1;
  OpenJobDlg(dialog, RestoreJobProc);
  // The dialog stays open after a failed job: a binary file's conversion
  // before it may have changed the caption.
  if (JobFailed != 0) SetWindowTextA(dialog, JT_CAPTION);
  return JobFailed;
}

// The job's outcome decides: success ends the dialog, failure leaves it open.
void OnExecute(HWND dialog) {
  char name[kNameCapacity];
  if (IsDlgButtonChecked(dialog, IDC_LOAD_MODE) == BST_CHECKED) {
    GetDlgItemTextA(dialog, IDC_LOAD_FILE, name, kNameCapacity);
    if (name[0] == '\0') {
      OsBeep();
      return;
    }
    // Read again with room to spare: the text length of a window may
    // overstate DBCS text, and a longer name must be refused whole.
    char whole[2 * kNameCapacity];
    GetDlgItemTextA(dialog, IDC_LOAD_FILE, whole, (int)sizeof whole);
    if (RestoreThroughDialog(dialog, whole, 0, nullptr) == 0) EndDialog(dialog, IDOK);
    return;
  } else {
    GetDlgItemTextA(dialog, IDC_SAVE_FILE, name, kNameCapacity);
    if (name[0] == '\0') {
      OsBeep();
      return;
    }
    JobFailed = 1;
    OpenJobDlg(dialog, BackupJobProc);
  }
  if (JobFailed == 0) EndDialog(dialog, IDOK);
}

// The window menu's undo: the undo backup the undo history names (an
// interrupted undo is finished, a done one brings back what it replaced),
// loaded exactly and with its step recorded, as kbk undo loads it, through
// the dialog's own restore; success ends the dialog as after any restore.
void OnUndoRestore(HWND dialog) {
  char path[OS_MAX_PATH];
  UndoStep step;
  if (AskUndoRestore(dialog, path, sizeof path, &step) == 0) return;
  if (RestoreThroughDialog(dialog, path, 1, &step) == 0) EndDialog(dialog, IDOK);
}

// The window menu's commands; everything else is the system's.
BOOL OnSysCommand(HWND dialog, WPARAM command) {
  switch (command & 0xFFF0) {
    case IDM_UNDO_RESTORE:
      OnUndoRestore(dialog);
      return TRUE;
    case IDM_SCHEDULE:
      OpenScheduleDialog(dialog);
      return TRUE;
  }
  return FALSE;
}

BOOL OnCommand(HWND dialog, int id, int notification) {
  switch (id) {
    case IDC_LOAD_MODE:
    case IDC_SAVE_MODE:
      ApplyMode(dialog, id);
      return TRUE;
    case IDC_LOAD_FILE:
      if (notification != EN_CHANGE) return FALSE;
      OnLoadNameChanged(dialog);
      return TRUE;
    case IDC_LOAD_BROWSE:
      OnBrowse(dialog, IDC_LOAD_FILE, 1);
      return TRUE;
    case IDC_SAVE_BROWSE:
      OnBrowse(dialog, IDC_SAVE_FILE, 2);
      return TRUE;
    case IDOK:
      OnExecute(dialog);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void OpenHelpFile() { ShellExecuteA(nullptr, "open", "KBackup.txt", nullptr, nullptr, SW_SHOWNORMAL); }

INT_PTR CALLBACK MainDlgProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog, reinterpret_cast<const char *>(lparam));
    case WM_COMMAND:
      return OnCommand(dialog, LOWORD(wparam), HIWORD(wparam));
    case WM_SYSCOMMAND:
      return OnSysCommand(dialog, wparam);
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    case WM_HELP:
      OpenHelpFile();
      return TRUE;
  }
  return FALSE;
}
