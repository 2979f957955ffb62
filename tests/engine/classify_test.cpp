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

std::string LegacyBinaryFileBytes() {
  LegacyBinaryBuilder b;
  b.title = "b";
  LegacyButtonRecord rec;
  rec.title = "x";
  b.buttons.push_back(rec);
  return b.Build();
}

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
      {"binary", LegacyBinaryFileBytes(), BACKUP_FILE_LEGACY_BINARY, 0, 0, 0, 0},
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
  }
}

}  // namespace
