// The stand-in KavelDlg's windows: OpenJobDlg's modal job dialog and its
// job thread, and ExitLauncher against launcher windows of this process.
// Needs a display (run by the GUI suite under Xvfb).
#include "launcher/KavelDlg.h"
#include "launcher/stub/launcher/KavelLauncher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// The WM_APP range is left to applications, so no system message can be mistaken for the ping. The
// answer 42 differs from the 0 that DefWindowProcA gives for a message it does not know.
const UINT kPing = WM_APP + 1;

LRESULT CALLBACK OwnerProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kPing) return 42;
  return DefWindowProcA(w, msg, wp, lp);
}

// A plain top-level window standing in for the main dialog.
class OwnerWindow {
 public:
  OwnerWindow() {
    // A class name can be registered only once per module, and each test builds a new owner, so
    // the result is kept across instances. A failed registration leaves the flag false and is
    // tried again.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = OwnerProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "KavelDlgTestOwner";
      registered = RegisterClassA(&wc) != 0;
    }
    window_ = CreateWindowExA(0, "KavelDlgTestOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                              300, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~OwnerWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// What the job saw, written on the job thread and read after OpenJobDlg.
struct JobView {
  HWND owner = nullptr;
  int calls = 0;
  DWORD thread = 0;
  HWND dialog = nullptr;
  HWND dialogOwner = nullptr;
  // Starts as TRUE so that a job that never ran fails the check that the owner was disabled.
  BOOL ownerEnabled = TRUE;
  std::string progressClass;
  HWND status = nullptr;
  std::string statusRead;
  LRESULT ping = 0;
  int finish = 0;  // 0 post the job-end message, 1 end without it, 2 post WM_QUIT first
};
// The job callback receives nothing but the dialog handle, so a test hands in the owner and the
// way to finish through this global and finds the observations here afterwards.
JobView g_view;

std::string ClassOf(HWND w) {
  char name[64] = "";
  GetClassNameA(w, name, sizeof name);
  return name;
}

// Runs on the thread OpenJobDlg makes for it. It records the state of the dialog first, then pings
// the owner, and only at the end signals completion, because the dialog may be destroyed as soon
// as the end message is handled.
void RecordingJob(void *jobDialog) {
  HWND job = static_cast<HWND>(jobDialog);
  JobView &v = g_view;
  ++v.calls;
  v.thread = GetCurrentThreadId();
  v.dialog = job;
  v.dialogOwner = GetWindow(job, GW_OWNER);
  v.ownerEnabled = IsWindowEnabled(v.owner);
  v.progressClass = ClassOf(GetDlgItem(job, KAVEL_JOB_PROGRESS));
  v.status = GetDlgItem(job, KAVEL_JOB_STATUS);
  // A text with a trail byte "\" (ソ), set and read back through the dialog.
  SetDlgItemTextA(job, KAVEL_JOB_STATUS, "\x83\x5c...");
  char text[32] = "";
  GetDlgItemTextA(job, KAVEL_JOB_STATUS, text, sizeof text);
  v.statusRead = text;
  // Served only if the caller keeps dispatching while the job runs.
  v.ping = SendMessageA(v.owner, kPing, 0, 0);
  // The quit goes to the queue of the owner's thread before the job-end message is posted, so the
  // loop in OpenJobDlg can meet it while the job is still open. The exit code 7 lets the test
  // recognise it later.
  if (v.finish == 2) PostThreadMessageA(GetWindowThreadProcessId(v.owner, nullptr), WM_QUIT, 7, 0);
  if (v.finish != 1) PostMessageA(job, KAVEL_JOB_END, 0, 0);
  // ExitThread does not return and runs no C++ destructors. Nothing that needs one may be live at
  // this point; the locals here are a handle, a reference and a plain array.
  ExitThread(1);
}

class JobDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset must come before the owner is stored, since it clears every field. Without it,
    // calls and handles from the previous test would carry over.
    g_view = JobView();
    g_view.owner = owner_.get();
    ASSERT_NE(owner_.get(), nullptr);
  }
  OwnerWindow owner_;
};

TEST_F(JobDialogTest, RunsTheJobOnceOnItsOwnThreadUnderAModalDialog) {
  EXPECT_EQ(OpenJobDlg(owner_.get(), RecordingJob), 0);
  const JobView &v = g_view;
  EXPECT_EQ(v.calls, 1);
  EXPECT_NE(v.thread, GetCurrentThreadId());
  EXPECT_EQ(v.dialogOwner, owner_.get());
  EXPECT_FALSE(v.ownerEnabled) << "the owner is disabled while the job runs";
  EXPECT_EQ(v.progressClass, "msctls_progress32");
  EXPECT_NE(v.status, nullptr);
  EXPECT_EQ(v.statusRead, "\x83\x5c...");
  EXPECT_EQ(v.ping, 42) << "the owner's messages were served during the job";
  // Afterwards: the dialog is gone and the owner usable again.
  EXPECT_FALSE(IsWindow(v.dialog));
  EXPECT_TRUE(IsWindowEnabled(owner_.get()));
}

