// OpenJobDlg: the modal job dialog (a status text and a progress bar) over
// its owner, running one job procedure on a thread of its own while this
// thread keeps dispatching messages, so that the job can read the owner's
// fields and drive the dialog through window messages.
#include "launcher/KavelDlg.h"

#include <windows.h>
#include <commctrl.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

// An in-memory dialog template, so that the DLL and its static twin used by
// the tests need no resource of their own.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short cx, short cy, const wchar_t *caption, WORD points,
                 const wchar_t *face) {
    Dword(style);
    Dword(0);  // extended style
    count_at_ = words_.size();
    words_.push_back(0);  // control count, set as controls are added
    Rect(0, 0, cx, cy);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    String(caption);
    words_.push_back(points);
    String(face);
  }
  // class_atom: 0x0082 static; class_name used when it is non-null.
  void Control(WORD id, DWORD style, short x, short y, short cx, short cy, WORD class_atom,
               const wchar_t *class_name, const wchar_t *text) {
    if (words_.size() % 2 != 0) words_.push_back(0);  // each item DWORD-aligned
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Rect(x, y, cx, cy);
    words_.push_back(id);
    if (class_name != nullptr) {
      String(class_name);
    } else {
      words_.push_back(0xFFFF);
      words_.push_back(class_atom);
    }
    String(text);
    words_.push_back(0);  // no creation data
    ++words_[count_at_];
  }
  const DLGTEMPLATE *Get() const { return reinterpret_cast<const DLGTEMPLATE *>(words_.data()); }

 private:
  void Dword(DWORD d) {
    words_.push_back(LOWORD(d));
    words_.push_back(HIWORD(d));
  }
  void Rect(short x, short y, short cx, short cy) {
    for (short v : {x, y, cx, cy}) words_.push_back((WORD)v);
  }
  void String(const wchar_t *s) {
    while (*s != L'\0') words_.push_back((WORD)*s++);
    words_.push_back(0);
  }
  std::vector<WORD> words_;  // new'd storage is DWORD-aligned, as the template must be
  size_t count_at_ = 0;
};

struct JobRun {
  KavelJobProc proc;
  HWND dialog;
  bool ended;
};

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Centres the dialog over its owner (the work area when there is none),
// kept on the owner's monitor.
void CentreOverOwner(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT d, o;
  GetWindowRect(dialog, &d);
  MONITORINFO mi = {sizeof mi, {}, {}, 0};
  GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : dialog, MONITOR_DEFAULTTOPRIMARY), &mi);
  if (owner == nullptr || !GetWindowRect(owner, &o)) o = mi.rcWork;
  int w = d.right - d.left, h = d.bottom - d.top;
  int x = o.left + ((o.right - o.left) - w) / 2;
  int y = o.top + ((o.bottom - o.top) - h) / 2;
  if (x + w > mi.rcWork.right) x = mi.rcWork.right - w;
  if (y + h > mi.rcWork.bottom) y = mi.rcWork.bottom - h;
  if (x < mi.rcWork.left) x = mi.rcWork.left;
  if (y < mi.rcWork.top) y = mi.rcWork.top;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK JobDlgProc(HWND dialog, UINT msg, WPARAM, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      CentreOverOwner(dialog);
      return TRUE;
    case KAVEL_JOB_END: {
      JobRun *run = reinterpret_cast<JobRun *>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (run != nullptr) run->ended = true;
      return TRUE;
    }
    case WM_CLOSE:    // a running job cannot be cancelled
    case WM_COMMAND:  // Enter and Esc reach the dialog as IDOK / IDCANCEL
      return TRUE;
  }
  return FALSE;
}

DWORD WINAPI JobThreadMain(LPVOID param) {
  JobRun *run = static_cast<JobRun *>(param);
  run->proc(run->dialog);  // a job procedure normally ends the thread itself
  return 1;
}

HWND CreateJobDialog(HWND owner, JobRun *run) {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  DialogTemplate t(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 200, 50,
                   L"Kavelランチャー", 9, L"ＭＳ Ｐゴシック");
  t.Control(KAVEL_JOB_STATUS, SS_LEFT | SS_NOPREFIX, 10, 9, 180, 10, 0x0082, nullptr, L"");
  t.Control(KAVEL_JOB_PROGRESS, WS_BORDER, 10, 24, 180, 12, 0, PROGRESS_CLASSW, L"");
  return CreateDialogIndirectParamW(ThisModule(), t.Get(), owner, JobDlgProc,
                                    reinterpret_cast<LPARAM>(run));
}

// Dispatches this thread's messages until the job-end message has been
// handled. A job thread that ends without posting it would otherwise leave
// the dialog up for good: once the thread is gone and the queue is drained,
// the loop ends as well. A WM_QUIT seen meanwhile is kept for the caller.
void RunJobLoop(JobRun *run, HANDLE thread, bool *quit, int *quit_code) {
  bool thread_done = false;
  while (!run->ended) {
    DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0) thread_done = true;
    else if (wait == WAIT_FAILED) thread_done = true;
    MSG msg;
    while (!run->ended && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        *quit = true;
        *quit_code = (int)msg.wParam;
        continue;
      }
      if (!IsDialogMessageW(run->dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    if (thread_done) break;
  }
}

}  // namespace

// Returns 0 after the job has ended and the dialog is closed; -1 when the
// dialog or the job thread cannot be created, in which case the job has not
// run and the owner is as it was.
// KBK_KAVELDLG_FAIL=jobdlg makes it fail so, for the tests of its callers.
extern "C" KAVELDLGAPI int KAVELDLGCALL OpenJobDlg(void *owner, KavelJobProc proc) {
  if (proc == nullptr) return -1;
  const char *fail = getenv("KBK_KAVELDLG_FAIL");
  if (fail != nullptr && strcmp(fail, "jobdlg") == 0) return -1;
  HWND owner_wnd = static_cast<HWND>(owner);
  JobRun run = {proc, nullptr, false};
  run.dialog = CreateJobDialog(owner_wnd, &run);
  if (run.dialog == nullptr) return -1;
  HANDLE thread = CreateThread(nullptr, 0, JobThreadMain, &run, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) {
    DestroyWindow(run.dialog);
    return -1;
  }
  // EnableWindow returns non-zero when the owner was disabled already; then
  // it stays so afterwards.
  bool reenable = owner_wnd != nullptr && !EnableWindow(owner_wnd, FALSE);
  ShowWindow(run.dialog, SW_SHOW);
  UpdateWindow(run.dialog);
  ResumeThread(thread);

  bool quit = false;
  int quit_code = 0;
  RunJobLoop(&run, thread, &quit, &quit_code);

  // Enable the owner first so that the activation goes back to it.
  if (reenable) EnableWindow(owner_wnd, TRUE);
  DestroyWindow(run.dialog);
  // The job thread does nothing after posting the job-end message but end.
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
  if (quit) PostQuitMessage(quit_code);
  return 0;
}
