// ExitLauncher: asks the running (stand-in) launcher to close and waits a
// bounded time for it to go.
#include "launcher/KavelDlg.h"
#include "launcher/stub/launcher/KavelLauncher.h"

#include <windows.h>

namespace {

const DWORD kWaitMs = 5000;
const int kMaxWindows = 4;  // more launcher windows than this: give up

// True once the window's process has ended (the window itself when it lives
// in this process, as in the tests).
bool CloseAndWait(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = nullptr;
  if (pid != 0 && pid != GetCurrentProcessId()) process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  PostMessageA(window, WM_CLOSE, 0, 0);
  if (process != nullptr) {
    bool gone = WaitForSingleObject(process, kWaitMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
  }
  for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
    if (!IsWindow(window)) return true;
    Sleep(50);
  }
  return !IsWindow(window);
}

void ShowNotClosed(HWND owner) {
  MessageBoxW(owner,
              L"Kavelランチャーを終了できませんでした。\n"
              L"ランチャーを終了してから、もう一度実行してください。",
              L"Kavelランチャー", MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// 0 when no launcher runs (any more); 1 when one did not close in time, after
// telling the user so.
extern "C" KAVELDLGAPI int KAVELDLGCALL ExitLauncher(void *owner) {
  for (int i = 0; i < kMaxWindows; ++i) {
    HWND window = FindWindowA(KAVEL_LAUNCHER_CLASS, nullptr);
    if (window == nullptr) return 0;
    if (!CloseAndWait(window)) break;
  }
  if (FindWindowA(KAVEL_LAUNCHER_CLASS, nullptr) == nullptr) return 0;
  ShowNotClosed(static_cast<HWND>(owner));
  return 1;
}
