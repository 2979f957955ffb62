// The backup writer: the bytes it writes for a launcher, its progress, and
// that a backup that fails is reported and never costs the previous one.
#include "engine_test_util.h"
#include "failing_new.h"

#include <string.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace enginetest;
using kbktest::CrLf;
using kbktest::OsRecorder;
using kbktest::ReadFileBytes;
using kbktest::ScratchDir;

namespace {

const std::string kOld = CrLf({"[KBKFileHeader]", "Comment=old", "[BtnInfo]", "99_999Title=old"});

// A small launcher with every kind of value the writer meets; its backup is
// tests/fixtures/engine/rich.kbk, written out by hand from the layout.
void MakeRichLauncher() {
  Snapshot s;
  s[{0, 0xFFFF}] = {{22, "\x83\x81\x83\x43\x83\x93"}, {20, U32(1)}, {21, U16(817)}};  // メイン
  s[{0, 0}] = {{1, "\x83\x7c\x81\x5b\x83\x5e\x83\x8b"},                               // ポータル
               {2, "C:\\\x83\x5c\x81\x5b\x83\x58\\icon.ico"},                         // C:\ソース\icon.ico
               {9, U16(65535)},
               {3, "a.exe"},
               {4, "C:\\\x83\x5c"},
               {5, "/x = y"},
               {6, "b.exe"},
               {7, ""},  // an empty text is a value; Param2 has none
               {11, U32(0xFFFFFFFF)},
               {10, U16(1601)},
               {12, U32(77)}};  // never written
  s[{0, 7}] = {{1, "x"}, {5, "line1\r\nline2"}, {11, U32(0x80000000)}};
  s[{5, 0xFFFF}] = {{20, U32(0)}, {21, U16(65535)}};
  s[{5, 2}] = {{12, U32(5)}};  // no field to write, still an entry
  s[{5, 1234}] = {{1, "far"}, {9, std::string("\x01\x00\x02\x00", 4)}};
  s[{123, 0xFFFF}] = {{22, "G123"}};
  s[{123, 0}] = {{1, "t"}, {10, std::string("\x05", 1)}};
  Register(s);
  SetOpDWORD("ActStyle", 1536);
  SetOpDWORD("SGroup", 0xFFFFFFFE);
  SetOpDWORD("MaxGroup", 10);
  SetOpDWORD("TipTextTime", 0);
  SetOpDWORD("320,240", 0);
  SetOpDWORD("640,480", 5);
  SetOpDWORD("1024,768", 0x80000000);
  SetOpDWORD("2048,1536", 0x7FFFFFFF);
  KStubSetButtonVersion(0x1001F);
  KStubClearRecords();
}

const char kRichTitle[] = "\x83\x5c\x81\x5b\x83\x58 a=b";  // ソース a=b

class WriterTest : public LauncherTest {
 protected:
  ScratchDir out;
};

TEST_F(WriterTest, RichLauncherGivesTheGoldenFileOverAnOldOne) {
  MakeRichLauncher();
  std::string path = out.File("backup.kbk");
  kbktest::WriteFileBytes(path, kOld);
  OsRecorder recorder;
  JobProgress bar = BarProgress((ProgressSink)0x77);
  ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, kRichTitle, &bar),
            BACKUP_OK);
  std::string golden = ReadFileBytes(FixturePath("rich.kbk"));
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadFileBytes(path), golden);
  EXPECT_EQ(out.List(), std::vector<std::string>{"backup.kbk"}) << "no temporary file left";

  std::vector<std::pair<unsigned, uintptr_t>> steps;
  for (const kbktest::ProgressEvent &e : recorder.progress) {
    EXPECT_EQ(e.sink, (ProgressSink)0x77);
    steps.emplace_back(e.msg, e.wparam);
  }
  std::vector<std::pair<unsigned, uintptr_t>> want = {{OS_PBM_STEPIT, 0}, {OS_PBM_DELTAPOS, 9}};
  for (int i = 0; i < 8; ++i) want.emplace_back(OS_PBM_STEPIT, 0);
  EXPECT_EQ(steps, want);
  ExpectAllReleased();
  KStubCounts c;
  KStubGetCounts(&c);
  EXPECT_EQ(c.setsLoaded, 1);
  EXPECT_EQ(c.optionSets + c.kbiSets + c.setsCreated, 0) << "a backup changes nothing";
}

