// The shell's small rules: the start-up version test, the ".kbk" rule of the
// save dialog, and the backup's progress range.
#include "app/app_rules.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace {

TEST(OptionVersion, OnlyLevelTwoOfTheLow16BitsIsAccepted) {
  struct Row { int version; int accepted; } rows[] = {
      {19, 0}, {20, 1}, {25, 1}, {29, 1}, {30, 0}, {0, 0}, {2, 0}, {200, 0},
      {0x10019, 1},             // upper bits ignored
      {(int)0xFFFF0014u, 1},    // a negative int with 20 in the low bits
      {0x10000 + 30, 0}, {(int)0x80000000u, 0},
  };
  for (const Row &r : rows) EXPECT_EQ(OptionVersionAccepted(r.version), r.accepted) << r.version;
}

TEST(BackupExtension, AppendedUnlessTheNameEndsInDotKbkInAnyCase) {
  struct Row { const char *chosen; const char *expected; } rows[] = {
      {"a.kbk", "a.kbk"}, {"a.KBK", "a.KBK"}, {"a.Kbk", "a.Kbk"}, {".kbk", ".kbk"},
      {"x", "x.kbk"}, {"", ".kbk"}, {"kbk", "kbk.kbk"}, {"x.kb", "x.kb.kbk"},
      {"x.kbkk", "x.kbkk.kbk"}, {"x.kbk.txt", "x.kbk.txt.kbk"}, {"x_kbk", "x_kbk.kbk"},
      {"x,kbk", "x,kbk.kbk"},
      // Shift_JIS names whose trail bytes are "\" and "|": byte-wise and safe.
      {"C:\\\x83\x5c\x83\x7c.kbk", "C:\\\x83\x5c\x83\x7c.kbk"},
      {"C:\\\x83\x5c\x83\x7c", "C:\\\x83\x5c\x83\x7c.kbk"},
  };
  for (const Row &r : rows) {
    char buf[259 + 4 + 1];
    snprintf(buf, sizeof buf, "%s", r.chosen);
    EXPECT_EQ(AppendBackupExtension(buf, sizeof buf), 0) << r.chosen;
    EXPECT_STREQ(buf, r.expected) << r.chosen;
  }
}

TEST(BackupExtension, ALongestChosenNameStillFitsAndATooSmallBufferIsRefused) {
  char buf[259 + 4 + 1];
  std::string name(259, 'n');
  snprintf(buf, sizeof buf, "%s", name.c_str());
  ASSERT_EQ(AppendBackupExtension(buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), name + ".kbk");

  char small[8] = "abcd";
  EXPECT_EQ(AppendBackupExtension(small, sizeof small), -1);
  EXPECT_STREQ(small, "abcd");
}

TEST(BackupProgress, RangeIsTheItemCountPlusTenCutTo16Bits) {
  struct Row { int count; intptr_t lparam; } rows[] = {
      {0, 10 << 16}, {25, 35 << 16}, {65525, (intptr_t)0xFFFF0000}, {65526, 0}, {65530, 4 << 16},
  };
  for (const Row &r : rows) EXPECT_EQ(BackupProgressRange(r.count), r.lparam) << r.count;
}

}  // namespace
