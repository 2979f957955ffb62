// The seam's file helpers and texts, natively and under Wine.
#include "os/os.h"
#include "jtext.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#ifdef _WIN32
#include <windows.h>
#endif

using namespace kbktest;

TEST(OsTexts, StringTableAndLiteralsAreCodePage932) {
#ifdef _WIN32
  ASSERT_EQ(GetACP(), 932u) << "Wine must run with LANG=ja_JP.UTF-8";
#endif
  // "Kavelランチャー バックアップ": ー is 81 5B, a trail byte that is "[".
  EXPECT_EQ(std::string(JT_CAPTION), std::string("Kavel\x83\x89\x83\x93\x83\x60\x83\x83\x81\x5b\x20"
                                                 "\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76"));
  EXPECT_EQ(ProgramString(4), "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x93\xc7\x8d\x9e\x82\xde\x82\xb1"
                              "\x82\xc6\x82\xaa\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                              "\x82\xbd\x81\x42");
  char small[5];
  EXPECT_EQ(OsLoadString(OsProgramInstance(), 30597, small, sizeof small), 4);
  EXPECT_EQ(std::string(small), "\x83\x6f\x83\x62");
  EXPECT_EQ(ProgramString(11), "");
}

TEST(OsFiles, SiblingTempPathStaysInTheTargetsFolder) {
  char out[OS_MAX_PATH];
#ifdef _WIN32
  // ソ is 83 5C: its trail byte must not be taken for a separator.
  ASSERT_EQ(OsSiblingTempPath("C:\\dir\\\x83\x5c" "file.kbk", out, sizeof out), 0);
  EXPECT_EQ(std::strncmp(out, "C:\\dir\\~kbk", 11), 0) << out;
#else
  ASSERT_EQ(OsSiblingTempPath("/dir/sub/file.kbk", out, sizeof out), 0);
  EXPECT_EQ(std::strncmp(out, "/dir/sub/~kbk", 13), 0) << out;
#endif
  ASSERT_EQ(OsSiblingTempPath("file.kbk", out, sizeof out), 0);
  EXPECT_EQ(std::strncmp(out, "~kbk", 4), 0) << out;
  std::string longName(OS_MAX_PATH - 3, 'a');
  EXPECT_EQ(OsSiblingTempPath((longName + "/f.kbk").c_str(), out, sizeof out), -1);  // the folder alone nearly fills a path
}

TEST(OsFiles, AtomicWriteReplacesOrKeepsTheTarget) {
  ScratchDir dir;
  std::string target = dir.File("t.kbk");
  WriteFileBytes(target, "old");
  ASSERT_EQ(OsWriteFileAtomic(target.c_str(), "new bytes", 9), 0);
  EXPECT_EQ(ReadFileBytes(target), "new bytes");

  static int failOn;
  static int seen;
  for (int op : {OS_OP_OPEN, OS_OP_WRITE, OS_OP_FLUSH, OS_OP_CLOSE, OS_OP_REPLACE}) {
    failOn = op;
    seen = 0;
    OsSetFaultHook([](OsFileOp o, const char *) { return (int)o == failOn && ++seen == 1 ? 1 : 0; });
    EXPECT_EQ(OsWriteFileAtomic(target.c_str(), "other", 5), -1) << "op " << op;
    OsSetFaultHook(nullptr);
    EXPECT_EQ(ReadFileBytes(target), "new bytes") << "op " << op;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"t.kbk"}) << "op " << op;
  }
}

TEST(OsFiles, TempFilePathEndsInTheName) {
  char out[OS_MAX_PATH];
  ASSERT_EQ(OsTempFilePath("KBackup.tmp", out, sizeof out), 0);
  std::string path(out);
#ifdef _WIN32
  EXPECT_NE(path.find("\\\\KBackup.tmp"), std::string::npos) << path;  // folder's own "\" + "\KBackup.tmp"
#else
  EXPECT_EQ(path.substr(path.size() - 12), "/KBackup.tmp");
#endif
  char tiny[8];
  EXPECT_EQ(OsTempFilePath("KBackup.tmp", tiny, sizeof tiny), -1);
  EXPECT_EQ(tiny[0], '\0');
}