#ifndef _WIN32
// A private backup stays private when a new one replaces it.
TEST_F(WriterTest, ABackupOverAnOldOneKeepsItsPermissionBits) {
  MakeRichLauncher();
  std::string path = out.File("backup.kbk");
  for (mode_t mode : {0600, 0640}) {
    kbktest::WriteFileBytes(path, kOld);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, kRichTitle, RecordedBar()), BACKUP_OK);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
}
#endif

TEST_F(WriterTest, IndexesWithoutEntrySkipOnlyThemselves) {
  MakeRichLauncher();
  KStubAddFindHole(0, 0);
  KStubAddFindHole(4, 2);
  KStubAddFindHole(6, 5);
  std::string path = out.File("backup.kbk");
  OsRecorder recorder;
  ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, kRichTitle, RecordedBar()), BACKUP_OK);
  EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(FixturePath("rich.kbk")));
  EXPECT_EQ(recorder.ProgressTotal(), 18);
}

struct ContentCase {
  const char *name;
  unsigned flags;
  const char *title;
  bool entries;  // one item, else an empty item set
  std::vector<std::string> lines;
  int progress;
};

class WriterContentTest : public WriterTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(WriterContentTest, WritesTheChosenParts) {
  const ContentCase &c = GetParam();
  if (c.entries) Register({{{2, 3}, {{1, "b"}}}});
  SetOpDWORD("TipTextTime", 0xFFFFFFFF);
  SetOpDWORD("800,600", 0);
  SetOpDWORD("1600,1200", 12);
  std::string path = out.File("backup.kbk");
  OsRecorder recorder;
  ASSERT_EQ(CreateBackupFile(path.c_str(), c.flags, c.title, RecordedBar()), BACKUP_OK);
  EXPECT_EQ(ReadFileBytes(path), CrLf(c.lines));
  EXPECT_EQ(recorder.ProgressTotal(), c.progress);
  EXPECT_EQ(out.List(), std::vector<std::string>{"backup.kbk"});
  ExpectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Parts, WriterContentTest,
    ::testing::Values(
        ContentCase{"SettingsOnly", BACKUP_SETTINGS, "t", true,
                    {"[KBKFileHeader]", "Comment=t", "OpDataVer=20", "[Option]", "ActStyle=0", "SGroup=0",
                     "MaxGroup=0", "TipTextTime=-1", "1600,1200=12"},
                    10},
        ContentCase{"ButtonsOnlyEmptyTitle", BACKUP_BUTTONS, "", true,
                    {"[KBKFileHeader]", "Comment=", "BtnInfoVer=30", "[BtnInfo]", "02_003Title=b"}, 11},
        ContentCase{"NullTitleEmptySet", BACKUP_BUTTONS, nullptr, false, {"[KBKFileHeader]", "BtnInfoVer=30"}, 10},
        ContentCase{"OtherBitsIgnored", BACKUP_BUTTONS | 0x100, "a\nb\rc", false,
                    {"[KBKFileHeader]", "Comment=a b c", "BtnInfoVer=30"}, 10}),
    [](const ::testing::TestParamInfo<ContentCase> &info) { return std::string(info.param.name); });

// A sweep of the folder by a program that cannot see this save's lock (on a
// file system that keeps no locks between machines) removes the temporary
// files by name while the backup is made: between two of its steps, or
// while it is being written. A backup reported done is then the whole file;
// any other outcome keeps the previous one (natively, a temporary file
// removed while it is written always fails the backup). Windows refuses to
// remove a file held open, and such a backup completes.
std::string g_sweptFolder;
OsFileOp g_sweepAfter;
int g_swept;
void SweepAfter(const OsTraceEvent *e) {
  if (e->op != g_sweepAfter) return;
  OsListFolder(g_sweptFolder.c_str(), [](const char *name, void *) {
    if (strncmp(name, "~kbk", 4) == 0 && std::remove((g_sweptFolder + "/" + name).c_str()) == 0) ++g_swept;
  }, nullptr);
}

