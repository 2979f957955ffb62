// The stand-in KavelDlg's ExtractFileNameFromCmdLine: the first name on the
// command line, never more than 260 characters and the terminator.
#include "launcher/KavelDlg.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

namespace {

// Each row runs quoted or bare input through one call. A quoted name ends at the closing quote or
// the end of the line, a bare one at the first space or tab.
TEST(CommandLineName, FirstNameQuotedOrUpToTheFirstBlank) {
  struct Row { const char *line; const char *name; int result; } rows[] = {
      {"", "", 0},
      {"   \t ", "", 0},
      {"C:\\a.kbk", "C:\\a.kbk", 1},
      {"  C:\\a.kbk  ", "C:\\a.kbk", 1},
      {"\"C:\\My Files\\a b.kbk\"", "C:\\My Files\\a b.kbk", 1},
      {"\"C:\\a b.kbk\" second.kbk", "C:\\a b.kbk", 1},
      {"first.kbk second.kbk", "first.kbk", 1},
      {"first.kbk\tsecond.kbk", "first.kbk", 1},
      {"\"unterminated name", "unterminated name", 1},
      {"\"\"", "", 0},
      // Shift_JIS: ソ (83 5C) and ポ (83 7C) keep their trail bytes.
      {"\"C:\\\x83\x5c\x83\x7c \x83\x5d.kbk\"", "C:\\\x83\x5c\x83\x7c \x83\x5d.kbk", 1},
  };
  for (const Row &r : rows) {
    char out[261];
    // The 'x' fill makes an untouched buffer differ from the expected name, so the rows with
    // result 0 also check that an empty string is written.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(ExtractFileNameFromCmdLine(r.line, out), r.result) << r.line;
    EXPECT_STREQ(out, r.name) << r.line;
  }
}

TEST(CommandLineName, NameOf260FitsAndALongerOneIsRefusedWithoutOverrun) {
  // The guard follows the 261 bytes directly, so writing too far changes its 'x' fill, which is
  // compared at the end.
  struct Guarded { char out[261]; char guard[16]; };
  for (size_t length : {260u, 261u, 1000u}) {
    for (bool quoted : {false, true}) {
      std::string name(length, 'n');
      // The quotes do not count towards the limit: a quoted name of 260 makes a line of 262
      // characters and must still give 1.
      std::string line = quoted ? "\"" + name + "\"" : name;
      Guarded g;
      memset(&g, 'x', sizeof g);
      int result = ExtractFileNameFromCmdLine(line.c_str(), g.out);
      if (length <= 260) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(std::string(g.out), name);
      } else {
        EXPECT_EQ(result, -1) << length;
        EXPECT_STREQ(g.out, "") << length;
      }
      EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(sizeof g.guard, 'x')) << length;
    }
  }
}

TEST(CommandLineName, NullLineGivesEmptyName) {
  char out[261] = "stale";
  EXPECT_EQ(ExtractFileNameFromCmdLine(nullptr, out), 0);
  EXPECT_STREQ(out, "");
}

}  // namespace
