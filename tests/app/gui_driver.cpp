// kbk_gui_driver: drives KBackup.exe's windows from outside, for the GUI
// suite (tools/test.d/50-gui.sh). It runs the steps of its command line in
// order, each with a bounded wait, and ends with exit code 0 when all of them
// held, 1 at the first that did not (saying which and what it saw), 2 on a
// usage error.
//
//   kbk_gui_driver [-t MS] STEP [ARGS]... [STEP [ARGS]...]...
//
// Windows are found by their controls: the main dialog has 1001, 1006 and
// 1009; the automatic backups dialog 1201 and 1211; the job dialog a progress
// bar 1036 and a status text 1113; a message box is any other dialog with a
// text control 0xFFFF. The control steps work on the main dialog, or on the
// automatic backups dialog between wait-schedule and schedule-gone. Clicks that open a
// modal box are posted (BM_CLICK), so that the driver never waits on a box it
// has to answer. Texts are code page 932, as the command line gives them.
#include "jtext.h"
#include "launcher/stub/kstdlib/KStdStub.h"
#include "launcher/stub/launcher/KavelLauncher.h"

#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

DWORD g_timeout = 10000;  // -t: the longest any wait lasts
HWND g_main;               // the main dialog, once found
HWND g_job;                // the job dialog, once found
bool g_onSchedule;         // the control steps work on the automatic backups dialog
const int kMessageText = 0xFFFF;

std::string ClassOf(HWND w) {
  char name[128] = "";
  GetClassNameA(w, name, sizeof name);
  return name;
}

// WM_GETTEXT, not GetWindowText: for a window of another process that gives
// only the caption stored at creation, never an edit control's text.
std::string TextOf(HWND w) {
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &n)) return "";
  std::string text(n + 2, '\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXT, n + 2, (LPARAM)&text[0], SMTO_ABORTIFHUNG, 5000, &got)) return "";
  text.resize(got);
  return text;
}

bool IsDialog(HWND w) { return ClassOf(w) == "#32770"; }

bool IsMainDialog(HWND w) {
  return IsDialog(w) && GetDlgItem(w, 1001) && GetDlgItem(w, 1006) && GetDlgItem(w, 1009);
}

bool IsScheduleDialog(HWND w) { return IsDialog(w) && GetDlgItem(w, 1201) && GetDlgItem(w, 1211); }

bool IsJobDialog(HWND w) {
  HWND bar = GetDlgItem(w, 1036);
  return IsDialog(w) && bar != nullptr && ClassOf(bar) == "msctls_progress32" && GetDlgItem(w, 1113);
}

bool IsMessageBox(HWND w) {
  return IsDialog(w) && !IsMainDialog(w) && !IsJobDialog(w) && !IsScheduleDialog(w) && GetDlgItem(w, kMessageText);
}

bool IsFileDialog(HWND w) {
  return IsDialog(w) && !IsMainDialog(w) && (GetDlgItem(w, 1148) || GetDlgItem(w, 1152));
}

typedef bool (*WindowTest)(HWND);

struct FindState {
  WindowTest test;
  const char *title_part;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND w, LPARAM param) {
  FindState *s = reinterpret_cast<FindState *>(param);
  if (!IsWindowVisible(w)) return TRUE;
  if (s->test != nullptr && !s->test(w)) return TRUE;
  if (s->title_part != nullptr && TextOf(w).find(s->title_part) == std::string::npos) return TRUE;
  s->found.push_back(w);
  return TRUE;
}

