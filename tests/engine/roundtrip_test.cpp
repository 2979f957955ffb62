// Backup, then restore into a fresh launcher: the buttons and settings come
// back equal, with fresh log ids. And the demo launcher's backup is the same
// bytes on every build.
#include "engine_test_util.h"
#include "regfile/regfile.h"

#include <string.h>

#include <algorithm>
#include <set>

using namespace enginetest;
using kbktest::ReadFileBytes;

namespace {

// The four named settings, then eleven screen sizes. The round trip below walks this table with a
// fixed count of 15, which has to change with it.
const char *const kOptionNames[] = {"ActStyle", "SGroup",   "MaxGroup", "TipTextTime", "320,240",
                                    "400,300",  "512,384",  "640,480",  "800,600",     "1024,768",
                                    "1056,400", "1152,864", "1280,1024", "1600,1200",  "2048,1536"};

// Deterministic, and the same on every platform.
struct Rng {
  // A linear congruential generator whose 64-bit state wraps by design. Only the top 31 bits are
  // given out, as the low ones repeat after short periods; Next therefore never exceeds
  // 0x7FFFFFFF.
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(state >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// Double-byte characters whose second byte is "[", "\", "]" or "|" (ソ ゾ ー
// ポ 表 能 申 十), a plain kanji and a half-width kana.
const char *const kWide[] = {"\x83\x5c", "\x83\x5d", "\x81\x5b", "\x83\x7c", "\x95\x5c",
                             "\x94\x5c", "\x90\x5c", "\x8f\x5c", "\x8a\xbf"};

// One text in eight is empty and one has 319 bytes, the longest a restore keeps; the rest have 1
// to 40.
std::string MakeText(Rng &rng) {
  uint32_t kind = rng.Below(8);
  size_t length = kind == 0 ? 0 : kind == 1 ? 319 : 1 + rng.Below(40);
  std::string text;
  while (text.size() < length) {
    uint32_t pick = rng.Below(10);
    // A double-byte character is added only when both its bytes fit; with one byte left, the pick
    // falls through to ASCII, so a text never ends in half a character.
    if (pick < 4 && text.size() + 2 <= length) {
      text += kWide[rng.Below(sizeof kWide / sizeof *kWide)];
    } else if (pick == 4) {
      text += (char)(0xA1 + rng.Below(0xDF - 0xA1 + 1));  // half-width kana
    } else {
      text += (char)(0x20 + rng.Below(0x7F - 0x20));  // printable ASCII, "=" and blanks included
    }
  }
  return text;
}

// The edges lie where a number outgrows the two digits of a group key or the three of an item key.
// With a limit of 65535, 0xFFFF is never picked: that item number marks a group entry.
int PickNumber(Rng &rng, int limit) {
  static const int kEdges[] = {0, 99, 100, 999, 1000, 65534};
  return rng.Below(2) == 0 ? kEdges[rng.Below(6)] : (int)rng.Below((uint32_t)limit);
}

// Next gives 31 bits, so values with the top bit set come only from the edges.
uint32_t PickValue(Rng &rng) {
  static const uint32_t kEdges[] = {0, 1, 65535, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
  return rng.Below(2) == 0 ? kEdges[rng.Below(7)] : rng.Next();
}

// Numbers may repeat, and a repeated one adds to the entry already there. Each entry gets at least
// one field besides the log id, since one without would leave no line in the file to bring it
// back.
Snapshot MakeLauncher(Rng &rng) {
  static const int kTexts[] = {1, 2, 3, 4, 5, 6, 7, 8};
  Snapshot s;
  int groups = 1 + (int)rng.Below(4);
  for (int g = 0; g < groups; ++g) {
    int group = PickNumber(rng, 65535);
    if (rng.Below(3) != 0) {
      Entry &e = s[{group, 0xFFFF}];
      if (rng.Below(4) != 0) e[22] = MakeText(rng);
      if (rng.Below(2) != 0) e[20] = U32(PickValue(rng));
      // e.empty() forces the hot key on a group that drew neither title nor flag.
      if (rng.Below(2) != 0 || e.empty()) e[21] = U16(PickValue(rng) & 0xFFFF);
    }
    int items = (int)rng.Below(8);
    for (int i = 0; i < items; ++i) {
      Entry &e = s[{group, PickNumber(rng, 65535)}];
      e[12] = U32(rng.Next());  // an old log id: never carried over
      for (int field : kTexts)
        if (rng.Below(3) != 0) e[field] = MakeText(rng);
      if (rng.Below(2) != 0) e[9] = U16(PickValue(rng) & 0xFFFF);
      if (rng.Below(2) != 0) e[10] = U16(PickValue(rng) & 0xFFFF);
      // A size of 1 means only the log id is there, so the flag is set.
      if (rng.Below(2) != 0 || e.size() == 1) e[11] = U32(PickValue(rng));
    }
  }
  return s;
}

class RoundTripTest : public LauncherTest {};

TEST_F(RoundTripTest, GeneratedLaunchersComeBackEqualWithFreshLogIds) {
  // A fixed seed makes a failure repeatable. Each launcher depends on all draws before it, so one
  // more draw anywhere changes the later ones.
  Rng rng{20240501};
  const int kLaunchers = 30;
  for (int n = 0; n < kLaunchers; ++n) {
    SCOPED_TRACE(testing::Message() << "launcher " << n);
    ASSERT_EQ(FreshLauncher(dir.File("a" + std::to_string(n)), KSTUB_SEED_EMPTY), 0);
    Snapshot original = MakeLauncher(rng);
    Register(original);
    uint32_t options[15];
    for (int k = 0; k < 15; ++k) {
      // Zeros are frequent because a screen size of 0 is not written to the file, and must still
      // read as 0 after the restore.
      options[k] = rng.Below(3) == 0 ? 0 : PickValue(rng);
      SetOpDWORD(kOptionNames[k], options[k]);
    }
    std::string title;
    // Draws again until the title has at most 62 bytes, which rejects only the texts of 319; an
    // empty title is kept.
    do title = MakeText(rng);
    while (title.size() > 62);
    std::string path = dir.File("backup" + std::to_string(n) + ".kbk");
    ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, title.c_str(), nullptr), BACKUP_OK);
    ExpectAllReleased();

    ASSERT_EQ(FreshLauncher(dir.File("b" + std::to_string(n)), KSTUB_SEED_EMPTY), 0);
    // Read in the second launcher around the restore: ids handed out by it lie from firstFree up
    // to, but not including, nextFree.
    uint32_t firstFree = KStubNextFreeLogID();
    ASSERT_EQ(RestoreBackupFile(path.c_str(), nullptr), RESTORE_DONE);
    ExpectAllReleased();
    uint32_t nextFree = KStubNextFreeLogID();
    Snapshot restored = TakeSnapshot();

    // With equal sizes, finding each original entry below also proves that nothing was added.
    ASSERT_EQ(restored.size(), original.size());
    std::set<uint32_t> ids;
    for (const auto &entry : original) {
      auto it = restored.find(entry.first);
      ASSERT_NE(it, restored.end()) << entry.first.first << "/" << entry.first.second;
      Entry want = entry.second, got = it->second;
      bool isGroup = entry.first.second == 0xFFFF;
      if (isGroup) {
        EXPECT_EQ(got.count(12), 0u) << "a group gets no log id";
      } else {
        ASSERT_EQ(got.count(12), 1u);
        ASSERT_EQ(got[12].size(), 4u);
        uint32_t id = FromLE(got[12]);
        EXPECT_TRUE(id >= firstFree && id < nextFree) << id;
        EXPECT_TRUE(ids.insert(id).second) << "log id " << id << " twice";
      }
      // The log ids differ by design and were checked above; everything else must be equal.
      want.erase(12);
      got.erase(12);
      EXPECT_EQ(got, want) << entry.first.first << "/" << entry.first.second;
    }
    for (int k = 0; k < 15; ++k) EXPECT_EQ(GetOpDWORD(kOptionNames[k]), options[k]) << kOptionNames[k];
    RegFile header = {};
    ASSERT_EQ(RegFileOpen(&header, path.c_str(), "KBKFileHeader"), 0);
    char stored[400];
    RegFileGetStr(&header, "Comment", stored, sizeof stored, "<none>");
    RegFileClose(&header);
    EXPECT_EQ(std::string(stored), title);
  }
}

// Compares whole files, so any change to the layout, the order of keys or the demo launcher needs
// a new fixture.
TEST_F(RoundTripTest, DemoLauncherBackupIsTheGoldenFile) {
  ASSERT_EQ(FreshLauncher(dir.File("demo"), KSTUB_SEED_DEMO), 0);
  Snapshot demo = TakeSnapshot();
  ASSERT_EQ(demo.size(), 15u);
  std::string path = dir.File("demo.kbk");
  const char title[] = "\x83\x66\x83\x82 \x83\x89\x83\x93\x83\x60\x83\x83\x81\x5b";  // デモ ランチャー
  ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, title, nullptr), BACKUP_OK);
  std::string golden = ReadFileBytes(FixturePath("demo.kbk"));
  // An empty fixture would make the comparison worthless, so the test stops here.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadFileBytes(path), golden);

  // And it restores to the same launcher.
  ASSERT_EQ(FreshLauncher(dir.File("empty"), KSTUB_SEED_EMPTY), 0);
  ASSERT_EQ(RestoreBackupFile(path.c_str(), nullptr), RESTORE_DONE);
  Snapshot restored = TakeSnapshot();
  // Log ids are dropped on both sides, through pointers so that the snapshots themselves change;
  // for a group there is nothing to erase.
  for (auto *s : {&demo, &restored})
    for (auto &entry : *s) entry.second.erase(12);
  EXPECT_EQ(restored, demo);
}

}  // namespace
