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

// The list as plain texts, searched the slow way: each line's kind and key
// as RegFileParseLine gives them, walked from the first line.
struct PlainModel {
  std::vector<std::string> lines;
  std::vector<std::string> keys;  // the parsed key; "\n" for a line that is no key line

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
  static std::string KeyOf(const std::string &line) {
    char s[REGFILE_NAME_MAX], k[REGFILE_NAME_MAX], v[REGFILE_LINE_MAX];
    return RegFileParseLine(line.c_str(), s, k, v) == LINE_KEY ? std::string(k) : std::string("\n");
  }
  void Load(const std::vector<std::string> &texts) {
    lines.clear();
    keys.clear();
    for (const std::string &t : texts) Append(t);
  }
  void Append(const std::string &line) {
    lines.push_back(line);
    keys.push_back(KeyOf(line));
  }
  int Find(const std::string &key) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (keys[i] != "\n" && Fold(keys[i], key)) return (int)i;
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
      Append(key + "=" + value);
    } else {
      lines[(size_t)i] = key + "=" + value;
      keys[(size_t)i] = KeyOf(lines[(size_t)i]);
    }
    return 0;
  }
  int Delete(const std::string &key) {
    int i = Find(key);
    if (i < 0) return REGFILE_NOKEY;
    lines.erase(lines.begin() + i);
    keys.erase(keys.begin() + i);
    return 0;
  }
  void Clear() { Load({}); }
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

struct MixCase {
  const char *name;
  int keyCount;     // 0: the odd keys below; else generated keys in three spellings
  int steps;
  int clearPercent; // chance per step of emptying the whole list
  int checkEvery;   // steps between full comparisons of the list
};

// Keys in several spellings, keys that never match again (trailing blank,
// leading ";", holding "="), the empty key, Shift_JIS keys.
const std::vector<std::string> kOddKeys = {"a", "A", "b", "B", "key", "KEY", "kEy", "k1", "K1", "",
                                           "a ", ";a", " a", "x=y", SJ_SO, SJ_BAR "Z", SJ_BAR "z"};

class MixedOperationsTest : public IndexTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixedOperationsTest, MatchTheListWalk) {
  const MixCase &c = GetParam();
  std::vector<std::string> keys = kOddKeys;
  if (c.keyCount > 0) {
    keys.clear();
    for (int i = 0; i < c.keyCount; ++i) {
      std::string k = "Key" + std::to_string(i);
      keys.push_back(k);
      keys.push_back("KEY" + std::to_string(i));
      keys.push_back("key" + std::to_string(i));
    }
  }
  WriteFileBytes(path, CrLf({"[S]", "a=0", "A=1", ";c", "key=2", "b =3", "=4", "x=5", "Key1=6", "key1 =7"}));
  OpenFile f(path, "S");
  PlainModel model;
  model.Load(ListTexts(f.get()));
  std::mt19937 rng(1234);
  for (int step = 0; step < c.steps; ++step) {
    const std::string &key = keys[rng() % keys.size()];
    const std::string value = std::to_string(step);
    unsigned op = rng() % 100;
    SCOPED_TRACE("step " + std::to_string(step) + " key '" + key + "' op " + std::to_string(op));
    if ((int)op < c.clearPercent) {
      ASSERT_EQ(RegFileSetStr(f.get(), nullptr, nullptr), 0);
      model.Clear();
    } else if (op < 45) {
      ASSERT_EQ(RegFileSetStr(f.get(), key.c_str(), value.c_str()), model.Set(key, value));
    } else if (op < 60) {
      ASSERT_EQ(RegFileSetStr(f.get(), key.c_str(), nullptr), model.Delete(key));
    } else if (op < 75) {
      ASSERT_EQ(RegFileDeleteKey(f.get(), key.c_str()), model.Delete(key));
    } else {
      ASSERT_EQ(Get(f.get(), key.c_str()), model.Get(key));
    }
    if (step % c.checkEvery == 0) {
      ASSERT_EQ(ListTexts(f.get()), model.lines);
    }
  }
  ASSERT_EQ(ListTexts(f.get()), model.lines);
  for (const std::string &key : keys) ASSERT_EQ(Get(f.get(), key.c_str()), model.Get(key)) << key;
}

const MixCase kMixCases[] = {
    {"OddKeys", 0, 20000, 1, 1},
    // Thousands of keys: the index grows, rehashes and reuses removed slots.
    {"ManyKeys", 3000, 60000, 0, 5000},
};

INSTANTIATE_TEST_SUITE_P(Index, MixedOperationsTest, ::testing::ValuesIn(kMixCases),
                         [](const ::testing::TestParamInfo<MixCase> &info) { return std::string(info.param.name); });

