// Backup files at the longest paths a user gives, in folders that leave
// little room beside them: the backup over an existing one, its restore, and
// both legacy conversions through the load check, natively and under Wine
// (where the temporary files beside them pass the ANSI calls' limit).
#include "KStdStub.h"
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "legacy/legacy.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace kbktest;

namespace {

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

struct LongPathRow {
  size_t folder, path;
};

class LongPaths : public ::testing::TestWithParam<LongPathRow> {
 protected:
  void SetUp() override {
    ASSERT_EQ(KStubReset(launcher.File("data").c_str(), KSTUB_SEED_DEMO), 0);
    KStubSetButtonVersion(33);
    folder = MakeLongFolder(dir.path(), GetParam().folder);
    path = folder + kSep + std::string(GetParam().path - GetParam().folder - 1, 'f');
    ASSERT_EQ(path.size(), GetParam().path);
  }
  void TearDown() override {
    KStubClearVersions();
    KStubReset(nullptr, KSTUB_SEED_EMPTY);
  }
  // Nothing but the file (and, after the load check converted it, its
  // original as FILE.bak) is left in its folder or in the temporary folder.
  void ExpectAlone(bool original = false) {
    std::string name = path.substr(folder.size() + 1);
    std::vector<std::string> want = {name};
    if (original) want.push_back(name + ".bak");
    EXPECT_EQ(ListFolder(folder), want);
    EXPECT_EQ(tempDir.List(), std::vector<std::string>{});
  }
  ScratchDir dir, tempDir, launcher;
  TempFolderOverride temp{tempDir.path()};
  std::string folder, path;
};

TEST_P(LongPaths, ABackupIsWrittenOverAnOldOneAndRestored) {
  ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_SETTINGS, "old", nullptr), BACKUP_OK);
  ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "long", nullptr), BACKUP_OK);
  ExpectAlone();
  char title[64];
  EXPECT_EQ(ReadBackupTitle(path.c_str(), title), 0);
  EXPECT_STREQ(title, "long");
  OsRecorder quiet;
  EXPECT_EQ(CheckBackupFile(nullptr, path.c_str()), 0);
  EXPECT_EQ(RestoreBackupFile(path.c_str(), nullptr), RESTORE_DONE);
  EXPECT_TRUE(quiet.messages.empty());
}

TEST_P(LongPaths, ALegacyBinaryFileIsConvertedInPlace) {
  LegacyBinaryBuilder b;
  b.title = "bin";
  LegacyButtonRecord rec;
  rec.title = "x";
  b.buttons.push_back(rec);
  WriteFileBytes(path, b.Build());
  OsRecorder yes;
  yes.defaultAnswer = OS_IDYES;
  EXPECT_EQ(CheckBackupFile(nullptr, path.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(path),
            CrLf({"[KBKFileHeader]", "Comment=bin", "BtnInfoVer=33", "[BtnInfo]", "00_000Title=x", "00_000Flag=0"}));
  EXPECT_EQ(ReadFileBytes(path + ".bak"), b.Build());
  ExpectAlone(true);
}

TEST_P(LongPaths, ALegacyKeyedFileIsConvertedInPlace) {
  const std::string keyed = CrLf({"[KBKFileHeader]", "Comment=k", "ApDataVer=1", "[AP]", "Flg0000=1", "AT0000=x"});
  const std::string converted =
      CrLf({"[KBKFileHeader]", "Comment=k", "BtnInfoVer=33", "[BtnInfo]", "00_000Title=x", "00_000Flag=0"});
  WriteFileBytes(path, keyed);
  EXPECT_EQ(ConvertKeyedBackup(path.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(path), converted);
  ExpectAlone();

  WriteFileBytes(path, keyed);
  OsRecorder yes;
  yes.defaultAnswer = OS_IDYES;
  EXPECT_EQ(CheckBackupFile(nullptr, path.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(path), converted);
  EXPECT_EQ(ReadFileBytes(path + ".bak"), keyed);
  ExpectAlone(true);
}

// 255 bytes in a 249-byte folder; the longest path the dialog takes (259
// bytes) in a 253-byte folder.
INSTANTIATE_TEST_SUITE_P(Limits, LongPaths, ::testing::Values(LongPathRow{249, 255}, LongPathRow{253, 259}),
                         [](const ::testing::TestParamInfo<LongPathRow> &info) {
                           return "path_" + std::to_string(info.param.path);
                         });

}  // namespace
