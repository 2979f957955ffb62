// The shell's process-wide state; see app_state.h.
#include "app/app_state.h"

HINSTANCE AppInstance;
HWND MainDlgWnd;
int JobFailed;
RestoreTarget JobRestore;
BackupFileInfo PreparedFile;
