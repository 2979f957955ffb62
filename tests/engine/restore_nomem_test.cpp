// Running out of memory while the restore reads the file: nothing of the
// launcher changes. This executable's operator new fails on request; it is
// armed from the restore's first file open to its first progress message,
// the stretch in which only the store reads the file's sections.
#include "engine_test_util.h"

#include "failing_new.h"

using namespace enginetest;
using kbktest::FailingNew;

namespace {

bool g_opened;
int g_registryKeys;
int ArmAtFirstOpen(OsFileOp op, const char *) {
  if (op == OS_OP_OPEN && !g_opened) g_opened = FailingNew::armed = true;
  return 0;
}
void DisarmAtProgress(ProgressSink, unsigned, uintptr_t, intptr_t) { FailingNew::armed = false; }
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
    int failuresBefore = FailingNew::failures;
    FailingNew::armed = false;  // armed at the restore's first open
    FailingNew::left = at;
    OsSetFaultHook(ArmAtFirstOpen);
    OsSetProgressHook(DisarmAtProgress);
    OsSetRegistryHook(CountKey);
    int rc = RestoreBackupFile(path.c_str(), RecordedBar());
    FailingNew::armed = false;
    FailingNew::left = -1;
    OsSetFaultHook(nullptr);
    OsSetProgressHook(nullptr);
    OsSetRegistryHook(nullptr);
    if (FailingNew::failures == failuresBefore) {
      EXPECT_EQ(rc, RESTORE_DONE);
      EXPECT_EQ(KStubStoredEntryCount(), 20);  // the old button replaced
      break;
    }
    SCOPED_TRACE(testing::Message() << "allocation " << at << " refused");
    if (rc == RESTORE_DONE) {
      // A key table the store could not build is a lookup by walking: the
      // restore is whole all the same.
      EXPECT_EQ(KStubStoredEntryCount(), 20);
      continue;
    }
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