TEST_F(WriterTest, ATemporaryFileRemovedMeanwhileNeverGivesAPartOfTheFile) {
  MakeRichLauncher();
  const std::string golden = ReadFileBytes(FixturePath("rich.kbk"));
  const std::string path = out.File("backup.kbk");
  for (OsFileOp after : {OS_OP_REPLACE, OS_OP_CLOSE, OS_OP_WRITE}) {
    SCOPED_TRACE(testing::Message() << "swept after every op " << after);
    kbktest::WriteFileBytes(path, kOld);
    g_sweptFolder = out.path();
    g_sweepAfter = after;
    g_swept = 0;
    OsSetTraceHook(SweepAfter);
    int rc = CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, kRichTitle, RecordedBar());
    OsSetTraceHook(nullptr);
    EXPECT_EQ(ReadFileBytes(path), rc == BACKUP_OK ? golden : kOld) << "result " << rc;
    if (rc != BACKUP_OK) {
      EXPECT_EQ(rc, BACKUP_NOT_SAVED);
    }
    if (after == OS_OP_WRITE) {
#ifdef _WIN32
      // Held open, it cannot be removed; only once let go of, just before
      // its move, a removal can still make the backup fail.
      EXPECT_EQ(rc, BACKUP_OK);
#else
      EXPECT_EQ(rc, BACKUP_NOT_SAVED);
#endif
    }
    EXPECT_EQ(out.List(), std::vector<std::string>{"backup.kbk"});
  }
  ExpectAllReleased();
}

// A launcher that lists an entry twice in a row: its lines are written once.
TEST_F(WriterTest, AnEntryListedTwiceInARowIsWrittenOnce) {
  MakeRichLauncher();
  KStubAddFindHole(1, 1);  // the first group's own entry again
  KStubAddFindHole(4, 1);  // its item 7 again
  std::string path = out.File("backup.kbk");
  ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, kRichTitle, RecordedBar()), BACKUP_OK);
  EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(FixturePath("rich.kbk")));
}

TEST_F(WriterTest, EmptyPathDoesNothing) {
  OsRecorder recorder;
  EXPECT_EQ(CreateBackupFile("", BACKUP_BUTTONS, "t", RecordedBar()), BACKUP_EMPTY_PATH);
  EXPECT_EQ(CreateBackupFile(nullptr, BACKUP_BUTTONS, "t", RecordedBar()), BACKUP_EMPTY_PATH);
  EXPECT_TRUE(recorder.progress.empty());
  EXPECT_EQ(KStubTraceCount(), 0);
}

// ---- Failures: reported, and the previous backup kept byte for byte ----

enum Failure { kMissingFolder, kReadOnlyTarget, kNoItemSet };

class WriterFailureTest : public WriterTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(WriterFailureTest, KeepsThePreviousBackup) {
  MakeRichLauncher();
  std::string path = out.File("backup.kbk");
  kbktest::WriteFileBytes(path, kOld);
  switch (GetParam()) {
    case kMissingFolder:
      path = out.File("gone") + kSeparator + "backup.kbk";
      break;
    case kReadOnlyTarget:
      kbktest::SetReadOnly(path, true);
      break;
    case kNoItemSet:
      KStubSetFailures(KSTUB_FAIL_KBILOAD);
      break;
  }
  // No stored set is told apart: the file was not written for want of buttons.
  EXPECT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "new", RecordedBar()),
            GetParam() == kNoItemSet ? BACKUP_NO_BUTTON_SET : BACKUP_NOT_SAVED);
  EXPECT_EQ(ReadFileBytes(out.File("backup.kbk")), kOld);
  EXPECT_EQ(out.List(), std::vector<std::string>{"backup.kbk"}) << "no temporary file left";
  ExpectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterFailureTest, ::testing::Values(kMissingFolder, kReadOnlyTarget, kNoItemSet));

