// Running out of memory part-way through an operation: the status is -7 and
// the list and its index are as before (or the operation completed). This
// executable's operator new fails on request after a given number of
// allocations; each sweep tries every point of failure in turn.
#include "regfile_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_new.h"

using namespace kbktest;
using namespace regfiletest;

namespace {

struct FailAfter {
  explicit FailAfter(int n) { FailingNew::left = n; }
  ~FailAfter() { FailingNew::left = -1; }
};

const char kLongKey[] = "AKeyLongEnoughToNeedItsOwnHeapBlock";

class NoMemoryTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir.File("mem.kbk");
  const std::vector<std::string> lines = {"a=1", ";c", std::string(kLongKey) + "=2", "b=3", "A=4"};
  void SetUp() override {
    FailingNew::failures = 0;
    WriteFileBytes(path, CrLf({"[Other]", "o=1", "[S]"}) + CrLf(lines));
  }
  // Each sweep must have met refused allocations, or it proved nothing.
  void TearDown() override { EXPECT_GT(FailingNew::failures, 0); }

  // Every key reads as the plain walk over `expected` says it must.
  void ExpectConsistent(RegFile *rf, const std::vector<std::string> &expected) {
    ASSERT_EQ(ListTexts(rf), expected);
    for (const char *key : {"a", "b", kLongKey, "new", "c"}) {
      std::string want = "<absent>";
      for (const std::string &l : expected) {
        char s[REGFILE_NAME_MAX], k[REGFILE_NAME_MAX], v[REGFILE_LINE_MAX];
        if (RegFileParseLine(l.c_str(), s, k, v) == LINE_KEY && strcasecmp(k, key) == 0) {
          want = v;
          break;
        }
      }
      EXPECT_EQ(Get(rf, key), want) << key;
    }
  }
};

TEST_F(NoMemoryTest, SetAndDeleteAreAllOrNothing) {
  struct Op {
    const char *key;
    const char *value;
    std::vector<std::string> after;
  };
  const std::string longKey = kLongKey;
  const std::vector<Op> ops = {
      {"A", "x", {"A=x", ";c", longKey + "=2", "b=3", "A=4"}},
      {"new", "y", {"a=1", ";c", longKey + "=2", "b=3", "A=4", "new=y"}},
      {kLongKey, "z", {"a=1", ";c", longKey + "=z", "b=3", "A=4"}},
      {"akeylongenoughtoneeditsownheapblockX", "w", {"a=1", ";c", longKey + "=2", "b=3", "A=4", "akeylongenoughtoneeditsownheapblockX=w"}},
      {"a", nullptr, {";c", longKey + "=2", "b=3", "A=4"}},
  };
  for (const Op &op : ops) {
    bool completed = false;
    for (int n = 0; n < 100 && !completed; ++n) {
      SCOPED_TRACE(std::string(op.key) + " failing at allocation " + std::to_string(n));
      OpenFile f(path, "S");
      ASSERT_EQ(ListTexts(f.get()), lines);
      int rc;
      {
        FailAfter fail(n);
        rc = RegFileSetStr(f.get(), op.key, op.value);
      }
      ASSERT_TRUE(rc == 0 || rc == REGFILE_NOMEM) << rc;
      completed = rc == 0;
      ExpectConsistent(f.get(), completed ? op.after : lines);
      // The record goes on working.
      ASSERT_EQ(RegFileSetStr(f.get(), "late", "1"), 0);
      EXPECT_EQ(Get(f.get(), "LATE"), "1");
      RegFileSetStr(f.get(), nullptr, nullptr);
      f->dirty = 0;
    }
    EXPECT_TRUE(completed);
  }
}

