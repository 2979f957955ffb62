// The automatic backups dialog (IDD_SCHEDULE), opened from the window menu:
// its fields filled from what is registered, the controls that the choice
// of when reaches, the folder's browse button, OK and Cancel. What it shows
// and does is schedule_flow's; this file only moves it in and out of the
// controls. ScheduleDlgProc only dispatches.
#include "app/app_state.h"
#include "app/schedule_flow.h"
#include "app/text_format.h"
#include "res/resource.h"

#include <shlobj.h>

#include <string>

namespace {

const int kFieldCapacity = 260;  // the folder, with the terminator
const int kWhen[] = {IDC_SCHED_DAILY, IDC_SCHED_LOGON, IDC_SCHED_OFF};
// Reached by the choice of when: the time by daily alone, the rest by both.
const int kTimeControls[] = {IDC_SCHED_HOUR, IDC_SCHED_MINUTE};
const int kBackupControls[] = {IDC_SCHED_FOLDER, IDC_SCHED_BROWSE, IDC_SCHED_KEEP, IDC_SCHED_BUTTONS,
                               IDC_SCHED_SETTINGS};

std::string FieldText(HWND dialog, int id) {
  char text[kFieldCapacity];
  GetDlgItemTextA(dialog, id, text, kFieldCapacity);
  return text;
}

void ApplyWhen(HWND dialog, int mode) {
  CheckRadioButton(dialog, IDC_SCHED_DAILY, IDC_SCHED_OFF, kWhen[mode]);
  for (int id : kTimeControls) EnableWindow(GetDlgItem(dialog, id), mode == SCHEDULE_DAILY);
  for (int id : kBackupControls) EnableWindow(GetDlgItem(dialog, id), mode != SCHEDULE_OFF);
}

int CheckedWhen(HWND dialog) {
  for (int mode = SCHEDULE_DAILY; mode <= SCHEDULE_OFF; ++mode)
    if (IsDlgButtonChecked(dialog, kWhen[mode]) == BST_CHECKED) return mode;
  return SCHEDULE_OFF;
}

BOOL OnInitDialog(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_SCHED_HOUR, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageA(dialog, IDC_SCHED_MINUTE, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageA(dialog, IDC_SCHED_KEEP, EM_LIMITTEXT, 6, 0);
  SendDlgItemMessageA(dialog, IDC_SCHED_FOLDER, EM_LIMITTEXT, kFieldCapacity - 1, 0);
  ScheduledTask task;
  ScheduleError error;
  int queried = ScheduleQuery(&task, &error);
  SetDlgItemTextA(dialog, IDC_SCHED_STATUS, ScheduleStatusText(queried, task, error).c_str());
  ScheduleForm form = OpeningForm(queried, task);
  SetDlgItemTextA(dialog, IDC_SCHED_HOUR, form.hour.c_str());
  SetDlgItemTextA(dialog, IDC_SCHED_MINUTE, form.minute.c_str());
  SetDlgItemTextA(dialog, IDC_SCHED_FOLDER, form.folder.c_str());
  SetDlgItemTextA(dialog, IDC_SCHED_KEEP, form.keep.c_str());
  CheckDlgButton(dialog, IDC_SCHED_BUTTONS, form.buttons ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_SCHED_SETTINGS, form.settings ? BST_CHECKED : BST_UNCHECKED);
  ApplyWhen(dialog, form.mode);
  SendMessageA(dialog, WM_SETICON, ICON_SMALL, (LPARAM)LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_APP)));
  // The checked choice of when is its group's tab stop: start there.
  SetFocus(GetDlgItem(dialog, kWhen[form.mode]));
  return FALSE;
}

// The shell's folder picker, starting nowhere in particular; the chosen
// folder replaces the field's text.
void OnBrowse(HWND dialog) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::string title = LoadText(IDS_SCHED_BROWSE);
  BROWSEINFOA info = {};
  info.hwndOwner = dialog;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
  if (chosen != nullptr) {
    char path[MAX_PATH];
    if (SHGetPathFromIDListA(chosen, path)) SetDlgItemTextA(dialog, IDC_SCHED_FOLDER, path);
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

// OK: what the fields ask, done as kbk schedule does it; the dialog stays
// open when it was refused, so that the fields can be put right.
void OnOk(HWND dialog) {
  ScheduleForm form;
  form.mode = CheckedWhen(dialog);
  form.hour = FieldText(dialog, IDC_SCHED_HOUR);
  form.minute = FieldText(dialog, IDC_SCHED_MINUTE);
  form.folder = FieldText(dialog, IDC_SCHED_FOLDER);
  form.keep = FieldText(dialog, IDC_SCHED_KEEP);
  form.buttons = IsDlgButtonChecked(dialog, IDC_SCHED_BUTTONS) == BST_CHECKED;
  form.settings = IsDlgButtonChecked(dialog, IDC_SCHED_SETTINGS) == BST_CHECKED;
  if (ApplyScheduleForm(dialog, form) == SCHEDULE_APPLIED) EndDialog(dialog, IDOK);
}

BOOL OnCommand(HWND dialog, int id) {
  switch (id) {
    case IDC_SCHED_DAILY:
    case IDC_SCHED_LOGON:
    case IDC_SCHED_OFF:
      ApplyWhen(dialog, id - IDC_SCHED_DAILY);
      return TRUE;
    case IDC_SCHED_BROWSE:
      OnBrowse(dialog);
      return TRUE;
    case IDOK:
      OnOk(dialog);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK ScheduleDlgProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog);
    case WM_COMMAND:
      return OnCommand(dialog, LOWORD(wparam));
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case WM_HELP:
      OpenHelpFile();
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void OpenScheduleDialog(HWND owner) {
  DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_SCHEDULE), owner, ScheduleDlgProc, 0);
}
