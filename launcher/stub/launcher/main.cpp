// KavelLauncher.exe: a stand-in for the running launcher. It shows one
// window that KavelDlg's ExitLauncher finds by its class and ends when that
// window is closed; with KAVEL_LAUNCHER_REFUSE_ARG it will not close, as a
// launcher that is busy or hung.
#include "launcher/stub/launcher/KavelLauncher.h"

#include <windows.h>

#include <string.h>

namespace {

// Shows one window and runs its message loop until WM_QUIT. WinMain sets both globals before the
// window exists, and LauncherWndProc only reads them. An accepted close runs from WM_CLOSE through
// DestroyWindow and WM_DESTROY to PostQuitMessage, which ends the loop so that WinMain can delete
// the font.
bool g_refuse_close;
HFONT g_font;

LRESULT CALLBACK LauncherWndProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      if (!g_refuse_close) DestroyWindow(window);
      // Returns without DefWindowProcW, whose default for WM_CLOSE destroys the window even when
      // closing is refused.
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT r;
      GetClientRect(window, &r);
      HGDIOBJ old = SelectObject(dc, g_font != nullptr ? (HGDIOBJ)g_font : GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      const wchar_t *text = g_refuse_close ? L"Kavelランチャー（代役）は終了を拒んでいます。"
                                           : L"Kavelランチャー（代役）が動いています。";
      DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      // The old font goes back before the DC is released, so g_font is not left selected when it
      // is deleted.
      SelectObject(dc, old);
      EndPaint(window, &ps);
      return 0;
    }
  }
  return DefWindowProcW(window, msg, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int show) {
  // A substring test: the argument counts anywhere in the command line.
  g_refuse_close = cmdLine != nullptr && strstr(cmdLine, KAVEL_LAUNCHER_REFUSE_ARG) != nullptr;
  g_font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"ＭＳ Ｐゴシック");
  WNDCLASSW wc = {};
  wc.lpfnWndProc = LauncherWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = KAVEL_LAUNCHER_CLASS_W;
  if (!RegisterClassW(&wc)) return 2;
  HWND window = CreateWindowExW(0, KAVEL_LAUNCHER_CLASS_W, L"Kavelランチャー", WS_OVERLAPPEDWINDOW, 40, 40,
                                360, 120, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 2;
  // A start with SW_HIDE still shows the window.
  ShowWindow(window, show == SW_HIDE ? SW_SHOWNORMAL : show);
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (g_font != nullptr) DeleteObject(g_font);
  return 0;
}
