// Shared by the engine's tests: a stand-in launcher in a scratch folder,
// snapshots of its button registration, and the checked-in fixtures.
#pragma once
#include "KStdStub.h"
#include "engine/engine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

// (group, item) -> field code -> bytes as stored.
using Entry = std::map<int, std::string>;
using Snapshot = std::map<std::pair<int, int>, Entry>;

inline std::string U16(uint32_t v) { return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }
inline std::string U32(uint32_t v) {
  return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}
inline uint32_t FromLE(const std::string &b) {
  uint32_t v = 0;
  for (size_t k = 0; k < b.size() && k < 4; ++k) v |= (uint32_t)(uint8_t)b[k] << (8 * k);
  return v;
}

// The stored registration, read through the item store's own calls (the
// stand-in writes each value's byte count back into the size cell).
inline Snapshot TakeSnapshot() {
  static const int kFields[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22};
  Snapshot out;
  KBISET set = KBILoad(0, 1);
  EXPECT_NE(set, nullptr);
  if (set == nullptr) return out;
  int group, item;
  for (int index = 0; KBIFind(set, index, &group, &item) >= 0; ++index) {
    Entry &entry = out[{group, item}];
    for (int field : kFields) {
      char buf[2048];
      int size = sizeof buf;
      if (KBIGet(set, group, item, field, buf, &size) == 1) entry[field] = std::string(buf, (size_t)size);
    }
  }
  KBIRelease(set);
  return out;
}

// Makes `snapshot` the stored registration.
inline void Register(const Snapshot &snapshot) {
  KBISET set = KBICreate(0);
  ASSERT_NE(set, nullptr);
  for (const auto &entry : snapshot)
    for (const auto &field : entry.second)
      KBISet(set, entry.first.first, entry.first.second, field.first, field.second.data(), (int)field.second.size());
  ASSERT_EQ(KBIRelease(set), 1);
}

inline std::string FixturePath(const char *name) {
  return std::string(KBK_ENGINE_FIXTURES) + "/" + name;
}

// The engine's progress on a job dialog's bar, as the dialog hands it over:
// each advance as the bar's own message to `bar`.
inline JobProgress BarProgress(ProgressSink bar) {
  return JobProgress{[](void *sink, int steps) { OsAdvanceProgress(sink, steps); }, bar};
}

// A bar with no window: the recorder's progress hook sees every advance.
inline const JobProgress *RecordedBar() {
  static const JobProgress bar = BarProgress(nullptr);
  return &bar;
}

// Points the stand-in at `folder` with the default versions, whatever the
// environment says.
inline int FreshLauncher(const std::string &folder, int seed) {
  int rc = KStubReset(folder.c_str(), seed);
  KStubSetButtonVersion(30);
  KStubSetOptionVersion(20);
  return rc;
}

// Each test gets an empty stand-in launcher of its own and leaves no hook,
// override or failure behind.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FreshLauncher(dir.File("launcher"), KSTUB_SEED_EMPTY), 0);
  }
  void TearDown() override {
    OsSetFaultHook(nullptr);
    KStubReset(dir.File("launcher").c_str(), KSTUB_SEED_EMPTY);
  }
  // Every set and list taken has been released exactly once.
  void ExpectAllReleased() {
    KStubCounts c;
    KStubGetCounts(&c);
    EXPECT_EQ(c.liveSets, 0);
    EXPECT_EQ(c.liveLists, 0);
    EXPECT_EQ(c.badReleases, 0);
    EXPECT_EQ(c.setsLoaded + c.setsCreated, c.setsReleased);
    EXPECT_EQ(c.listsLoaded + c.listsCreated, c.listsReleased);
  }
  std::vector<std::string> Trace() {
    std::vector<std::string> out;
    char line[512];
    for (int i = 0; i < KStubTraceCount(); ++i) {
      KStubGetTrace(i, line, sizeof line);
      out.push_back(line);
    }
    return out;
  }
  kbktest::ScratchDir dir;
};

}  // namespace enginetest
