// Why a file operation failed (OsLastFailure): real refusals of the system,
// natively and under Wine, each with its reason and the system's number;
// the first failure of a call kept through its cleanup; the fault hook's.
#include "os/os.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

using namespace kbktest;

namespace {

const char *Name(OsFailure f) {
  static const char *const kNames[] = {"NONE", "OTHER", "NO_FOLDER", "NO_FILE", "ACCESS", "IN_USE", "BAD_NAME",
                                       "DISK_FULL"};
  return f >= OS_FAILURE_NONE && f <= OS_FAILURE_DISK_FULL ? kNames[f] : "?";
}

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

struct RealFailure {
  const char *what;
  std::function<bool(const ScratchDir &)> fails;  // true when the call reported a failure
  OsFailure want;
};

bool WriteAtomic(const std::string &path) { return OsWriteFileAtomic(path.c_str(), "x", 1) == OS_NOT_REPLACED; }

}  // namespace

TEST(OsFailures, EachRefusalOfTheSystemIsToldWithItsReasonAndNumber) {
  const std::string longName(300, 'n');
  const std::vector<RealFailure> cases = {
    {"a file written into a missing folder", [](const ScratchDir &d) { return WriteAtomic(d.File("no") + kSep + "x.kbk"); },
     OS_FAILURE_NO_FOLDER},
    {"a file written where a file stands for a folder",
     [](const ScratchDir &d) {
       WriteFileBytes(d.File("plain"), "p");
       return WriteAtomic(d.File("plain") + kSep + "x.kbk");
     },
     OS_FAILURE_NO_FOLDER},
    {"a folder made in a missing folder",
     [](const ScratchDir &d) { return OsMakeFolder((d.File("no") + kSep + "sub").c_str()) != 0; }, OS_FAILURE_NO_FOLDER},
    {"a folder made where a file has its name",
     [](const ScratchDir &d) {
       WriteFileBytes(d.File("plain"), "p");
       return OsMakeFolder(d.File("plain").c_str()) != 0;
     },
     OS_FAILURE_ACCESS},
    {"a missing file opened", [](const ScratchDir &d) { return OsFileOpen(d.File("none").c_str(), OS_OPEN_READ) == nullptr; },
     OS_FAILURE_NO_FILE},
    {"a missing file read whole",
     [](const ScratchDir &d) {
       char *data = nullptr;
       size_t size = 0;
       return OsReadWholeFile(d.File("none").c_str(), &data, &size) == -1;
     },
     OS_FAILURE_NO_FILE},
    {"a missing file deleted", [](const ScratchDir &d) { return OsDeleteFile(d.File("none").c_str()) != 0; },
     OS_FAILURE_NO_FILE},
    {"a missing file copied",
     [](const ScratchDir &d) { return OsCopyFileAtomic(d.File("none").c_str(), d.File("to").c_str()) == OS_NOT_REPLACED; },
     OS_FAILURE_NO_FILE},
    {"a file written over a folder",
     [](const ScratchDir &d) {
       OsMakeFolder(d.File("sub").c_str());
       return WriteAtomic(d.File("sub"));
     },
     OS_FAILURE_ACCESS},
    {"a read-only file replaced",
     [](const ScratchDir &d) {
       WriteFileBytes(d.File("ro"), "old");
       SetReadOnly(d.File("ro"), true);
       bool failed = WriteAtomic(d.File("ro"));
       SetReadOnly(d.File("ro"), false);
       return failed && ReadFileBytes(d.File("ro")) == "old";
     },
     OS_FAILURE_ACCESS},
    {"a name longer than a folder entry", [&](const ScratchDir &d) { return WriteAtomic(d.File(longName)); },
     OS_FAILURE_BAD_NAME},
#ifdef _WIN32
    {"a name with a character Windows does not allow", [](const ScratchDir &d) { return WriteAtomic(d.File("a<b.kbk")); },
     OS_FAILURE_BAD_NAME},
    {"a name Windows keeps for a device", [](const ScratchDir &d) { return WriteAtomic(d.File("CON")); },
     OS_FAILURE_BAD_NAME},
    {"a file another program holds without sharing",
     [](const ScratchDir &d) {
       WriteFileBytes(d.File("held"), "old");
       HANDLE h = CreateFileA(d.File("held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
       bool failed = h != INVALID_HANDLE_VALUE && OsFileOpen(d.File("held").c_str(), OS_OPEN_READ) == nullptr;
       CloseHandle(h);
       return failed;
     },
     OS_FAILURE_IN_USE},
#endif
  };
  for (const RealFailure &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    OsSetFaultHook([](OsFileOp, const char *) { return (int)OS_FAILURE_DISK_FULL; });
    OsFileOpen(dir.File("none").c_str(), OS_OPEN_READ);  // a failure before, to be replaced
    OsSetFaultHook(nullptr);
    ASSERT_TRUE(c.fails(dir));
    int code = -1;
    OsFailure got = OsLastFailure(&code);
    EXPECT_STREQ(Name(got), Name(c.want));
    EXPECT_NE(code, 0) << "the system's number";
  }
}

#ifdef _WIN32
// Where a file stands open without sharing, the replace that would put a new
// one in its place is refused: in use, or access denied as some systems say.
TEST(OsFailures, AReplaceOfAFileHeldOpenIsRefusedWithAReason) {
  ScratchDir dir;
  WriteFileBytes(dir.File("held"), "old");
  HANDLE h = CreateFileA(dir.File("held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  bool failed = WriteAtomic(dir.File("held"));
  int code = 0;
  OsFailure got = OsLastFailure(&code);
  CloseHandle(h);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(got == OS_FAILURE_IN_USE || got == OS_FAILURE_ACCESS) << Name(got) << " " << code;
  EXPECT_EQ(ReadFileBytes(dir.File("held")), "old");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"held"});
}
#endif

namespace {
int g_deletes;
// The disk is full at the push to disk; every later step fails too.
int FullThenEverythingFails(OsFileOp op, const char *) {
  if (op == OS_OP_DELETE) ++g_deletes;
  switch (op) {
    case OS_OP_FLUSH: return OS_FAILURE_DISK_FULL;
    case OS_OP_CLOSE: return OS_FAILURE_IN_USE;
    case OS_OP_DELETE: return OS_FAILURE_ACCESS;
    case OS_OP_REPLACE: return OS_FAILURE_BAD_NAME;
    default: return 0;
  }
}
}  // namespace

// What a call tells is its first failure: its cleanup (closing and removing
// the temporary file) and the sweep of dead temporary files before it fail
// too, and are not told.
TEST(OsFailures, TheFirstFailureOfACallIsToldNotItsCleanupsOrTheSweeps) {
  ScratchDir dir;
  // A dead save's temporary file, which the sweep tries to remove: no
  // process has the id fffffffe.
  const std::string stale = "~kbkfffffffe_0123456789abcdef.tmp";
  WriteFileBytes(dir.File(stale), "stale");
  WriteFileBytes(dir.File("t.kbk"), "old");
  g_deletes = 0;
  OsSetFaultHook(FullThenEverythingFails);
  int rc = OsWriteFileAtomic(dir.File("t.kbk").c_str(), "new", 3);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(rc, OS_NOT_REPLACED);
  EXPECT_GT(g_deletes, 0) << "the sweep tried to remove the dead file";
  EXPECT_STREQ(Name(OsLastFailure(nullptr)), "DISK_FULL");
  EXPECT_EQ(ReadFileBytes(dir.File("t.kbk")), "old");

  // A failed write is told again by the commit, whatever failed between.
  OsAtomicFile *a = OsAtomicBegin(dir.File("t.kbk").c_str(), OS_DURABLE);
  ASSERT_NE(a, nullptr);
  OsSetFaultHook([](OsFileOp op, const char *) { return op == OS_OP_WRITE ? (int)OS_FAILURE_DISK_FULL : 0; });
  EXPECT_NE(OsAtomicWrite(a, "new", 3), 0);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(OsFileOpen(dir.File("none").c_str(), OS_OPEN_READ), nullptr);
  EXPECT_STREQ(Name(OsLastFailure(nullptr)), "NO_FILE");
  EXPECT_EQ(OsAtomicCommit(a), OS_NOT_REPLACED);
  EXPECT_STREQ(Name(OsLastFailure(nullptr)), "DISK_FULL");

  // A new atomic file starts clear; its abort tells nothing of its own.
  a = OsAtomicBegin(dir.File("t.kbk").c_str(), OS_DURABLE);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(Name(OsLastFailure(nullptr)), "NONE");
  OsSetFaultHook(FullThenEverythingFails);
  OsAtomicAbort(a);
  OsSetFaultHook(nullptr);
  EXPECT_STREQ(Name(OsLastFailure(nullptr)), "NONE");
  EXPECT_EQ(ReadFileBytes(dir.File("t.kbk")), "old");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"t.kbk"});
}