// Sets wait to be settled against the earlier lines; with no memory for the
// key table they are settled by walking the list, with the same results.
TEST_F(NoMemoryTest, SetsSettledWithoutMemoryForTheTable) {
  OpenFile f(path, "S");
  ASSERT_EQ(RegFileSetStr(f.get(), "A", "x"), 0);
  ASSERT_EQ(RegFileSetStr(f.get(), "new", "y"), 0);
  ASSERT_EQ(RegFileSetStr(f.get(), "NEW", "z"), 0);
  ASSERT_EQ(RegFileSetStr(f.get(), "b", "w"), 0);
  const std::vector<std::string> after = {"A=x", ";c", std::string(kLongKey) + "=2", "b=w", "A=4", "NEW=z"};
  char value[16] = "";
  {
    FailAfter fail(0);
    RegFileGetStr(f.get(), "new", value, sizeof value, "<absent>");
  }
  EXPECT_STREQ(value, "z");
  ExpectConsistent(f.get(), after);
  // A walk settles them too, and with no memory for the table, by walking.
  ASSERT_EQ(RegFileSetStr(f.get(), "a", "again"), 0);
  ASSERT_EQ(RegFileSetStr(f.get(), "tail", "t"), 0);
  ASSERT_EQ(RegFileSetStr(f.get(), "TAIL", "u"), 0);
  const RegFileLine *first;
  {
    FailAfter fail(0);
    first = RegFileFirstLine(f.get());
  }
  EXPECT_STREQ(first->text, "a=again");
  ExpectConsistent(f.get(), {"a=again", ";c", std::string(kLongKey) + "=2", "b=w", "A=4", "NEW=z", "TAIL=u"});
  f->dirty = 0;
}

// A key set again to a value of another length, settled by walking: its
// line is saved as it now reads, at its new length.
TEST_F(NoMemoryTest, ALineSettledByWalkingIsSavedAtItsNewLength) {
  OpenFile f(path, "S");
  ASSERT_EQ(RegFileSetStr(f.get(), "a", "again"), 0);
  ASSERT_EQ(RegFileSetStr(f.get(), "b", ""), 0);
  {
    FailAfter fail(0);
    RegFileFirstLine(f.get());
  }
  ASSERT_EQ(RegFileFlush(f.get()), 0);
  EXPECT_EQ(ReadFileBytes(path),
            CrLf({"[Other]", "o=1", "[S]", "a=again", ";c", std::string(kLongKey) + "=2", "b=", "A=4"}));
}

TEST_F(NoMemoryTest, OpenKeepsTheLinesReadSoFar) {
  bool completed = false;
  for (int n = 0; n < 200 && !completed; ++n) {
    SCOPED_TRACE("failing at allocation " + std::to_string(n));
    RegFile rf{};
    int rc;
    {
      FailAfter fail(n);
      rc = RegFileOpen(&rf, path.c_str(), "S");
    }
    ASSERT_TRUE(rc == 0 || rc == REGFILE_NOMEM) << rc;
    completed = rc == 0;
    std::vector<std::string> got = ListTexts(&rf);
    ASSERT_LE(got.size(), lines.size());
    std::vector<std::string> prefix(lines.begin(), lines.begin() + (long)got.size());
    ExpectConsistent(&rf, prefix);
    if (completed) {
      EXPECT_EQ(got, lines);
    }
    RegFileClear(&rf);
  }
  EXPECT_TRUE(completed);
}

TEST_F(NoMemoryTest, SaveFailsWithoutTouchingTheFile) {
  const std::string original = ReadFileBytes(path);
  bool completed = false;
  for (int n = 0; n < 100 && !completed; ++n) {
    SCOPED_TRACE("failing at allocation " + std::to_string(n));
    OpenFile f(path, "S");
    RegFileSetStr(f.get(), "b", "changed");
    int rc;
    {
      FailAfter fail(n);
      rc = RegFileFlush(f.get());
    }
    ASSERT_TRUE(rc == 0 || rc == REGFILE_NOMEM) << rc;
    completed = rc == 0;
    if (!completed) {
      EXPECT_EQ(f->dirty, 1u);
      EXPECT_EQ(ReadFileBytes(path), original);
      EXPECT_EQ(dir.List(), std::vector<std::string>{"mem.kbk"});
      f->dirty = 0;
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_NE(ReadFileBytes(path), original);
}

}  // namespace
