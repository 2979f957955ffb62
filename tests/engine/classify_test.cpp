// The classification of a file: its kind and the versions its header gives.
#include "engine/engine.h"
#include "legacy_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace kbktest;

namespace {

std::string Current(const std::string &btn, const std::string &op) {
  return CrLf({"[KBKFileHeader]", "Comment=c", "BtnInfoVer=" + btn, "OpDataVer=" + op, "[BtnInfo]", "01_001Title=t"});
}

const std::string kKeyed = CrLf({"[KBKFileHeader]", "Comment=k", "ApDataVer=1", "[AP]", "Flg0000=1", "AT0000=x"});

TEST(ClassifyBackupFile, GivesTheHeadersVersions) {
  ScratchDir dir;
  std::string path = dir.File("v.kbk");
  const struct {
    const char *name;
    std::string bytes;
    int kind;
    int hasButtons, hasOptions;
    uint32_t buttons, options;
  } rows[] = {
      {"both", Current("33", "21"), BACKUP_FILE_LOADABLE, 1, 1, 33, 21},
      {"none", CrLf({"[KBKFileHeader]", "Comment=x"}), BACKUP_FILE_LOADABLE, 0, 0, 0, 0},
      {"written as 0", CrLf({"[KBKFileHeader]", "btninfover=0", "OpDataVer=x"}), BACKUP_FILE_LOADABLE, 1, 1, 0, 0},
      {"negative", Current("-1", "20"), BACKUP_FILE_TOO_NEW, 1, 1, 0xFFFFFFFFu, 20},
      {"keyed", kKeyed, BACKUP_FILE_LEGACY_KEYED, 0, 0, 0, 0},
      {"binary", SmallLegacyBinaryFile(), BACKUP_FILE_LEGACY_BINARY, 0, 0, 0, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(path, row.bytes);
    BackupFileInfo info;
    std::memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(ClassifyBackupFile(path.c_str(), &info), row.kind);
    EXPECT_EQ(info.kind, row.kind);
    EXPECT_EQ(info.hasButtonVersion, row.hasButtons);
    EXPECT_EQ(info.hasOptionVersion, row.hasOptions);
    EXPECT_EQ(info.buttonVersion, row.buttons);
    EXPECT_EQ(info.optionVersion, row.options);
    EXPECT_EQ(ReadFileBytes(path), row.bytes);
    EXPECT_EQ(info.cutOff, 0);
  }
}

// A file cut off is marked so, its kind kept: the store ends every line with
// CR LF, and a cut inside a double-byte character leaves a lone lead byte.
// A trail byte that looks like a lead byte (ソ is 83 5C, ー is 81 5B) and a
// lone lead byte before a whole last line's end are no cut.
TEST(ClassifyBackupFile, MarksAFileCutOff) {
  ScratchDir dir;
  std::string path = dir.File("c.kbk");
  const std::string whole = Current("30", "20") + "01_002Title=\x83\x5c\x81\x5b\r\n";
  const std::string twoTrails = "01_002Title=\x81\x81\x81\x81";  // two whole characters
  const struct {
    const char *name;
    std::string bytes;
    int kind, cutOff;
  } rows[] = {
      {"whole", whole, BACKUP_FILE_LOADABLE, 0},
      {"cut mid-line", whole.substr(0, whole.size() - 7), BACKUP_FILE_LOADABLE, BACKUP_CUT_LINE},
      {"cut before its CR LF", whole.substr(0, whole.size() - 2), BACKUP_FILE_LOADABLE, BACKUP_CUT_LINE},
      {"cut after its CR", whole.substr(0, whole.size() - 1), BACKUP_FILE_LOADABLE, BACKUP_CUT_LINE},
      {"cut inside a character", whole.substr(0, whole.size() - 3), BACKUP_FILE_LOADABLE, BACKUP_CUT_CHARACTER},
      {"lead bytes as trails", Current("30", "20") + twoTrails, BACKUP_FILE_LOADABLE, BACKUP_CUT_LINE},
      {"a lone lead byte at a line's end", Current("30", "20") + "01_002Title=a\x83\r\n", BACKUP_FILE_LOADABLE,
       BACKUP_CUT_CHARACTER},
      {"keyed, cut", kKeyed.substr(0, kKeyed.size() - 3), BACKUP_FILE_LEGACY_KEYED, BACKUP_CUT_LINE},
      {"too new, cut", Current("40", "20").substr(0, Current("40", "20").size() - 3), BACKUP_FILE_TOO_NEW, BACKUP_CUT_LINE},
      {"LF line ends, whole", "[KBKFileHeader]\nBtnInfoVer=30\n", BACKUP_FILE_LOADABLE, 0},
      {"binary", SmallLegacyBinaryFile(), BACKUP_FILE_LEGACY_BINARY, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(path, row.bytes);
    BackupFileInfo info;
    EXPECT_EQ(ClassifyBackupFile(path.c_str(), &info), row.kind);
    EXPECT_EQ(info.cutOff, row.cutOff);
  }
}

}  // namespace