std::vector<HWND> FindAll(WindowTest test, const char *title_part = nullptr) {
  FindState s = {test, title_part, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND FindFirst(WindowTest test, const char *title_part = nullptr) {
  std::vector<HWND> all = FindAll(test, title_part);
  return all.empty() ? nullptr : all.front();
}

// Polls `probe` every 50 ms until it holds or `ms` have passed.
template <typename Probe>
bool WaitFor(DWORD ms, Probe probe) {
  DWORD start = GetTickCount();
  for (;;) {
    if (probe()) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(50);
  }
}

bool Fail(const char *fmt, const std::string &a = "", const std::string &b = "") {
  printf("FAIL: ");
  printf(fmt, a.c_str(), b.c_str());
  printf("\n");
  return false;
}

// The dialog the control steps work on.
HWND Target() {
  if (g_onSchedule) return FindFirst(IsScheduleDialog);
  if (g_main == nullptr || !IsWindow(g_main)) g_main = FindFirst(IsMainDialog);
  return g_main;
}

// The target dialog's control, or a failure.
HWND Control(int id) {
  HWND dialog = Target();
  return dialog != nullptr ? GetDlgItem(dialog, id) : nullptr;
}

// String `id` of KBackup.exe's table (the program beside this driver).
std::string ProgramString(int id) {
  static HMODULE program = nullptr;
  if (program == nullptr) {
    char self[MAX_PATH];
    std::string path(self, GetModuleFileNameA(nullptr, self, sizeof self));
    path = path.substr(0, path.find_last_of('\\') + 1) + "KBackup.exe";
    program = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  char text[2048] = "";
  if (program != nullptr) LoadStringA(program, id, text, sizeof text);
  return text;
}

// Points the stand-in KStdLib linked here at the launcher's data folder
// (KBK_LAUNCHER_DATA), without seeding demo data into it.
bool EnsureStoreRead() {
  static bool ready = false;
  if (!ready) ready = KStubReset(nullptr, KSTUB_SEED_EMPTY) == 0;
  return ready || Fail("the launcher data folder cannot be read");
}

// "items+N": the stored entry count of the launcher (KBK_LAUNCHER_DATA) plus N.
long NumberArg(const char *arg) {
  if (strncmp(arg, "items", 5) == 0) {
    if (!EnsureStoreRead()) return -1;
    return KStubStoredEntryCount() + (arg[5] == '+' ? strtol(arg + 6, nullptr, 0) : 0);
  }
  return strtol(arg, nullptr, 0);
}

// ---- Steps ----

bool StepWaitMain() {
  if (!WaitFor(g_timeout, [] { return (g_main = FindFirst(IsMainDialog)) != nullptr; }))
    return Fail("no main dialog");
  std::string caption = TextOf(g_main);
  if (caption != JT_CAPTION) return Fail("main dialog caption is '%s'", caption);
  return true;
}

bool StepNoWindow(WindowTest test, const char *what, DWORD ms) {
  if (WaitFor(ms, [test] { return FindFirst(test) != nullptr; })) return Fail("a %s appeared", what);
  return true;
}

bool StepSetText(int id, const char *text) {
  HWND c = Control(id);
  if (c == nullptr) return Fail("no control %s", std::to_string(id));
  SendMessageA(c, WM_SETTEXT, 0, (LPARAM)text);
  return true;
}

// As typing does: the text replaces the selection at the end of the field,
// within the field's limit.
bool StepType(int id, const char *text) {
  HWND c = Control(id);
  if (c == nullptr) return Fail("no control %s", std::to_string(id));
  int end = (int)TextOf(c).size();
  SendMessageA(c, EM_SETSEL, end, end);
  SendMessageA(c, EM_REPLACESEL, TRUE, (LPARAM)text);
  return true;
}

bool StepSetCheck(int id, int on) {
  HWND c = Control(id);
  if (c == nullptr) return Fail("no control %s", std::to_string(id));
  SendMessageA(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  return true;
}

bool StepClick(int id) {
  HWND c = Control(id);
  if (c == nullptr) return Fail("no control %s", std::to_string(id));
  PostMessageA(c, BM_CLICK, 0, 0);
  return true;
}

bool StepExpectText(int id, const char *text) {
  HWND c = Control(id);
  if (c == nullptr) return Fail("no control %s", std::to_string(id));
  std::string seen;
  if (WaitFor(2000, [&] { return (seen = TextOf(c)) == text; })) return true;
  return Fail("control %s holds '%s'", std::to_string(id), seen);
}

bool StepExpectLength(int id, int length) {
  HWND c = Control(id);
  if (c == nullptr) return Fail("no control %s", std::to_string(id));
  int n = (int)TextOf(c).size();
  if (n == length) return true;
  return Fail("control %s holds %s bytes", std::to_string(id), std::to_string(n));
}

bool StepExpectState(int id, int want, bool checked) {
  HWND c = Control(id);
  if (c == nullptr) return Fail("no control %s", std::to_string(id));
  auto state = [&] {
    return checked ? SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED : IsWindowEnabled(c) != FALSE;
  };
  if (WaitFor(2000, [&] { return state() == (want != 0); })) return true;
  return Fail("control %s is %s", std::to_string(id),
              checked ? (want ? "not checked" : "checked") : (want ? "disabled" : "enabled"));
}

int ButtonId(const char *answer) {
  if (strcmp(answer, "ok") == 0) return IDOK;
  if (strcmp(answer, "yes") == 0) return IDYES;
  if (strcmp(answer, "no") == 0) return IDNO;
  return 0;
}

// Waits for a message box, checks its text, caption, buttons and owner, and
// answers it (ok, yes, no; none leaves it open). which: s:N (string N of the
// program, with the program's caption), t:TEXT, k:TEXT (with the program's
// caption), or any. owner: main, job, none or any.
bool StepBox(const char *which, const char *answer, const char *owner) {
  HWND box = nullptr;
  if (!WaitFor(g_timeout, [&] { return (box = FindFirst(IsMessageBox)) != nullptr; }))
    return Fail("no message box for %s", which);
  // A box is found as soon as its text control exists, which may be a moment
  // before the text is in it.
  std::string text;
  WaitFor(2000, [&] { return !(text = TextOf(GetDlgItem(box, kMessageText))).empty(); });
  std::string caption = TextOf(box);
  printf("box: %s\n", text.c_str());
  if (strncmp(which, "s:", 2) == 0) {
    std::string want = ProgramString(atoi(which + 2));
    if (want.empty()) return Fail("string %s of KBackup.exe is empty", which);
    if (text != want) return Fail("box text is '%s', wanted '%s'", text, want);
    if (caption != JT_CAPTION) return Fail("box caption is '%s'", caption);
  } else if (strncmp(which, "t:", 2) == 0 || strncmp(which, "k:", 2) == 0) {
    if (text != which + 2) return Fail("box text is '%s', wanted '%s'", text, which + 2);
    // k: a text of the program's own, under its caption
    if (which[0] == 'k' && caption != JT_CAPTION) return Fail("box caption is '%s'", caption);
  }
  HWND boxOwner = GetWindow(box, GW_OWNER);
  if (strcmp(owner, "main") == 0 && (boxOwner == nullptr || boxOwner != FindFirst(IsMainDialog)))
    return Fail("the box is not owned by the main dialog");
  if (strcmp(owner, "job") == 0 && (boxOwner == nullptr || !IsJobDialog(boxOwner)))
    return Fail("the box is not owned by the job dialog");
  if (strcmp(owner, "schedule") == 0 && (boxOwner == nullptr || !IsScheduleDialog(boxOwner)))
    return Fail("the box is not owned by the automatic backups dialog");
  if (strcmp(owner, "none") == 0 && boxOwner != nullptr && IsWindowVisible(boxOwner))
    return Fail("the box has an owner window '%s'", TextOf(boxOwner));
  if (strcmp(answer, "none") == 0) return true;  // left open, for a screenshot
  int id = ButtonId(answer);
  bool yesNo = GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr;
  if ((id == IDOK && (yesNo || GetDlgItem(box, IDOK) == nullptr)) || (id != IDOK && !yesNo))
    return Fail("the box does not have the buttons for '%s'", answer);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
  if (!WaitFor(g_timeout, [box] { return !IsWindow(box) || !IsWindowVisible(box); }))
    return Fail("the box did not close");
  return true;
}

// ---- The icon of a message box ----

// The box's icon control: a visible static of the icon kind.
HWND IconControl(HWND box) {
  for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == "Static" && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(c))
      return c;
  return nullptr;
}

// The pixels of a w x h picture: from the screen at (x, y), or (icon set)
// the icon drawn over a background of `fill`.
std::vector<COLORREF> Pixels(int x, int y, int w, int h, HICON icon, COLORREF fill) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(dc, bitmap);
  if (icon != nullptr) {
    RECT all = {0, 0, w, h};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    DrawIconEx(dc, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL);
  } else {
    BitBlt(dc, 0, 0, w, h, screen, x, y, SRCCOPY);
  }
  std::vector<COLORREF> out;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(GetPixel(dc, i, j));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return out;
}

// Which system icon the box shows, told by its picture on the screen (the
// icon handle belongs to the other process): information, exclamation,
// question, hand, none, or unknown.
std::string BoxIconName(HWND box) {
  HWND control = IconControl(box);
  if (control == nullptr) return "none";
  int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
  RECT r;
  GetWindowRect(control, &r);
  std::vector<COLORREF> seen = Pixels(r.left, r.top, w, h, nullptr, 0);
  if (std::count(seen.begin(), seen.end(), seen[0]) == (long)seen.size()) return "none";  // blank
  const struct {
    const char *name;
    LPCSTR id;
  } kIcons[] = {{"information", IDI_ASTERISK}, {"exclamation", IDI_EXCLAMATION}, {"question", IDI_QUESTION},
                {"hand", IDI_HAND}};
  std::string best = "unknown";
  size_t fewest = seen.size() / 20 + 1;  // at most 5% of the pixels may differ
  for (const auto &candidate : kIcons) {
    std::vector<COLORREF> drawn = Pixels(0, 0, w, h, LoadIconA(nullptr, candidate.id), seen[0]);
    size_t differ = 0;
    for (size_t k = 0; k < seen.size(); ++k) differ += seen[k] != drawn[k];
    if (differ < fewest) {
      fewest = differ;
      best = candidate.name;
    }
  }
  return best;
}

// The open message box shows the system icon `name`.
bool StepIcon(const char *name) {
  HWND box = FindFirst(IsMessageBox);
  if (box == nullptr) return Fail("no message box");
  std::string seen;
  if (WaitFor(2000, [&] { return (seen = BoxIconName(box)) == name; })) return true;
  return Fail("the box shows the icon '%s', wanted '%s'", seen, name);
}

// Waits for the job dialog over the disabled main dialog and its status text.
bool StepJob(const char *status) {
  if (!WaitFor(g_timeout, [] { return (g_job = FindFirst(IsJobDialog)) != nullptr; }))
    return Fail("no job dialog");
  const char *want = strcmp(status, "loading") == 0 ? JT_STATUS_LOADING : strcmp(status, "saving") == 0 ? JT_STATUS_SAVING : nullptr;
  std::string seen;
  if (want != nullptr &&
      !WaitFor(g_timeout, [&] { return (seen = TextOf(GetDlgItem(g_job, 1113))) == want; }))
    return Fail("job status is '%s'", seen);
  HWND main = FindFirst(IsMainDialog);
  if (main != nullptr && IsWindowEnabled(main)) return Fail("the main dialog is enabled under the job");
  if (GetWindow(g_job, GW_OWNER) != main) return Fail("the job dialog is not owned by the main dialog");
  return true;
}

bool StepProgress(long high, long pos) {
  if (g_job == nullptr || !IsWindow(g_job)) g_job = FindFirst(IsJobDialog);
  if (g_job == nullptr) return Fail("no job dialog");
  HWND bar = GetDlgItem(g_job, 1036);
  long low = (long)SendMessageA(bar, PBM_GETRANGE, TRUE, 0);
  long top = (long)SendMessageA(bar, PBM_GETRANGE, FALSE, 0);
  long at = (long)SendMessageA(bar, PBM_GETPOS, 0, 0);
  printf("progress: %ld..%ld at %ld\n", low, top, at);
  if (low != 0 || top != high || at != pos)
    return Fail("progress bar is %s, wanted %s",
                std::to_string(low) + ".." + std::to_string(top) + " at " + std::to_string(at),
                "0.." + std::to_string(high) + " at " + std::to_string(pos));
  return true;
}

bool StepCloseMain() {
  HWND main = FindFirst(IsMainDialog);
  if (main == nullptr) return Fail("no main dialog");
  PostMessageA(main, WM_CLOSE, 0, 0);
  return true;
}

// Moves the open message box by (dx, dy), so that a screenshot shows the
// dialog under it as well.
bool StepMoveBox(int dx, int dy) {
  HWND box = FindFirst(IsMessageBox);
  if (box == nullptr) return Fail("no message box");
  RECT r;
  GetWindowRect(box, &r);
  SetWindowPos(box, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

bool StepMainGone() {
  if (WaitFor(g_timeout, [] { return FindFirst(IsMainDialog) == nullptr; })) return true;
  return Fail("the main dialog is still open");
}

// The main dialog open and usable again (after a job that failed).
bool StepMainReady() {
  if (WaitFor(g_timeout, [] {
        HWND m = FindFirst(IsMainDialog);
        return m != nullptr && IsWindowEnabled(m) && FindFirst(IsJobDialog) == nullptr;
      }))
    return true;
  return Fail("the main dialog is not back");
}

bool StepLauncher(int running) {
  if (WaitFor(g_timeout, [running] { return (FindWindowA(KAVEL_LAUNCHER_CLASS, nullptr) != nullptr) == (running != 0); }))
    return true;
  return Fail(running ? "the launcher is not running" : "the launcher is still running");
}

bool StepForeground() {
  HWND main = FindFirst(IsMainDialog);
  if (main == nullptr) return Fail("no main dialog");
  SetForegroundWindow(main);
  return WaitFor(2000, [main] { return GetForegroundWindow() == main; }) || Fail("could not activate the main dialog");
}

// The control of the target dialog that has the keyboard focus.
bool StepFocus(int id) {
  HWND main = Target();
  if (main == nullptr) return Fail("no dialog");
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(main, nullptr);
  HWND want = GetDlgItem(main, id);
  if (WaitFor(2000, [&] { return GetGUIThreadInfo(thread, &info) && info.hwndFocus == want; })) return true;
  return Fail("the focus is on control %s", std::to_string(info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0));
}

// A command of the main dialog's window menu, as choosing it sends it.
bool StepSysCommand(unsigned command) {
  HWND main = FindFirst(IsMainDialog);
  if (main == nullptr) return Fail("no main dialog");
  PostMessageA(main, WM_SYSCOMMAND, command, 0);
  return true;
}

// The automatic backups dialog open over the disabled main dialog, with its
// caption; the control steps work on it from now on.
bool StepWaitSchedule(const char *caption) {
  HWND dialog = nullptr;
  if (!WaitFor(g_timeout, [&] { return (dialog = FindFirst(IsScheduleDialog)) != nullptr; }))
    return Fail("no automatic backups dialog");
  std::string seen = TextOf(dialog);
  if (seen != caption) return Fail("its caption is '%s', wanted '%s'", seen, caption);
  HWND main = FindFirst(IsMainDialog);
  if (main == nullptr || GetWindow(dialog, GW_OWNER) != main) return Fail("it is not owned by the main dialog");
  if (IsWindowEnabled(main)) return Fail("the main dialog is enabled under it");
  g_onSchedule = true;
  return true;
}

bool StepScheduleGone() {
  g_onSchedule = false;
  if (WaitFor(g_timeout, [] { return FindFirst(IsScheduleDialog) == nullptr; })) return true;
  return Fail("the automatic backups dialog is still open");
}

bool StepWindow(const char *title_part) {
  HWND w = nullptr;
  if (!WaitFor(g_timeout, [&] { return (w = FindFirst(nullptr, title_part)) != nullptr; }))
    return Fail("no window titled '*%s*'", title_part);
  printf("window: '%s' class %s\n", TextOf(w).c_str(), ClassOf(w).c_str());
  return true;
}

bool StepCloseWindow(const char *title_part) {
  for (HWND w : FindAll(nullptr, title_part)) PostMessageA(w, WM_CLOSE, 0, 0);
  if (WaitFor(g_timeout, [&] { return FindFirst(nullptr, title_part) == nullptr; })) return true;
  return Fail("a window titled '*%s*' is still open", title_part);
}

// Answers the open or save dialog with a name, or cancels it.
bool StepFileDialog(const char *name) {
  HWND dlg = nullptr;
  if (!WaitFor(g_timeout, [&] { return (dlg = FindFirst(IsFileDialog)) != nullptr; }))
    return Fail("no file dialog");
  if (strcmp(name, "cancel") == 0) {
    PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
  } else {
    HWND edit = GetDlgItem(dlg, 1148);
    if (edit == nullptr) edit = GetDlgItem(dlg, 1152);
    SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)name);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDOK));
  }
  if (WaitFor(g_timeout, [dlg] { return !IsWindow(dlg); })) return true;
  return Fail("the file dialog did not close");
}

