// The key index must give exactly the results of walking the list: the
// first matching key line, replacement in place, deletion of the first
// match, appends at the end, comments never matched. Checked against a plain
// model of the list under a long run of mixed operations.
#include "regfile_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kbktest;
using namespace regfiletest;

namespace {

// The list as plain texts, searched the slow way through RegFileParseLine.
struct PlainModel {
  std::vector<std::string> lines;

  static bool Fold(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
      if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
      if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
      if (x != y) return false;
    }
    return true;
  }
  int Find(const std::string &key) const {
    char s[REGFILE_NAME_MAX], k[REGFILE_NAME_MAX], v[REGFILE_LINE_MAX];
    for (size_t i = 0; i < lines.size(); ++i) {
      if (RegFileParseLine(lines[i].c_str(), s, k, v) == LINE_KEY && Fold(k, key)) return (int)i;
    }
    return -1;
  }
  std::string Get(const std::string &key) const {
    int i = Find(key);
    if (i < 0) return "<absent>";
    return lines[(size_t)i].substr(lines[(size_t)i].find('=') + 1);
  }
  int Set(const std::string &key, const std::string &value) {
    int i = Find(key);
    if (i < 0) {
      lines.push_back(key + "=" + value);
    } else {
      lines[(size_t)i] = key + "=" + value;
    }
    return 0;
  }
  int Delete(const std::string &key) {
    int i = Find(key);
    if (i < 0) return REGFILE_NOKEY;
    lines.erase(lines.begin() + i);
    return 0;
  }
};

class IndexTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir.File("index.kbk");
};

TEST_F(IndexTest, DuplicateKeysActOnTheFirstThenTheNext) {
  WriteFileBytes(path, CrLf({"[S]", "a=1", "b=x", ";a=comment", "A=2", "a =3"}));
  OpenFile f(path, "S");
  EXPECT_EQ(Get(f.get(), "a"), "1");
  EXPECT_EQ(RegFileSetStr(f.get(), "A", "9"), 0);
  EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{"A=9", "b=x", ";a=comment", "A=2", "a =3"}));
  EXPECT_EQ(RegFileDeleteKey(f.get(), "a"), 0);
  EXPECT_EQ(Get(f.get(), "a"), "2");
  EXPECT_EQ(RegFileSetStr(f.get(), "a", "8"), 0);  // now replaces the former second
  EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{"b=x", ";a=comment", "a=8", "a =3"}));
  EXPECT_EQ(RegFileDeleteKey(f.get(), "a"), 0);
  EXPECT_EQ(Get(f.get(), "a"), "3");
  EXPECT_EQ(RegFileDeleteKey(f.get(), "a"), 0);
  EXPECT_EQ(RegFileDeleteKey(f.get(), "a"), REGFILE_NOKEY);
  EXPECT_EQ(Get(f.get(), ";a"), "<absent>");  // comments are never keys
  EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{"b=x", ";a=comment"}));
  // Deleting the last line, then appending, rebuilds the list from nothing.
  EXPECT_EQ(RegFileDeleteKey(f.get(), "b"), 0);
  RegFileSetStr(f.get(), ";only a comment", "x");
  RegFileSetStr(f.get(), "n", "1");
  EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{";a=comment", ";only a comment=x", "n=1"}));
}

TEST_F(IndexTest, MixedOperationsMatchTheListWalk) {
  // Keys in several spellings, keys that never match again (trailing blank,
  // leading ";", holding "="), the empty key.
  const std::vector<std::string> keys = {"a", "A", "b", "B", "key", "KEY", "kEy", "k1", "K1", "",
                                         "a ", ";a", " a", "x=y", SJ_SO, SJ_BAR "Z", SJ_BAR "z"};
  WriteFileBytes(path, CrLf({"[S]", "a=0", "A=1", ";c", "key=2", "b =3", "=4", "x=5"}));
  OpenFile f(path, "S");
  PlainModel model;
  model.lines = ListTexts(f.get());
  std::mt19937 rng(1234);
  for (int step = 0; step < 20000; ++step) {
    const std::string &key = keys[rng() % keys.size()];
    const std::string value = std::to_string(step);
    unsigned op = rng() % 100;
    SCOPED_TRACE("step " + std::to_string(step) + " key '" + key + "' op " + std::to_string(op));
    if (op < 45) {
      ASSERT_EQ(RegFileSetStr(f.get(), key.c_str(), value.c_str()), model.Set(key, value));
    } else if (op < 65) {
      ASSERT_EQ(RegFileSetStr(f.get(), key.c_str(), nullptr), model.Delete(key));
    } else if (op < 80) {
      ASSERT_EQ(RegFileDeleteKey(f.get(), key.c_str()), model.Delete(key));
    } else if (op < 99) {
      ASSERT_EQ(Get(f.get(), key.c_str()), model.Get(key));
    } else {
      ASSERT_EQ(RegFileSetStr(f.get(), nullptr, nullptr), 0);
      model.lines.clear();
    }
    ASSERT_EQ(ListTexts(f.get()), model.lines);
  }
}

TEST_F(IndexTest, ManyKeysSurviveUpdatesDeletesAndASave) {
  const int n = 30000;
  PlainModel model;
  {
    OpenFile f(path, "BtnInfo");
    for (int i = 0; i < n; ++i) {
      std::string key = "Item" + std::to_string(i);
      RegFileSetStr(f.get(), key.c_str(), std::to_string(i).c_str());
      model.lines.push_back(key + "=" + std::to_string(i));
    }
    for (int i = 0; i < n; i += 2) {
      std::string key = "ITEM" + std::to_string(i);  // other case: replaced in place
      RegFileSetStr(f.get(), key.c_str(), "even");
      model.lines[(size_t)i] = key + "=even";
    }
    std::vector<std::string> kept;
    for (int i = 0; i < n; ++i) {
      if (i % 3 == 0) {
        RegFileSetStr(f.get(), ("item" + std::to_string(i)).c_str(), nullptr);
      } else {
        kept.push_back(model.lines[(size_t)i]);
      }
    }
    model.lines = kept;
    RegFileSetStr(f.get(), "tail", "t");
    model.lines.push_back("tail=t");
    ASSERT_EQ(ListTexts(f.get()), model.lines);
  }
  OpenFile f(path, "btninfo");
  ASSERT_EQ(ListTexts(f.get()), model.lines);
  EXPECT_EQ(Get(f.get(), "item0"), "<absent>");
  EXPECT_EQ(Get(f.get(), "item1"), "1");
  EXPECT_EQ(Get(f.get(), "item2"), "even");
  EXPECT_EQ(Get(f.get(), "item3"), "<absent>");
  EXPECT_EQ(Get(f.get(), "item5"), "5");
  EXPECT_EQ(Get(f.get(), "item29999"), "29999");
  EXPECT_EQ(RegFileGetInt(f.get(), "Item29998", -1), 0);
}

}  // namespace
