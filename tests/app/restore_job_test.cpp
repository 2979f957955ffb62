// The restore job as OpenJobDlg runs it, on a thread of its own, against
// hidden windows that stand in for the main dialog and the job dialog, after
// Execute's preparation of the file: what it shows, over which window, and
// the outcome it records, also when the file goes between the check and the
// restore.
#include "KStdStub.h"
#include "app/app_state.h"
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "jtext.h"
#include "launcher/KavelDlg.h"
#include "res/resource.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

using namespace kbktest;

namespace {

bool g_jobEnded;

LRESULT CALLBACK JobDialogProc(HWND w, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == KAVEL_JOB_END) g_jobEnded = true;
  return DefWindowProcA(w, msg, wparam, lparam);
}

HWND Window(const char *cls, HWND parent, int id) {
  return CreateWindowA(cls, "", parent == HWND_MESSAGE ? 0 : WS_CHILD, 0, 0, 0, 0, parent, (HMENU)(intptr_t)id,
                       GetModuleHandleA(nullptr), nullptr);
}

// How the file to restore fares once the check has passed it: the job's
// own read (the file's second open) is the moment after the check.
enum Fate { KEPT, VANISHES, UNREADABLE };
Fate g_fate;
std::string g_file;
bool g_undoWritten;
int g_opens;

int Fault(OsFileOp op, const char *path) {
  if (op == OS_OP_REPLACE && strstr(path, "\\Undo\\Undo-") != nullptr && strstr(path, ".part") == nullptr)
    g_undoWritten = true;
  if (g_file != path) return 0;
  if (op == OS_OP_OPEN && ++g_opens == 2 && g_fate == VANISHES) DeleteFileA(g_file.c_str());
  return g_fate == UNREADABLE && g_opens >= 2 && (op == OS_OP_OPEN || op == OS_OP_READ);
}

struct JobRow {
  const char *name;
  bool present;
  Fate fate;
  unsigned text;     // the one message shown
  unsigned cause;    // beneath it, after the file's name (0: the text alone)
  bool overJob;      // owned by the job dialog (else by the main dialog, which refused it: no job)
  unsigned type;
  int failed;        // JobFailed afterwards
};

class RestoreJob : public ::testing::TestWithParam<JobRow> {
 protected:
  void SetUp() override {
    ASSERT_EQ(KStubReset(data.path().c_str(), KSTUB_SEED_DEMO), 0);
    AppInstance = GetModuleHandleA(nullptr);
    WNDCLASSA c = {};
    c.lpfnWndProc = JobDialogProc;
    c.hInstance = AppInstance;
    c.lpszClassName = "KbkTestJobDialog";
    RegisterClassA(&c);
    main = Window("STATIC", HWND_MESSAGE, 0);
    Window("EDIT", main, IDC_LOAD_FILE);
    job = Window("KbkTestJobDialog", HWND_MESSAGE, 0);
    Window("STATIC", job, KAVEL_JOB_PROGRESS);
    Window("STATIC", job, KAVEL_JOB_STATUS);
    ASSERT_TRUE(main && job && GetDlgItem(main, IDC_LOAD_FILE) && GetDlgItem(job, KAVEL_JOB_STATUS));
    MainDlgWnd = main;
  }
  void TearDown() override {
    OsSetFaultHook(nullptr);
    DestroyWindow(job);
    DestroyWindow(main);
    KStubReset(nullptr, KSTUB_SEED_EMPTY);
  }

  // A thread's start routine is WINAPI (__stdcall on x86), which a lambda
  // cannot be.
  static DWORD WINAPI JobThread(LPVOID w) {
    RestoreJobProc(w);
    return 0;
  }

  // Runs the job and serves its window messages until it posts the job
  // end; false if it does not within 20 s.
  bool RunJob() {
    g_jobEnded = false;
    JobFailed = -1;
    HANDLE thread = CreateThread(nullptr, 0, JobThread, job, 0, nullptr);
    DWORD start = GetTickCount();
    while (!g_jobEnded && GetTickCount() - start < 20000) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    bool ended = g_jobEnded && WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return ended && code == 1;
  }

  // Execute in load mode as the main dialog runs it: the file the job is to
  // load (JobRestore) prepared over the main dialog, and the job only for one
  // that will be loaded (the launcher asked to exit between them). 1: the job ran and ended; 0: the
  // file was refused, no job; -1: the job did not end.
  int Execute() {
    if (!PrepareDialogRestore(main, JobRestore.path, &PreparedFile)) return 0;
    return RunJob() ? 1 : -1;
  }

  ScratchDir data;
  ScratchDir files;
  HWND main = nullptr, job = nullptr;
};