TEST_F(JobDialogTest, AJobThatEndsWithoutTheEndMessageStillClosesTheDialog) {
  // No end message is posted in this mode, so the end of the thread is the only sign OpenJobDlg
  // gets that the job is over.
  g_view.finish = 1;
  EXPECT_EQ(OpenJobDlg(owner_.get(), RecordingJob), 0);
  EXPECT_EQ(g_view.calls, 1);
  EXPECT_FALSE(IsWindow(g_view.dialog));
  EXPECT_TRUE(IsWindowEnabled(owner_.get()));
}

TEST_F(JobDialogTest, AQuitMessageDuringTheJobIsKeptForTheCaller) {
  g_view.finish = 2;
  EXPECT_EQ(OpenJobDlg(owner_.get(), RecordingJob), 0);
  MSG msg;
  // Taking the message out also keeps it from ending a message loop of a later test on this
  // thread.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(JobDialogTest, AnOwnerAlreadyDisabledStaysDisabled) {
  // The owner's state before the call has to be put back, which rules out simply enabling it when
  // the dialog closes.
  EnableWindow(owner_.get(), FALSE);
  EXPECT_EQ(OpenJobDlg(owner_.get(), RecordingJob), 0);
  EXPECT_FALSE(IsWindowEnabled(owner_.get()));
}

TEST_F(JobDialogTest, NoDialogMeansNoJob) {
  // Creating and destroying a window yields a handle that is not null but no longer names a
  // window, so the dialog cannot be created with it as owner.
  HWND dead = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(dead);
  EXPECT_EQ(OpenJobDlg(dead, RecordingJob), -1);
  EXPECT_EQ(OpenJobDlg(owner_.get(), nullptr), -1);
  EXPECT_EQ(g_view.calls, 0);
  EXPECT_TRUE(IsWindowEnabled(owner_.get()));
}

// A launcher window of this process on a thread of its own.
struct FakeLauncher {
  bool refuse;
  // Signalled once window is filled in and its user data set; the test must wait for it before it
  // reads window.
  HANDLE ready;
  HWND window;
};

LRESULT CALLBACK FakeLauncherProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) {
    // The user data is null until the thread has stored its pointer; a close that arrives earlier
    // is treated as accepted. Destroying the window sends WM_DESTROY, whose quit message then ends
    // the thread's loop.
    auto *self = reinterpret_cast<FakeLauncher *>(GetWindowLongPtrA(w, GWLP_USERDATA));
    if (self == nullptr || !self->refuse) DestroyWindow(w);
    return 0;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(w, msg, wp, lp);
}

DWORD WINAPI FakeLauncherThread(LPVOID param) {
  auto *self = static_cast<FakeLauncher *>(param);
  // A window's messages go to the thread that created it, so it has to be created here, where the
  // loop below serves them, and not by the test.
  self->window = CreateWindowExA(0, KAVEL_LAUNCHER_CLASS, "launcher", WS_OVERLAPPED, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetWindowLongPtrA(self->window, GWLP_USERDATA, (LONG_PTR)self);
  SetEvent(self->ready);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

TEST(ExitLauncher, NoLauncherRunningGivesZero) {
  // ExitLauncher looks beyond this test's own windows, so a launcher already on the display would
  // make the result mean something else.
  ASSERT_EQ(FindWindowA(KAVEL_LAUNCHER_CLASS, nullptr), nullptr);
  EXPECT_EQ(ExitLauncher(nullptr), 0);
}

TEST(ExitLauncher, ALauncherThatClosesIsGoneAfterwards) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = FakeLauncherProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = KAVEL_LAUNCHER_CLASS;
  RegisterClassA(&wc);
  // A manual-reset event that starts unsignalled: it stays set once the thread has signalled it,
  // even if that happens before the wait begins.
  FakeLauncher launcher = {false, CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr};
  HANDLE thread = CreateThread(nullptr, 0, FakeLauncherThread, &launcher, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(launcher.ready, 5000), WAIT_OBJECT_0);
  ASSERT_NE(FindWindowA(KAVEL_LAUNCHER_CLASS, nullptr), nullptr);
  EXPECT_EQ(ExitLauncher(nullptr), 0);
  EXPECT_FALSE(IsWindow(launcher.window));
  // The thread holds a pointer to launcher, a local of this test, so it must have ended before the
  // test returns. Its end also shows that the window was really destroyed and the quit message
  // taken.
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(launcher.ready);
}

}  // namespace
