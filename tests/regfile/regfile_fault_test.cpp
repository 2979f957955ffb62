// A save that cannot be completed leaves the file byte for byte as it was,
// no temporary file beside it, the status -3 and the record still dirty;
// once the cause is gone the same record saves normally.
#include "regfile_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

using namespace kbktest;
using namespace regfiletest;

namespace {

enum Where { ANY_PATH, TARGET_ONLY, TEMPORARY_ONLY };

// The fault hook: fails `op` on the target's path, on any other path (the
// temporary file), or on both.
struct Fault {
  OsFileOp op;
  Where where;
};
Fault g_fault;
bool g_faultOn;

int FaultHook(OsFileOp op, const char *path) {
  if (!g_faultOn || op != g_fault.op) return 0;
  bool target = std::string(path).find("backup.kbk") != std::string::npos;
  return g_fault.where == ANY_PATH || (g_fault.where == TARGET_ONLY) == target;
}

struct FaultScope {
  explicit FaultScope(Fault f) {
    g_fault = f;
    g_faultOn = true;
    OsSetFaultHook(FaultHook);
  }
  ~FaultScope() {
    g_faultOn = false;
    OsSetFaultHook(nullptr);
  }
};

struct FaultCase {
  const char *name;
  OsFileOp op;
  Where where;
};

const FaultCase kFaultCases[] = {
    {"WriteFails", OS_OP_WRITE, ANY_PATH},
    {"SyncFails", OS_OP_FLUSH, ANY_PATH},
    // No failed close of the temporary: it is closed after its rename
    // (on Windows, a rename through its held handle), which a close cannot undo.
    {"ReplaceFails", OS_OP_REPLACE, ANY_PATH},
    {"CreatingTemporaryFails", OS_OP_OPEN, TEMPORARY_ONLY},
    {"TargetCannotBeOpened", OS_OP_OPEN, TARGET_ONLY},
    {"TargetCannotBeRead", OS_OP_READ, TARGET_ONLY},
};

// Faults that can strike when the file does not exist yet.
const FaultCase kNewFileFaultCases[] = {
    {"WriteFails", OS_OP_WRITE, ANY_PATH},
    {"SyncFails", OS_OP_FLUSH, ANY_PATH},
    // No failed close of the temporary: it is closed after its rename
    // (on Windows, a rename through its held handle), which a close cannot undo.
    {"ReplaceFails", OS_OP_REPLACE, ANY_PATH},
    {"CreatingTemporaryFails", OS_OP_OPEN, TEMPORARY_ONLY},
};

std::string CaseName(const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; }

class SaveFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  ScratchDir dir;
  std::string path = dir.File("backup.kbk");
};

TEST_P(SaveFaultTest, LeavesTheFileAsItWas) {
  const FaultCase &c = GetParam();
  const std::string original = CrLf({"[Header]", "Title=" SJ_SO, "[Option]", "a=1", "[BtnInfo]", "b=2"});
  WriteFileBytes(path, original);
  OpenFile f(path, "Option");
  RegFileSetStr(f.get(), "a", "changed");
  {
    FaultScope fault({c.op, c.where});
    EXPECT_EQ(RegFileFlush(f.get()), REGFILE_NOWRITE);
  }
  EXPECT_EQ(f->dirty, 1u);
  EXPECT_EQ(ReadFileBytes(path), original);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"backup.kbk"});

  EXPECT_EQ(RegFileFlush(f.get()), 0);
  EXPECT_EQ(f->dirty, 0u);
  EXPECT_EQ(ReadFileBytes(path), CrLf({"[Header]", "Title=" SJ_SO, "[Option]", "a=changed", "[BtnInfo]", "b=2"}));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"backup.kbk"});
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFaultTest, ::testing::ValuesIn(kFaultCases), CaseName);

class NewFileFaultTest : public SaveFaultTest {};

