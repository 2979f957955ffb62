// Dated backup names: parsed, made after the newest (also one from the
// future), found and pruned, and only backup files are ever counted.
#include "engine/dated.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kbktest;

namespace {

TEST(DatedNames, ParseAndOrder) {
  struct Row {
    const char *name;
    int ok;
    const char *stamp;
    unsigned number;
  } rows[] = {
      {"Undo-20240501-123456.kbk", 1, "20240501123456", 1},
      {"undo-20240501-123456-12.KBK", 1, "20240501123456", 12},
      {"Undo-20240501-123456-1.kbk", 0, "", 0},
      {"Undo-20240501-123456-02.kbk", 0, "", 0},
      {"Undo-20240501-123456.kbk.part", 0, "", 0},
      {"Undo-2024051-123456.kbk", 0, "", 0},
      {"Undo-20240501123456.kbk", 0, "", 0},
      {"KBackup-20240501-123456.kbk", 0, "", 0},
      {"Undo-20240501-123456-.kbk", 0, "", 0},
  };
  for (const Row &row : rows) {
    char stamp[15] = "";
    unsigned number = 0;
    EXPECT_EQ(ParseDatedBackupName(row.name, "Undo", stamp, &number), row.ok) << row.name;
    if (row.ok) {
      EXPECT_STREQ(stamp, row.stamp);
      EXPECT_EQ(number, row.number);
    }
  }

  ScratchDir dir;
  // A name from the future (a clock set back): the next name still orders after it.
  const std::string backup = "[KBKFileHeader]\r\nComment=x\r\n";
  std::string future = dir.File("KBackup-99991231-235959.kbk");
  WriteFileBytes(future, backup);
  char path[OS_MAX_PATH];
  ASSERT_EQ(MakeDatedBackupPath(dir.path().c_str(), "KBackup", path, sizeof path), 0);
  EXPECT_EQ(std::string(path), dir.File("KBackup-99991231-235959-2.kbk"));
  WriteFileBytes(path, backup);
  WriteFileBytes(dir.File("KBackup-99991231-235959-10.kbk"), backup);
  // Named like a backup, but the user's notes: neither kept as one nor removed.
  WriteFileBytes(dir.File("KBackup-20000101-000000.kbk"), "notes");
  WriteFileBytes(dir.File("KBackup-99991231-235959-11.kbk"), "newer notes");
  char newest[OS_MAX_PATH];
  ASSERT_EQ(FindNewestDatedBackup(dir.path().c_str(), "KBackup", newest, sizeof newest), 0);
  EXPECT_EQ(std::string(newest), dir.File("KBackup-99991231-235959-10.kbk"));  // the notes are no backup
  std::vector<std::string> lookalikes;
  EXPECT_EQ(PruneDatedBackupFiles(dir.path().c_str(), "KBackup", 1, nullptr, [](const char *name, void *c) {
              ((std::vector<std::string> *)c)->push_back(name);
            }, &lookalikes), 2);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"KBackup-20000101-000000.kbk", "KBackup-99991231-235959-10.kbk",
                                                  "KBackup-99991231-235959-11.kbk"}));
  EXPECT_EQ(lookalikes, (std::vector<std::string>{"KBackup-99991231-235959-11.kbk", "KBackup-20000101-000000.kbk"}));
  EXPECT_EQ(PruneDatedBackups(dir.File("none").c_str(), "KBackup", 1), -1);

  // A backup that cannot be opened is left as it is, and told only where it
  // would have been removed: past the newest `keep`.
  static std::string unopened;
  unopened = dir.File("KBackup-20010101-000000.kbk");
  WriteFileBytes(unopened, backup);
  for (int keep : {2, 1, 0}) {
    SCOPED_TRACE(keep);
    OsSetFaultHook([](OsFileOp op, const char *p) { return op == OS_OP_OPEN && unopened == p ? 1 : 0; });
    int removed = PruneDatedBackups(dir.path().c_str(), "KBackup", keep);
    OsSetFaultHook(nullptr);
    EXPECT_EQ(removed, keep < 2 ? -1 : 0);
    EXPECT_TRUE(FileExists(unopened));
    EXPECT_EQ(FileExists(dir.File("KBackup-99991231-235959-10.kbk")), keep > 0);
  }
}

}  // namespace
