// The restore job: what it refuses before anything changes, what it tells
// of the parts the launcher's levels skip, and the launcher's cache.
#include "engine/undo.h"
#include "engine_test_util.h"

#include <string>
#include <vector>

using namespace enginetest;
using kbktest::CrLf;
using kbktest::FileExists;
using kbktest::ListFolder;
using kbktest::WriteFileBytes;

namespace {

#ifdef _WIN32
const char kCacheSeparator[] = "\\";
#else
const char kCacheSeparator[] = "/";
#endif

class RestoreJobTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    Register({{{9, 9}, {{1, "old"}}}});
    SetOpDWORD("ActStyle", 99);
    char data[USER_DATA_SIZE];
    ReadUserDataFolder(data);
    cache = std::string(data) + kSeparator + "BtnImg.che";
    undo = std::string(data) + kSeparator + "Undo";
    WriteFileBytes(cache, "cache");
  }
  // Runs the job on a file of these header lines, an option and a button.
  int Run(const std::vector<std::string> &header, RestoreReport *report, const std::vector<int> &groups = {},
          bool settings = false) {
    std::vector<std::string> lines = {"[KBKFileHeader]"};
    lines.insert(lines.end(), header.begin(), header.end());
    lines.insert(lines.end(), {"[Option]", "ActStyle=5", "[BtnInfo]", "01_001Title=new"});
    path = dir.File("backup.kbk");
    WriteFileBytes(path, CrLf(lines));
    BackupFileInfo info;
    EXPECT_EQ(ClassifyBackupFile(path.c_str(), &info), BACKUP_FILE_LOADABLE);
    RestoreRequest request = {};
    request.path = path.c_str();
    request.classified = &info;
    request.groups = groups.data();
    request.groupCount = (int)groups.size();
    request.settings = settings ? 1 : 0;
    return RunRestoreJob(&request, report);
  }
  uint32_t ActStyle() {
    uint32_t v = 0;
    KStubStoredOption("ActStyle", &v);
    return v;
  }
  bool OldButtons() { return TakeSnapshot().count({9, 9}) == 1; }
  std::string path, cache, undo;
};