bool StepStoredText(int group, int item, int field, const char *text) {
  if (!EnsureStoreRead()) return false;
  char buf[1024];
  int n = KStubStoredField(group, item, field, buf, sizeof buf);
  std::string seen = n >= 0 ? std::string(buf, n < (int)sizeof buf ? n : (int)sizeof buf) : "(none)";
  if (seen == text) return true;
  return Fail("stored field holds '%s', wanted '%s'", seen, text);
}

bool StepStoredOption(const char *name, long value) {
  if (!EnsureStoreRead()) return false;
  uint32_t v = 0;
  if (KStubStoredOption(name, &v) && v == (uint32_t)value) return true;
  return Fail("option %s is %s", name, std::to_string(v));
}

bool StepStoredCount(long count) {
  if (!EnsureStoreRead()) return false;
  int n = KStubStoredEntryCount();
  if (n == count) return true;
  return Fail("the launcher holds %s entries", std::to_string(n));
}

// Makes a launcher data folder: demo, empty, or fresh (no stored buttons).
bool StepSeed(const char *folder, const char *kind) {
  bool fresh = strcmp(kind, "fresh") == 0;
  int seed = fresh ? KSTUB_SEED_FRESH : strcmp(kind, "demo") == 0 ? KSTUB_SEED_DEMO : KSTUB_SEED_EMPTY;
  if (KStubReset(folder, seed) == 0 && (fresh || KStubStoredEntryCount() >= 0)) return true;
  return Fail("cannot seed %s", folder);
}

