// The steps both converters share: option flags, hot-key decoding and the
// icon reference.
#include "legacy/legacy.h"
#include "legacy_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace kbktest;

// Each command value from 1 to 3 sets one bit of its own: the first command uses 0x02 to 0x08, the
// second 0x10 to 0x40, and any other value adds nothing. So 1 and 3 give 0x02 | 0x40 = 0x42. Bit 0
// stays clear here; ApplyLegacyHotKey sets it for marked codes.
TEST(LegacyOptionFlags, MapsOneToThreeOfEachCommand) {
  const struct {
    int32_t first, second;
    int flags;
  } rows[] = {
    {0, 0, 0}, {1, 0, 0x02}, {2, 0, 0x04}, {3, 0, 0x08}, {0, 1, 0x10}, {0, 2, 0x20}, {0, 3, 0x40},
    {1, 3, 0x42}, {2, 1, 0x14}, {3, 3, 0x48}, {4, 4, 0}, {-1, -3, 0}, {INT32_MIN, INT32_MAX, 0},
    {0x100000001LL & 0xFFFFFFFF, 0, 0x02},
  };
  for (const auto &row : rows)
    EXPECT_EQ(LegacyOptionFlags(row.first, row.second), row.flags) << row.first << ", " << row.second;
}

// The index skips blanks, takes one optional sign and stops at the first character that is no
// digit. It is unsigned, so "-1" wraps to 0xFFFFFFFF.
TEST(SplitIconRef, CutsAtTheFirstDoubleColon) {
  const struct {
    const char *text;
    const char *file;
    uint32_t index;
  } rows[] = {
    {"C:\\Windows\\notepad.exe::3", "C:\\Windows\\notepad.exe", 3},
    {"lib.dll::", "lib.dll", 0},
    {"a::b::5", "a", 0},
    {"a:b::7", "a:b", 7},
    {"shell32.dll:: \t+12abc", "shell32.dll", 12},
    {"x.dll::-1", "x.dll", 0xFFFFFFFFu},
    {"x.dll::4294967297", "x.dll", 1},  // modulo 2^32
    {"x.dll::+-3", "x.dll", 0},         // one sign only
    {"C:\\icons\\app.ico", "C:\\icons\\app.ico", 0},  // no index: whole text, index 0
    {"\x83\x5c\x83\x74\x83\x67.exe::2", "\x83\x5c\x83\x74\x83\x67.exe", 2},
    {"::9", "", 9},
    {"x:", "x:", 0},
  };
  for (const auto &row : rows) {
    // SplitIconRef cuts the text in place, so each row needs a writable copy.
    char text[320];
    snprintf(text, sizeof text, "%s", row.text);
    EXPECT_EQ(SplitIconRef(text), row.index) << row.text;
    EXPECT_STREQ(text, row.file) << row.text;
  }
  // Only a "::" that begins within the first 30000 characters counts.
  std::string longRef(29999, 'a');
  // The "::" begins at offset 29999, the last one that counts; one more "a" below moves it to
  // 30000 and the text stays whole.
  std::string at = longRef + "::4";
  EXPECT_EQ(SplitIconRef(&at[0]), 4u);
  // The cut leaves the string's size unchanged, so the comparison goes through c_str(), which ends
  // at the NUL.
  EXPECT_EQ(std::string(at.c_str()), longRef);
  std::string beyond = longRef + "a::4";
  EXPECT_EQ(SplitIconRef(&beyond[0]), 0u);
  EXPECT_EQ(std::string(beyond.c_str()).size(), 30003u);
}

namespace {
// The key lines of a record, one per line.
std::string Lines(RegFile *file) {
  std::string out;
  char key[REGFILE_NAME_MAX];
  char value[REGFILE_LINE_MAX];
  for (const RegFileLine *line = RegFileFirstLine(file); line != nullptr;) {
    int kind = 0;
    // This fills key and value from the current line and returns the following one, so the last
    // line is still added when the result is null.
    line = RegFileNextLine(line, key, value, &kind);
    out += std::string(key) + "=" + value + "\n";
  }
  return out;
}
}  // namespace

// The target byte picks the kind: below 50 a button's group, 50 to 99 a group plus 50, 100 to 149
// the launcher, higher nothing. The item byte modulo 100 is the item, and only 100 to 199 mark it:
// 199 is item 99 marked, 205 is item 5 unmarked.
TEST(ApplyLegacyHotKey, DecodesTargetAndItemBytes) {
  const struct {
    uint32_t code;
    const char *lines;
    uint32_t acHotKey;
  } rows[] = {
    {LegacyCode(0, 0, 0), "00_000HotKey=0\n", 7},
    {LegacyCode(12, 49, 577), "49_012HotKey=577\n", 7},
    {LegacyCode(99, 3, 1), "03_099HotKey=1\n", 7},
    {LegacyCode(100, 3, 1), "03_000Flag=1\n03_000HotKey=1\n", 7},
    {LegacyCode(199, 3, 1), "03_099Flag=1\n03_099HotKey=1\n", 7},
    {LegacyCode(200, 3, 1), "03_000HotKey=1\n", 7},
    {LegacyCode(205, 3, 1), "03_005HotKey=1\n", 7},
    {LegacyCode(255, 3, 1), "03_055HotKey=1\n", 7},
    {LegacyCode(100, 51, 577), "01GroupFlag=1\n01GroupHotKey=577\n", 7},
    {LegacyCode(7, 99, 65535), "49GroupHotKey=65535\n", 7},
    {LegacyCode(150, 100, 0x41), "", LegacyCode(150, 100, 0x41)},
    {LegacyCode(0, 149, 0), "", LegacyCode(0, 149, 0)},
    {LegacyCode(100, 150, 9), "", 7},
    {LegacyCode(100, 255, 9), "", 7},
  };
  ScratchDir dir;
  std::string path = dir.File("never-saved.kbk");
  for (const auto &row : rows) {
    RegFile file{};
    RegFileOpen(&file, path.c_str(), "BtnInfo");
    // The start value 7 shows which codes leave the launcher's hot key alone; a launcher code is
    // stored whole, target byte included.
    uint32_t ac = 7;
    EXPECT_EQ(ApplyLegacyHotKey(&file, row.code, &ac), 0);
    EXPECT_EQ(Lines(&file), row.lines) << std::hex << row.code;
    EXPECT_EQ(ac, row.acHotKey) << std::hex << row.code;
    RegFileClear(&file);
  }

  // A marked code keeps the bits already in the Flag.
  RegFile file{};
  RegFileOpen(&file, path.c_str(), "BtnInfo");
  RegFileSetInt(&file, "02_004Flag", 0x42);
  RegFileSetInt(&file, "02GroupFlag", 0x02);
  uint32_t ac = 0;
  ApplyLegacyHotKey(&file, LegacyCode(104, 2, 5), &ac);
  ApplyLegacyHotKey(&file, LegacyCode(100, 52, 6), &ac);
  // 0x42 | 1 is 67 and 0x02 | 1 is 3. The Flag lines change where they stand, and the new HotKey
  // lines follow them.
  EXPECT_EQ(Lines(&file), "02_004Flag=67\n02GroupFlag=3\n02_004HotKey=5\n02GroupHotKey=6\n");
  RegFileClear(&file);
}