// A part is loaded only at the launcher's level; the report tells which
// part was skipped and why, and nothing at all loaded is no success.
TEST_F(RestoreJobTest, TellsThePartsTheLaunchersLevelsSkip) {
  struct Row {
    const char *name;
    std::vector<std::string> header;
    int launcherButtons, launcherOptions;
    int outcome;
    bool buttons, settings;  // loaded
  } rows[] = {
      {"both", {"BtnInfoVer=30", "OpDataVer=20"}, 30, 20, RESTORE_DONE, true, true},
      {"old settings", {"BtnInfoVer=30", "OpDataVer=10"}, 30, 20, RESTORE_DONE, true, false},
      {"buttons only file", {"BtnInfoVer=30"}, 30, 20, RESTORE_DONE, true, false},
      {"newer launcher", {"BtnInfoVer=30", "OpDataVer=20"}, 40, 30, RESTORE_NOTHING_LOADABLE, false, false},
      {"old buttons, no settings", {"BtnInfoVer=20"}, 30, 20, RESTORE_NOTHING_LOADABLE, false, false},
      {"neither key", {"Comment=x"}, 30, 20, RESTORE_NOTHING_LOADABLE, false, false},
      // At level 0 an absent key's level matches, but a part the file does
      // not hold is never loaded.
      {"settings only at button level 0", {"OpDataVer=20"}, 5, 20, RESTORE_DONE, false, true},
      {"buttons only at option level 0", {"BtnInfoVer=30"}, 30, 5, RESTORE_DONE, true, false},
      {"neither key at level 0", {"Comment=x"}, 5, 5, RESTORE_NOTHING_LOADABLE, false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Register({{{9, 9}, {{1, "old"}}}});
    SetOpDWORD("ActStyle", 99);
    WriteFileBytes(cache, "cache");
    KStubSetButtonVersion(row.launcherButtons);
    KStubSetOptionVersion(row.launcherOptions);
    RestoreReport report;
    EXPECT_EQ(Run(row.header, &report), row.outcome);
    EXPECT_EQ(report.buttonsLoaded, row.buttons ? 1 : 0);
    EXPECT_EQ(report.settingsLoaded, row.settings ? 1 : 0);
    EXPECT_EQ(ActStyle(), row.settings ? 5u : 99u);
    EXPECT_EQ(OldButtons(), !row.buttons);
    EXPECT_EQ(report.parts.loadsButtons, row.buttons ? 1 : 0);
    EXPECT_EQ(report.parts.launcherButtonVersion, (uint32_t)row.launcherButtons);
    // Nothing loaded: no undo backup, and the cache stays.
    EXPECT_EQ(FileExists(cache), row.outcome != RESTORE_DONE);
    EXPECT_EQ(report.undoPath[0] != '\0', row.outcome == RESTORE_DONE);
    KStubClearVersions();
  }
}

// Groups asked for with the settings: settings of another level refuse the
// whole restore; without them the groups load.
TEST_F(RestoreJobTest, GroupsWithSettingsOfAnotherLevelAreRefused) {
  RestoreReport report;
  EXPECT_EQ(Run({"BtnInfoVer=30", "OpDataVer=10"}, &report, {1}, true), RESTORE_NOT_LOADABLE);
  EXPECT_EQ(ActStyle(), 99u);
  EXPECT_TRUE(OldButtons());
  EXPECT_EQ(report.undoPath[0], '\0');
  EXPECT_EQ(Run({"BtnInfoVer=30", "OpDataVer=10"}, &report, {1}), RESTORE_DONE);
  EXPECT_EQ(ActStyle(), 99u);
  EXPECT_EQ(report.buttonsLoaded, 1);
}

TEST_F(RestoreJobTest, TheSkippedPartsVersionsAreReported) {
  RestoreReport report;
  ASSERT_EQ(Run({"BtnInfoVer=30", "OpDataVer=10"}, &report), RESTORE_DONE);
  EXPECT_EQ(report.parts.holdsSettings, 1);
  EXPECT_EQ(report.parts.loadsSettings, 0);
  EXPECT_EQ(report.parts.fileOptionVersion, 10u);
  EXPECT_EQ(report.parts.launcherOptionVersion, 20u);
}

// No new log list or item set: the buttons are not loaded (with no list,
// KBICreate is never reached), and the report says whether the settings were.
TEST_F(RestoreJobTest, NoNewListOrSetLoadsNoButtonsAndSaysSo) {
  for (int failure : {KSTUB_FAIL_KBLCREATE, KSTUB_FAIL_KBICREATE}) {
    SCOPED_TRACE(failure);
    KStubClearRecords();
    KStubSetFailures(failure);
    RestoreReport report;
    EXPECT_EQ(Run({"BtnInfoVer=30", "OpDataVer=20"}, &report), RESTORE_NO_SET);
    KStubSetFailures(0);
    EXPECT_EQ(report.settingsLoaded, 1);
    EXPECT_EQ(report.buttonsLoaded, 0);
    EXPECT_TRUE(OldButtons());
    EXPECT_TRUE(FileExists(cache));
    KStubCounts counts;
    KStubGetCounts(&counts);
    EXPECT_EQ(counts.setsCreated, 0);
    EXPECT_EQ(KStubSetCallCount(), 0) << "no button stored with log id 0";
    ExpectAllReleased();
  }
  // The groups' restore refuses before the settings.
  SetOpDWORD("ActStyle", 99);
  KStubSetFailures(KSTUB_FAIL_KBLCREATE | KSTUB_FAIL_KBLLOAD);
  RestoreReport report;
  EXPECT_EQ(Run({"BtnInfoVer=30", "OpDataVer=20"}, &report, {1}), RESTORE_NO_SET);
  KStubSetFailures(0);
  EXPECT_EQ(report.settingsLoaded, 0);
  EXPECT_EQ(ActStyle(), 99u);
}

// The file is read once, after the front end classified it: one that
// changed since is not loaded, and neither is anything else.
TEST_F(RestoreJobTest, AFileChangedSinceItWasClassifiedIsNotLoaded) {
  path = dir.File("backup.kbk");
  WriteFileBytes(path, CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "[BtnInfo]", "01_001Title=a"}));
  BackupFileInfo info;
  ASSERT_EQ(ClassifyBackupFile(path.c_str(), &info), BACKUP_FILE_LOADABLE);
  RestoreRequest request = {};
  request.path = path.c_str();
  request.classified = &info;
  const std::string later[] = {CrLf({"[KBKFileHeader]", "BtnInfoVer=31", "[BtnInfo]", "01_001Title=a"}),
                               CrLf({"[KBKFileHeader]", "BtnInfoVer=40"}), "not a backup"};
  for (const std::string &bytes : later) {
    WriteFileBytes(path, bytes);
    RestoreReport report;
    EXPECT_EQ(RunRestoreJob(&request, &report), RESTORE_FILE_CHANGED);
    EXPECT_TRUE(OldButtons());
  }
  OsDeleteFile(path.c_str());
  EXPECT_EQ(RunRestoreJob(&request, nullptr), RESTORE_UNREADABLE);
  EXPECT_FALSE(kbktest::FileExists(undo)) << "no undo backup before a refusal";
}

