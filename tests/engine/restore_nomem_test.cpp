// Running out of memory while the restore reads the file: nothing of the
// launcher changes. This executable's operator new fails on request; it is
// armed from the restore's first file open to its first progress message,
// the stretch in which only the store reads the file's sections.
#include "engine_test_util.h"

#include <cstdlib>
#include <new>

namespace {
int g_allocationsLeft = -1;  // -1: never fail
bool g_armed;
int g_failures;
}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif

void *operator new(size_t n) {
  if (g_armed && g_allocationsLeft == 0) {
    ++g_failures;
    throw std::bad_alloc();
  }
  if (g_armed && g_allocationsLeft > 0) --g_allocationsLeft;
  void *p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }

using namespace enginetest;

namespace {

bool g_opened;
int g_registryKeys;
int ArmAtFirstOpen(OsFileOp op, const char *) {
  if (op == OS_OP_OPEN && !g_opened) g_opened = g_armed = true;
  return 0;
}
void DisarmAtProgress(ProgressSink, unsigned, uintptr_t, intptr_t) { g_armed = false; }
void CountKey(const char *) { ++g_registryKeys; }

class RestoreNoMemoryTest : public LauncherTest {};

TEST_F(RestoreNoMemoryTest, ChangesNothing) {
  std::string path = dir.File("backup.kbk");
  std::vector<std::string> lines = {"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[Option]", "ActStyle=5",
                                    "640,480=3", "[BtnInfo]"};
  for (int i = 0; i < 20; ++i) lines.push_back("01_" + std::to_string(100 + i) + "Title=a long enough title");
  kbktest::WriteFileBytes(path, kbktest::CrLf(lines));
  Register({{{9, 9}, {{1, "old"}}}});
  SetOpDWORD("ActStyle", 99);

  int refused = 0;
  for (int at = 0;; ++at) {
    ASSERT_LT(at, 100000);
    KStubClearRecords();
    g_opened = false;
    g_registryKeys = 0;
    int failuresBefore = g_failures;
    g_allocationsLeft = at;
    OsSetFaultHook(ArmAtFirstOpen);
    OsSetProgressHook(DisarmAtProgress);
    OsSetRegistryHook(CountKey);
    int rc = RestoreBackupFile(path.c_str(), nullptr);
    g_armed = false;
    g_allocationsLeft = -1;
    OsSetFaultHook(nullptr);
    OsSetProgressHook(nullptr);
    OsSetRegistryHook(nullptr);
    if (g_failures == failuresBefore) {
      EXPECT_EQ(rc, RESTORE_DONE);
      EXPECT_EQ(KStubStoredEntryCount(), 20);  // the old button replaced
      break;
    }
    SCOPED_TRACE(testing::Message() << "allocation " << at << " refused");
    ++refused;
    EXPECT_EQ(rc, RESTORE_UNREADABLE);
    EXPECT_EQ(KStubTraceCount(), 0);
    EXPECT_EQ(KStubSetCallCount(), 0);
    EXPECT_EQ(g_registryKeys, 0);
    uint32_t v = 0;
    EXPECT_EQ(KStubStoredOption("ActStyle", &v), 1);
    EXPECT_EQ(v, 99u);
    char title[8];
    EXPECT_EQ(KStubStoredField(9, 9, 1, title, sizeof title), 3);
  }
  EXPECT_GT(refused, 3) << "too few allocations were refused to prove anything";
}

}  // namespace