TEST_P(RestoreJob, ShowsOneMessageAndRecordsTheOutcome) {
  const JobRow &row = GetParam();
  g_file = files.File("restore.kbk");
  if (row.present)
    WriteFileBytes(g_file, CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[Option]", "ActStyle=7",
                                 "[BtnInfo]", "00_000Title=restored"}));
  std::string cache = data.File("BtnImg.che");
  WriteFileBytes(cache, "cache");
  int entries = KStubStoredEntryCount();
  snprintf(JobRestore.path, sizeof JobRestore.path, "%s", g_file.c_str());
  SetDlgItemTextA(main, IDC_LOAD_FILE, g_file.c_str());  // Execute reads the name from the field
  g_fate = row.fate;
  g_undoWritten = false;
  g_opens = 0;
  OsSetFaultHook(Fault);

  OsRecorder rec;
  int ran = Execute();
  OsSetFaultHook(nullptr);
  ASSERT_NE(ran, -1);
  EXPECT_EQ(ran == 1, row.overJob);

  ASSERT_EQ(rec.messages.size(), 1u);
  // The cause's line ends in a full stop (code page 932 0x81 0x42).
  EXPECT_EQ(rec.messages[0].text, ProgramString(row.text) + (row.cause == 0 ? std::string()
                                                             : "\n" + g_file + "\n" + ProgramString(row.cause) + "\x81\x42"));
  EXPECT_EQ(rec.messages[0].caption, JT_CAPTION);
  EXPECT_EQ(rec.messages[0].owner, (OsWindow)(row.overJob ? job : main));
  EXPECT_EQ(rec.messages[0].type, row.type);
  if (ran == 1) {
    EXPECT_EQ(JobFailed, row.failed);
  }
  char title[64] = "";
  int stored = KStubStoredField(0, 0, FIELD_TITLE, title, sizeof title);
  EXPECT_EQ(stored == 8 && memcmp(title, "restored", 8) == 0, row.failed == 0);
  if (row.failed) {
    EXPECT_EQ(KStubStoredEntryCount(), entries);
  }
  EXPECT_EQ(FileExists(cache), row.failed != 0);
  // The job reads the file before anything changes: one it cannot read
  // gets no undo backup either.
  EXPECT_EQ(g_undoWritten, row.failed == 0);
}

// A part of the file at another level than the launcher's: said once over
// the job dialog, before the completion; nothing loadable at all is refused
// over the main dialog before the job (no completion, no undo backup, the
// cache kept).
class RestoreJobLevels : public RestoreJob {};

TEST_F(RestoreJobLevels, TellsThePartsTheLaunchersLevelsSkip) {
  auto filled = [](unsigned id, unsigned long file, unsigned long launcher) {
    char text[600];
    snprintf(text, sizeof text, ProgramString(id).c_str(), file, launcher);
    return std::string(text);
  };
  struct Row {
    const char *header;
    std::vector<std::pair<std::string, HWND>> shown;
    int failed;
  } rows[] = {
      {"BtnInfoVer=30\r\nOpDataVer=10", {{filled(IDS_SETTINGS_SKIPPED, 10, 20), job}, {ProgramString(IDS_RESTORE_DONE), job}}, 0},
      {"BtnInfoVer=20\r\nOpDataVer=10",
       {{filled(IDS_BUTTONS_SKIPPED, 20, 30) + "\n" + filled(IDS_SETTINGS_SKIPPED, 10, 20) + "\n" +
             ProgramString(IDS_NOTHING_RESTORED), main}},
       1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.header);
    g_file = files.File("levels.kbk");
    WriteFileBytes(g_file, "[KBKFileHeader]\r\n" + std::string(row.header) +
                               "\r\n[Option]\r\nActStyle=7\r\n[BtnInfo]\r\n00_000Title=restored\r\n");
    std::string cache = data.File("BtnImg.che");
    WriteFileBytes(cache, "cache");
    snprintf(JobRestore.path, sizeof JobRestore.path, "%s", g_file.c_str());
    SetDlgItemTextA(main, IDC_LOAD_FILE, g_file.c_str());
    KStubSetButtonVersion(30);
    KStubSetOptionVersion(20);
    OsRecorder rec;
    int ran = Execute();
    KStubClearVersions();
    ASSERT_NE(ran, -1);
    EXPECT_EQ(ran == 1, row.failed == 0);  // nothing to load: no job
    std::vector<std::pair<std::string, HWND>> shown;
    for (const MessageEvent &m : rec.messages) shown.emplace_back(m.text, (HWND)m.owner);
    EXPECT_EQ(shown, row.shown);
    if (ran == 1) {
      EXPECT_EQ(JobFailed, row.failed);
    }
    EXPECT_EQ(FileExists(cache), row.failed != 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RestoreJob,
    ::testing::Values(
        JobRow{"restored", true, KEPT, IDS_RESTORE_DONE, 0, true, OS_MB_OK | OS_MB_ICONINFORMATION, 0},
        // The check's own message, and none of the job's besides.
        JobRow{"missing_at_the_check", false, KEPT, IDS_NOT_READ, IDS_CAUSE_MISSING, false,
               OS_MB_OK | OS_MB_ICONEXCLAMATION, 1},
        JobRow{"vanished_after_the_check", true, VANISHES, IDS_NOT_READ, IDS_CAUSE_MISSING, true,
               OS_MB_OK | OS_MB_ICONEXCLAMATION, 1},
        JobRow{"unreadable_after_the_check", true, UNREADABLE, IDS_NOT_READ, IDS_CAUSE_UNREADABLE, true,
               OS_MB_OK | OS_MB_ICONEXCLAMATION, 1}),
    [](const ::testing::TestParamInfo<JobRow> &info) { return std::string(info.param.name); });

}  // namespace