// Undos interrupted again and again (each leaves its undo backup, not done)
// all go back to the restore's undo backup, which pruning keeps however many
// come after it; the next undo that finishes loads it.
TEST_F(RestoreJobTest, InterruptedUndosKeepTheWayBack) {
  RestoreReport report;
  ASSERT_EQ(Run({"BtnInfoVer=30", "OpDataVer=20"}, &report), RESTORE_DONE);
  ASSERT_FALSE(OldButtons());
  const std::string before = report.undoPath;
  for (int k = 0; k < UNDO_KEEP + 3; ++k) {
    SCOPED_TRACE(k);
    UndoStep step;
    ASSERT_EQ(FindUndoStep(&step), 0);
    EXPECT_EQ(std::string(step.target), before);
    char written[OS_MAX_PATH];
    ASSERT_EQ(WriteUndoSnapshot(&step, written, sizeof written), UNDO_OK);  // then killed
  }
  UndoStep step;
  ASSERT_EQ(FindUndoStep(&step), 0);
  ASSERT_EQ(std::string(step.target), before);
  BackupFileInfo info;
  ASSERT_EQ(ClassifyBackupFile(step.target, &info), BACKUP_FILE_LOADABLE);
  RestoreRequest request = {};
  request.path = step.target;
  request.classified = &info;
  request.exact = 1;
  request.undoStep = &step;
  ASSERT_EQ(RunRestoreJob(&request, &report), RESTORE_DONE);
  EXPECT_TRUE(OldButtons());
  EXPECT_EQ(ActStyle(), 99u);
  EXPECT_TRUE(FileExists(before)) << "pruned while the history still names it";
  // The next undo goes forward to the restored file's data.
  ASSERT_EQ(FindUndoStep(&step), 0);
  EXPECT_NE(std::string(step.target), before);
}

// A new launcher has stored no buttons: the groups' restore keeps nothing
// and loads the listed groups.
TEST_F(RestoreJobTest, GroupsOntoALauncherWithoutStoredButtons) {
  ASSERT_EQ(FreshLauncher(dir.File("fresh"), KSTUB_SEED_FRESH), 0);
  ASSERT_EQ(KBILoad(0, 1), nullptr);
  RestoreReport report;
  ASSERT_EQ(Run({"BtnInfoVer=30", "OpDataVer=20"}, &report, {1}), RESTORE_DONE);
  Snapshot now = TakeSnapshot();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ((now[{1, 1}][1]), "new");
}

TEST(ButtonCache, PathIsTheFolderAndBtnImgChe) {
  char out[272];
  ASSERT_EQ(BuildButtonCachePath("C:\\Users\\\x83\x5c", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), std::string("C:\\Users\\\x83\x5c") + kCacheSeparator + "BtnImg.che");
}

TEST(ButtonCache, EmptyOrOverlongFolderGivesNoPath) {
  char out[272];
  EXPECT_EQ(BuildButtonCachePath("", out, sizeof out), -1);
  EXPECT_STREQ(out, "");
  // 248 + 11 = 259 bytes is the longest Windows path; one more is refused.
  std::string longest(248, 'd');
  ASSERT_EQ(BuildButtonCachePath(longest.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), longest + kCacheSeparator + "BtnImg.che");
  std::string tooLong(249, 'd');
  EXPECT_EQ(BuildButtonCachePath(tooLong.c_str(), out, sizeof out), -1);
  EXPECT_STREQ(out, "");
  std::string full(260, 'd');  // GetOpStr's full 261-byte capacity
  EXPECT_EQ(BuildButtonCachePath(full.c_str(), out, sizeof out), -1);
}


}  // namespace