// Sets followed by a walk or a save, with no lookup between, are settled
// all together when the walk or the save begins: the same lines as the
// model's, and the same lookups afterwards. The keys hold two pairs whose hashes are equal (Key148459 and
// Key149251, Key33044 and Key177649, for the hash of this writing), lines
// loaded with their duplicates, and keys set many times in one run of sets.
TEST_F(IndexTest, SetsSettledForAWalkOrASaveMatchTheListWalk) {
  std::vector<std::string> keys = {"a", "A", "b", "key", "KEY", "", "Key148459", "KEY149251", "key33044", "Key177649"};
  for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(i));
  WriteFileBytes(path, CrLf({"[S]", "a=0", "A=1", ";c", "key=2", "b =3", "=4", "Key148459=5", "key149251 =6",
                             "Key148459=7", "Key33044=8"}));
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PlainModel model;
    {
      OpenFile f(path, "S");
      model.Load(ListTexts(f.get()));
      int sets = 1 + (int)(rng() % 3000);
      for (int n = 0; n < sets; ++n) {
        const std::string &key = keys[rng() % keys.size()];
        std::string value = std::to_string(round) + "." + std::to_string(n);
        ASSERT_EQ(RegFileSetStr(f.get(), key.c_str(), value.c_str()), model.Set(key, value));
      }
      if (round % 2 == 0) {
        ASSERT_EQ(ListTexts(f.get()), model.lines);  // settled by the walk
        for (const std::string &key : keys) ASSERT_EQ(Get(f.get(), key.c_str()), model.Get(key)) << key;
      }
      ASSERT_EQ(RegFileFlush(f.get()), 0);  // odd rounds: settled by the save
    }
    OpenFile again(path, "S");
    ASSERT_EQ(ListTexts(again.get()), model.lines);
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

// An append of a key the list does not carry gives the list a set would have
// given it, whatever comes before (pending sets, a built table, nothing), and
// the appended lines are then found, replaced and deleted like any other.
TEST_F(IndexTest, AppendsOfNewKeysActAsSetsOfThem) {
  WriteFileBytes(path, CrLf({"[S]", "a=0", ";c", "B =1"}));
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PlainModel model;
    OpenFile f(path, "S");
    model.Load(ListTexts(f.get()));
    int fresh = 0;
    // The keys appended in this round, in three spellings (the file keeps
    // those of the rounds before).
    auto name = [&](const char *stem, unsigned k) { return stem + std::to_string(round) + "x" + std::to_string(k); };
    for (int n = 0; n < 400; ++n) {
      std::string value = std::to_string(round) + "." + std::to_string(n);
      unsigned pick = rng() % 8;
      if (pick < 4) {  // a key no line carries yet, in another spelling now and then
        std::string key = name(pick == 0 ? "NEW" : "new", (unsigned)fresh++);
        ASSERT_EQ(model.Find(key), -1);
        int rc = pick == 1 ? RegFileAppendInt(f.get(), key.c_str(), key.size(), n)
                           : RegFileAppendKey(f.get(), key.c_str(), key.size(), value.c_str(), value.size());
        ASSERT_EQ(rc, model.Set(key, pick == 1 ? std::to_string(n) : value));
      } else if (pick < 6 && fresh > 0) {  // a set of an appended key: in its place
        std::string key = name("New", rng() % (unsigned)fresh);
        ASSERT_EQ(RegFileSetStr(f.get(), key.c_str(), value.c_str()), model.Set(key, value));
      } else if (pick == 6) {
        std::string key = "k" + std::to_string(rng() % 20);
        ASSERT_EQ(RegFileSetStr(f.get(), key.c_str(), value.c_str()), model.Set(key, value));
      } else if (fresh > 0) {  // a lookup: builds or uses the table
        std::string key = name("nEw", rng() % (unsigned)fresh);
        ASSERT_EQ(Get(f.get(), key.c_str()), model.Get(key)) << key;
        if (rng() % 4 == 0) {
          ASSERT_EQ(RegFileDeleteKey(f.get(), key.c_str()), model.Delete(key));
        }
      }
    }
    EXPECT_EQ(f.get()->dirty, 1u);
    ASSERT_EQ(ListTexts(f.get()), model.lines);
    for (int k = 0; k < fresh; ++k) {
      std::string key = name("new", (unsigned)k);
      ASSERT_EQ(Get(f.get(), key.c_str()), model.Get(key)) << key;
    }
  }
  RegFile none = {};
  EXPECT_EQ(RegFileAppendKey(nullptr, "a", 1, "1", 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileAppendKey(&none, nullptr, 0, "1", 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileAppendKey(&none, "a", 1, nullptr, 0), REGFILE_BADARG);
  EXPECT_EQ(none.lines, nullptr);
}