TEST_P(NewFileFaultTest, CreatesNothing) {
  const FaultCase &c = GetParam();
  OpenFile f(path, "Option");
  RegFileSetStr(f.get(), "a", "1");
  {
    FaultScope fault({c.op, c.where});
    EXPECT_EQ(RegFileFlush(f.get()), REGFILE_NOWRITE);
  }
  EXPECT_EQ(f->dirty, 1u);
  EXPECT_TRUE(dir.List().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, NewFileFaultTest, ::testing::ValuesIn(kNewFileFaultCases), CaseName);

class SaveRefusedTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir.File("backup.kbk");
};

TEST_F(SaveRefusedTest, FolderThatDoesNotExist) {
  const std::string missing = dir.File("no such folder");
  const std::string file = missing + path.substr(dir.path().size());
  OpenFile f(file, "Option");
  EXPECT_EQ(f.status, REGFILE_NOFILE);
  RegFileSetStr(f.get(), "a", "1");
  EXPECT_EQ(RegFileFlush(f.get()), REGFILE_NOWRITE);
  EXPECT_EQ(f->dirty, 1u);
  EXPECT_TRUE(dir.List().empty());
  RegFileSetStr(f.get(), nullptr, nullptr);  // nothing for the close to try again
  f->dirty = 0;
}

TEST_F(SaveRefusedTest, ReadOnlyTarget) {
  const std::string original = CrLf({"[Option]", "a=1"});
  WriteFileBytes(path, original);
  SetReadOnly(path, true);
  OpenFile f(path, "Option");
  RegFileSetStr(f.get(), "a", "2");
  EXPECT_EQ(RegFileFlush(f.get()), REGFILE_NOWRITE);
  EXPECT_EQ(f->dirty, 1u);
  EXPECT_EQ(ReadFileBytes(path), original);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"backup.kbk"});
  SetReadOnly(path, false);
  EXPECT_EQ(RegFileFlush(f.get()), 0);
  EXPECT_EQ(ReadFileBytes(path), CrLf({"[Option]", "a=2"}));
}

TEST_F(SaveRefusedTest, TargetThatIsAFolder) {
  OpenFile f(dir.path(), "Option");
  EXPECT_EQ(f.status, REGFILE_NOFILE);
  RegFileSetStr(f.get(), "a", "1");
  EXPECT_EQ(RegFileFlush(f.get()), REGFILE_NOWRITE);
  EXPECT_TRUE(dir.List().empty());
  f->dirty = 0;
}

#ifndef _WIN32
// A save whose folder cannot be pushed to disk is in place, and says that it
// may not last; the record has nothing left to save.
TEST_F(SaveRefusedTest, AFolderNotPushedToDiskIsToldApart) {
  WriteFileBytes(path, CrLf({"[Option]", "a=1"}));
  OpenFile f(path, "Option");
  RegFileSetStr(f.get(), "a", "2");
  {
    FaultScope fault({OS_OP_SYNC_FOLDER, ANY_PATH});
    EXPECT_EQ(RegFileFlush(f.get()), REGFILE_NOT_DURABLE);
  }
  EXPECT_EQ(f->dirty, 0u);
  EXPECT_EQ(ReadFileBytes(path), CrLf({"[Option]", "a=2"}));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"backup.kbk"});
}

// A real write that stops part-way: the process may not grow a file beyond
// a few kilobytes, so the temporary file's write fails in the middle.
TEST_F(SaveRefusedTest, WriteThatStopsPartWay) {
  const std::string original = CrLf({"[Option]", "a=1", "[Other]", "o=1"});
  WriteFileBytes(path, original);
  OpenFile f(path, "Option");
  for (int i = 0; i < 2000; ++i) RegFileSetInt(f.get(), ("key" + std::to_string(i)).c_str(), i);

  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int rc = RegFileFlush(f.get());
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(rc, REGFILE_NOWRITE);
  EXPECT_EQ(f->dirty, 1u);
  EXPECT_EQ(ReadFileBytes(path), original);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"backup.kbk"});
}
#endif

}  // namespace
