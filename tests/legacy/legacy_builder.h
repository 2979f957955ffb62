// Builds legacy binary backup files for the tests, field by field at the
// offsets of the layout: a 6514-byte header, 8-byte hot-key records and
// 1834-byte button records, integers little-endian. Bytes that the reader
// must not look at are filled with noise.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbktest {

struct LegacyButtonRecord {
  int32_t group = 0;
  int32_t item = 0;
  std::string title, icon, file1, file2, path1, path2, param1, param2;
  int32_t option1 = 0;
  int32_t option2 = 0;
};

// A legacy hot-key code from its three parts.
inline uint32_t LegacyCode(unsigned itemByte, unsigned targetByte, unsigned keyCode) {
  return (uint32_t)itemByte << 24 | (uint32_t)targetByte << 16 | (keyCode & 0xFFFFu);
}

struct LegacyBinaryBuilder {
  std::string title;
  std::string groupTitles[50];
  std::vector<uint32_t> hotKeys;
  std::vector<LegacyButtonRecord> buttons;
  // The counts stored in the header; by default the numbers of records.
  bool storeCounts = false;
  int32_t hotKeyCount = 0;
  int32_t buttonCount = 0;

  static void PutU32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (char)(v >> (8 * i));
  }
  // A text in its fixed field; a text as long as the field has no NUL.
  static void PutText(std::string &b, size_t at, size_t size, const std::string &text) {
    EXPECT_LE(text.size(), size) << "fixture text too long for its field";
    for (size_t i = 0; i < size; ++i) b[at + i] = i < text.size() ? text[i] : (i == text.size() ? '\0' : '\x7f');
  }

  std::string Header() const {
    std::string b(6514, '\0');
    PutText(b, 0, 30, "KavelLauncher BackupFile");
    b[27] = 'x';  // after the magic's NUL: never examined
    PutText(b, 30, 68, title);
    PutU32(b, 98, (uint32_t)(storeCounts ? hotKeyCount : (int32_t)hotKeys.size()));
    PutU32(b, 102, (uint32_t)(storeCounts ? buttonCount : (int32_t)buttons.size()));
    for (size_t i = 106; i < 114; ++i) b[i] = '\xee';
    for (int g = 0; g < 50; ++g) PutText(b, 114 + 128 * (size_t)g, 128, groupTitles[g]);
    return b;
  }

  static std::string HotKey(uint32_t code) {
    std::string r(8, '\xa5');  // the first field is not read
    PutU32(r, 4, code);
    return r;
  }

  static std::string Button(const LegacyButtonRecord &rec) {
    std::string r(1834, '\0');
    PutU32(r, 0, (uint32_t)rec.group);
    PutU32(r, 4, (uint32_t)rec.item);
    PutText(r, 8, 256, rec.title);
    PutText(r, 264, 265, rec.icon);
    PutText(r, 529, 260, rec.file1);
    PutText(r, 789, 260, rec.file2);
    PutText(r, 1049, 260, rec.path1);
    PutText(r, 1309, 260, rec.path2);
    PutText(r, 1569, 128, rec.param1);
    PutText(r, 1697, 128, rec.param2);
    PutU32(r, 1825, (uint32_t)rec.option1);
    PutU32(r, 1829, (uint32_t)rec.option2);
    r[1833] = '\x5a';  // not read
    return r;
  }

  std::string Build() const {
    std::string b = Header();
    for (uint32_t code : hotKeys) b += HotKey(code);
    for (const LegacyButtonRecord &rec : buttons) b += Button(rec);
    return b;
  }
};

// The smallest whole legacy binary file of the tests: titled "b", one button
// "x".
inline std::string SmallLegacyBinaryFile() {
  LegacyBinaryBuilder b;
  b.title = "b";
  LegacyButtonRecord rec;
  rec.title = "x";
  b.buttons.push_back(rec);
  return b.Build();
}

}  // namespace kbktest