BOOL CALLBACK DumpChild(HWND w, LPARAM) {
  printf("    %5d %-20s '%s'%s\n", GetDlgCtrlID(w), ClassOf(w).c_str(), TextOf(w).c_str(),
         IsWindowEnabled(w) ? "" : " (disabled)");
  return TRUE;
}

bool StepDump() {
  for (HWND w : FindAll(nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    printf("window %p pid %lu %s '%s' owner %p\n", (void *)w, pid, ClassOf(w).c_str(), TextOf(w).c_str(),
           (void *)GetWindow(w, GW_OWNER));
    EnumChildWindows(w, DumpChild, 0);
  }
  return true;
}

// ---- Command line ----

struct Args {
  int argc;
  char **argv;
  int i;
  bool Has(int n) const { return i + n <= argc; }
  const char *Next() { return argv[i++]; }
};

int Usage(const char *step) {
  fprintf(stderr, "kbk_gui_driver: bad or incomplete step '%s'\n", step);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  Args a = {argc, argv, 1};
  if (a.Has(2) && strcmp(argv[1], "-t") == 0) {
    g_timeout = (DWORD)atoi(argv[2]);
    a.i = 3;
  }
  while (a.i < a.argc) {
    const char *step = a.Next();
    bool ok;
    auto need = [&](int n) { return a.Has(n); };
    if (strcmp(step, "wait-main") == 0) ok = StepWaitMain();
    else if (strcmp(step, "no-main") == 0 && need(1)) ok = StepNoWindow(IsMainDialog, "main dialog", atoi(a.Next()));
    else if (strcmp(step, "no-job") == 0 && need(1)) ok = StepNoWindow(IsJobDialog, "job dialog", atoi(a.Next()));
    else if (strcmp(step, "no-box") == 0 && need(1)) ok = StepNoWindow(IsMessageBox, "message box", atoi(a.Next()));
    else if (strcmp(step, "set") == 0 && need(2)) { int id = atoi(a.Next()); ok = StepSetText(id, a.Next()); }
    else if (strcmp(step, "type") == 0 && need(2)) { int id = atoi(a.Next()); ok = StepType(id, a.Next()); }
    else if (strcmp(step, "check") == 0 && need(2)) { int id = atoi(a.Next()); ok = StepSetCheck(id, atoi(a.Next())); }
    else if (strcmp(step, "click") == 0 && need(1)) ok = StepClick(atoi(a.Next()));
    else if (strcmp(step, "close") == 0) ok = StepCloseMain();
    else if (strcmp(step, "expect") == 0 && need(2)) { int id = atoi(a.Next()); ok = StepExpectText(id, a.Next()); }
    else if (strcmp(step, "expect-len") == 0 && need(2)) { int id = atoi(a.Next()); ok = StepExpectLength(id, atoi(a.Next())); }
    else if (strcmp(step, "enabled") == 0 && need(2)) { int id = atoi(a.Next()); ok = StepExpectState(id, atoi(a.Next()), false); }
    else if (strcmp(step, "checked") == 0 && need(2)) { int id = atoi(a.Next()); ok = StepExpectState(id, atoi(a.Next()), true); }
    else if (strcmp(step, "box") == 0 && need(3)) { const char *s = a.Next(); const char *an = a.Next(); ok = StepBox(s, an, a.Next()); }
    else if (strcmp(step, "job") == 0 && need(1)) ok = StepJob(a.Next());
    else if (strcmp(step, "progress") == 0 && need(2)) { long h = NumberArg(a.Next()); ok = StepProgress(h, NumberArg(a.Next())); }
    else if (strcmp(step, "icon") == 0 && need(1)) ok = StepIcon(a.Next());
    else if (strcmp(step, "move-box") == 0 && need(2)) { int dx = atoi(a.Next()); ok = StepMoveBox(dx, atoi(a.Next())); }
    else if (strcmp(step, "main-gone") == 0) ok = StepMainGone();
    else if (strcmp(step, "main-ready") == 0) ok = StepMainReady();
    else if (strcmp(step, "launcher") == 0 && need(1)) ok = StepLauncher(atoi(a.Next()));
    else if (strcmp(step, "foreground") == 0) ok = StepForeground();
    else if (strcmp(step, "focus") == 0 && need(1)) ok = StepFocus(atoi(a.Next()));
    else if (strcmp(step, "window") == 0 && need(1)) ok = StepWindow(a.Next());
    else if (strcmp(step, "syscommand") == 0 && need(1)) ok = StepSysCommand((unsigned)strtoul(a.Next(), nullptr, 0));
    else if (strcmp(step, "wait-schedule") == 0 && need(1)) ok = StepWaitSchedule(a.Next());
    else if (strcmp(step, "schedule-gone") == 0) ok = StepScheduleGone();
    else if (strcmp(step, "close-window") == 0 && need(1)) ok = StepCloseWindow(a.Next());
    else if (strcmp(step, "file-dialog") == 0 && need(1)) ok = StepFileDialog(a.Next());
    else if (strcmp(step, "stored-text") == 0 && need(4)) {
      int g = (int)NumberArg(a.Next()), it = (int)NumberArg(a.Next()), f = (int)NumberArg(a.Next());
      ok = StepStoredText(g, it, f, a.Next());
    }
    else if (strcmp(step, "stored-option") == 0 && need(2)) { const char *n = a.Next(); ok = StepStoredOption(n, NumberArg(a.Next())); }
    else if (strcmp(step, "stored-count") == 0 && need(1)) ok = StepStoredCount(NumberArg(a.Next()));
    else if (strcmp(step, "seed") == 0 && need(2)) { const char *f = a.Next(); ok = StepSeed(f, a.Next()); }
    else if (strcmp(step, "pause") == 0 && need(1)) { Sleep((DWORD)atoi(a.Next())); ok = true; }
    else if (strcmp(step, "say") == 0 && need(1)) { printf("%s\n", a.Next()); ok = true; }
    else if (strcmp(step, "dump") == 0) ok = StepDump();
    else return Usage(step);
    if (!ok) {
      printf("  at step '%s'\n", step);
      return 1;
    }
  }
  return 0;
}