// The fault hook's value is the reason told when it is one (1 is OTHER);
// any other value fails as OTHER. Its number is 0.
TEST(OsFailures, AnInjectedFailureIsToldAsTheHookSays) {
  static int g_value;
  const std::pair<int, OsFailure> cases[] = {
    {1, OS_FAILURE_OTHER},          {(int)OS_FAILURE_DISK_FULL, OS_FAILURE_DISK_FULL},
    {(int)OS_FAILURE_IN_USE, OS_FAILURE_IN_USE}, {99, OS_FAILURE_OTHER}, {-1, OS_FAILURE_OTHER},
  };
  ScratchDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    g_value = c.first;
    OsSetFaultHook([](OsFileOp op, const char *) { return op == OS_OP_REPLACE ? g_value : 0; });
    EXPECT_EQ(OsWriteFileAtomic(dir.File("t.kbk").c_str(), "x", 1), OS_NOT_REPLACED);
    OsSetFaultHook(nullptr);
    int code = -1;
    EXPECT_STREQ(Name(OsLastFailure(&code)), Name(c.second));
    EXPECT_EQ(code, 0);
  }
  OsClearLastFailure();
  EXPECT_STREQ(Name(OsLastFailure(nullptr)), "NONE");
}

// Each thread has its own: a failure on one is not told on another.
TEST(OsFailures, EachThreadIsToldItsOwn) {
  ScratchDir dir;
  OsClearLastFailure();
  OsFailure there = OS_FAILURE_NONE;
  std::thread other([&] {
    OsFileOpen(dir.File("none").c_str(), OS_OPEN_READ);
    there = OsLastFailure(nullptr);
  });
  other.join();
  EXPECT_STREQ(Name(there), "NO_FILE");
  EXPECT_STREQ(Name(OsLastFailure(nullptr)), "NONE");
}