// No memory for the buffer the backup is written out through (64 KB; the
// store's own blocks are smaller): no backup, and the previous one stays.
TEST_F(WriterTest, NoMemoryForTheOutputKeepsThePreviousBackup) {
  MakeRichLauncher();
  std::string path = out.File("backup.kbk");
  kbktest::WriteFileBytes(path, kOld);
  kbktest::FailingNew::failures = 0;
  kbktest::FailingNew::largerThan = 64 * 1024 - 1;
  int rc = CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "new", RecordedBar());
  kbktest::FailingNew::largerThan = 0;
  EXPECT_GT(kbktest::FailingNew::failures, 0);
  EXPECT_EQ(rc, BACKUP_NOT_SAVED);
  EXPECT_EQ(ReadFileBytes(path), kOld);
  EXPECT_EQ(out.List(), std::vector<std::string>{"backup.kbk"}) << "no temporary file left";
  ExpectAllReleased();
}

// Makes the n-th call of one file operation fail.
OsFileOp g_faultOp;
int g_faultAt, g_faultSeen;
int FailNth(OsFileOp op, const char *) {
  if (op != g_faultOp) return 0;
  return ++g_faultSeen == g_faultAt ? 1 : 0;
}

TEST_F(WriterTest, FaultAtAnyStepKeepsThePreviousBackup) {
  MakeRichLauncher();
  const std::string golden = ReadFileBytes(FixturePath("rich.kbk"));
  const std::string path = out.File("backup.kbk");
  const OsFileOp ops[] = {OS_OP_OPEN, OS_OP_READ, OS_OP_WRITE, OS_OP_FLUSH, OS_OP_CLOSE, OS_OP_REPLACE
#ifndef _WIN32
                          , OS_OP_SYNC_FOLDER
#endif
  };
  for (OsFileOp op : ops) {
    int failed = 0;
    for (int at = 1;; ++at) {
      ASSERT_LT(at, 10000) << "runaway";
      kbktest::WriteFileBytes(path, kOld);
      g_faultOp = op;
      g_faultAt = at;
      g_faultSeen = 0;
      OsSetFaultHook(FailNth);
      int rc = CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, kRichTitle, RecordedBar());
      OsSetFaultHook(nullptr);
      bool hit = g_faultSeen >= at;
      SCOPED_TRACE(testing::Message() << "op " << op << " failing at call " << at);
      EXPECT_EQ(out.List(), std::vector<std::string>{"backup.kbk"});
      if (rc == BACKUP_OK) {
        EXPECT_EQ(ReadFileBytes(path), golden) << "a success must be the whole file";
        // A failed read (or the close of a file only read) may be harmless;
        // a lost write may not.
        if (hit) {
          EXPECT_TRUE(op != OS_OP_WRITE && op != OS_OP_FLUSH && op != OS_OP_REPLACE && op != OS_OP_SYNC_FOLDER)
              << "a failed write reported as done";
        }
      } else if (op == OS_OP_SYNC_FOLDER) {
        // The push of the folder comes after the rename (POSIX): the new
        // file is there, but may not last, and the result says just that.
        EXPECT_EQ(rc, BACKUP_NOT_DURABLE);
        EXPECT_EQ(ReadFileBytes(path), golden);
        ++failed;
      } else {
        EXPECT_EQ(rc, BACKUP_NOT_SAVED);
        EXPECT_EQ(ReadFileBytes(path), kOld);
        ++failed;
      }
      if (!hit) break;
    }
    // The writer reads no file; it closes its temporary file after the
    // rename (on Windows, through the held handle), when a failed close has
    // nothing left to lose.
    bool matters = op != OS_OP_READ && op != OS_OP_CLOSE;
    if (matters) {
      EXPECT_GT(failed, 0) << "op " << op << " never failed a backup";
    }
  }
  ExpectAllReleased();
}

}  // namespace
