// KBackup.exe start-up: the launcher's option data version test, the file
// named on the command line, and the main dialog.
#include "app/app_rules.h"
#include "app/app_state.h"
#include "jtext.h"
#include "launcher/KStdLib.h"
#include "launcher/binding.h"
#include "launcher/KavelDlg.h"
#include "os/os.h"
#include "res/resource.h"

#include <commctrl.h>

namespace {

// The launcher's DLLs, from this program's folder. Without them not even
// ErrorMsg exists, so the refusal is a plain message box of our own.
bool LauncherBound() {
  LauncherBindResult bind;
  if (BindLauncher(&bind) == LAUNCHER_BOUND) return true;
  char text[1024];
  LauncherBindMessage(&bind, text, sizeof text);
  OsMessageBox(nullptr, text, JT_CAPTION, OS_MB_OK | OS_MB_ICONERROR);
  return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int) {
  AppInstance = instance;
  if (!LauncherBound()) return 1;
  int opVersion = 0;
  DllVersion(nullptr, &opVersion, nullptr);
  if (!OptionVersionAccepted(opVersion)) {
    ErrorMsg(AppInstance, nullptr, IDS_BAD_VERSION, JT_CAPTION);
    return 1;
  }
  // The manifest selects common controls 6, which want registering.
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  char initialName[FILE_FIELD_CAPACITY + 1] = "";
  ExtractFileNameFromCmdLine(cmdLine, initialName);
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDlgProc, (LPARAM)initialName);
  return 0;
}
