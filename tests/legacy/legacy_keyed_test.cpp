// The keyed conversion in place: a rich file against its kept converted
// output, the passes each header mark turns on, a full-size file, and the
// ways it must fail without touching the backup file.
#include "KStdStub.h"
#include "failing_new.h"
#include "legacy/legacy.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#endif

using namespace kbktest;

namespace {

std::string Fixture(const std::string &name) { return ReadFileBytes(std::string(KBK_LEGACY_FIXTURES) + "/" + name); }

class LegacyKeyed : public ::testing::Test {
 protected:
  void SetUp() override {
    KStubSetButtonVersion(0x10021);  // 33
  }
  void TearDown() override {
    KStubClearVersions();
    OsSetFaultHook(nullptr);
    // The temporary file never outlives a conversion.
    EXPECT_EQ(dirTemp.List(), std::vector<std::string>{});
  }
  // Converts `bytes` in place: the result, and the file afterwards in *after.
  int Convert(const std::string &bytes, std::string *after) {
    WriteFileBytes(path, bytes);
    int rc = ConvertKeyedBackup(path.c_str());
    *after = ReadFileBytes(path);
    return rc;
  }
  ScratchDir dir;
  ScratchDir dirTemp;
  std::string tempFolder = dirTemp.path();
  TempFolderOverride temp{tempFolder};
  std::string path = dir.File("keyed.kbk");
};

TEST_F(LegacyKeyed, RichFileConvertsToTheKeptLayout) {
  std::string legacy = Fixture("keyed_rich.kbk");
  std::string expected = Fixture("keyed_rich.expected.kbk");
  ASSERT_FALSE(legacy.empty());
  ASSERT_FALSE(expected.empty());
  std::string after;
  EXPECT_EQ(Convert(legacy, &after), 1);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"keyed.kbk"});
}

struct KeyedRow {
  const char *name;
  std::vector<std::string> legacy;
  std::vector<std::string> expected;
};

class LegacyKeyedPasses : public LegacyKeyed, public ::testing::WithParamInterface<KeyedRow> {};

TEST_P(LegacyKeyedPasses, EachMarkTurnsOnItsPass) {
  std::string after;
  EXPECT_EQ(Convert(CrLf(GetParam().legacy), &after), 1);
  EXPECT_EQ(after, CrLf(GetParam().expected));
}

const std::string kLongKey(200, 'k');

INSTANTIATE_TEST_SUITE_P(
    Rows, LegacyKeyedPasses,
    ::testing::Values(
        KeyedRow{"buttons_only",
                 {"[KBKFileHeader]", "Comment=c", "ApDataVer=1", "[AP]", "Flg0102=1", "AT0102=A", "[Option]",
                  "ActStyle=5"},
                 {"[KBKFileHeader]", "Comment=c", "BtnInfoVer=33", "[BtnInfo]", "01_002Title=A", "01_002Flag=0"}},
        KeyedRow{"settings_only_defaults",
                 {"[KBKFileHeader]", "OpDataVer=3", "[AP]", "Flg0000=1"},
                 {"[KBKFileHeader]", "Comment=", "OpDataVer=20", "[Option]", "ActStyle=1536", "SGroup=0",
                  "MaxGroup=10", "TipTextTime=196608500", "AcHotKey=0"}},
        // "GM" holds 1, 3, 0: groups 0 and 2 are marked.
        KeyedRow{"settings_with_group_marks",
                 {"[KBKFileHeader]", "Comment=c", "OpDataVer=1", "[Option]", "TipTextTime=0", "GM=3",
                  "GM[000000]=AQMA"},
                 {"[KBKFileHeader]", "Comment=c", "OpDataVer=20", "[Option]", "ActStyle=1536", "SGroup=0",
                  "MaxGroup=10", "TipTextTime=0", "AcHotKey=0", "[BtnInfo]", "00GroupFlag=2", "02GroupFlag=2"}},
        KeyedRow{"negative_group_mark_count",
                 {"[KBKFileHeader]", "Comment=c", "OpDataVer=1", "[Option]", "GM=-3", "GM[000000]=AQMA"},
                 {"[KBKFileHeader]", "Comment=c", "OpDataVer=20", "[Option]", "ActStyle=1536", "SGroup=0",
                  "MaxGroup=10", "TipTextTime=196608500", "AcHotKey=0"}},
        // Hot keys without buttons still go into "BtnInfo"; a value that is
        // no number is code 0, which is applied like any other.
        KeyedRow{"hot_keys_only",
                 {"[KBKFileHeader]", "Comment=c", "HotKeyDataVer=1", "[HotKey]", "a=65541", "b=abc", "c=0",
                  // Over-long lines: the key is not used, the value counts
                  // up to its 319th byte.
                  kLongKey + "=131078" + std::string(700, 'x'), "d=" + std::string(400, ' ') + "196615"},
                 {"[KBKFileHeader]", "Comment=c", "[BtnInfo]", "01_000HotKey=5", "00_000HotKey=0",
                  "02_000HotKey=6"}},
        KeyedRow{"launcher_hot_key_without_settings",
                 {"[KBKFileHeader]", "Comment=c", "HotKeyDataVer=1", "[HotKey]", "x=6553665"},
                 {"[KBKFileHeader]", "Comment=c", "[Option]", "AcHotKey=65"}},
        // Without settings the launcher's hot key opens "Option" after
        // "BtnInfo" has been saved: the sections stand in that order.
        KeyedRow{"button_and_launcher_hot_keys_without_settings",
                 {"[KBKFileHeader]", "Comment=c", "HotKeyDataVer=1", "[HotKey]", "x=6553665", "y=65541"},
                 {"[KBKFileHeader]", "Comment=c", "[BtnInfo]", "01_000HotKey=5", "[Option]", "AcHotKey=65"}},
        KeyedRow{"empty_hot_key_section",
                 {"[KBKFileHeader]", "Comment=c", "HotKeyDataVer=1", "[HotKey]"},
                 {"[KBKFileHeader]", "Comment=c"}}),
    [](const ::testing::TestParamInfo<KeyedRow> &info) { return std::string(info.param.name); });

// The button pass takes every legacy name's value in one walk of "AP" (and
// the hot keys in one walk of "HotKey"); without memory for its table it
// asks the store for each name instead. Both ways must give the rules of
// the store's lookups, byte for byte.
struct OneWalkRow {
  const char *name;
  std::vector<std::string> legacy;
  std::vector<std::string> expected;
};

class LegacyKeyedOneWalk : public LegacyKeyed, public ::testing::WithParamInterface<OneWalkRow> {};

TEST_P(LegacyKeyedOneWalk, TheWalkAndTheLookupsAgree) {
  const OneWalkRow &row = GetParam();
  std::string after;
  EXPECT_EQ(Convert(CrLf(row.legacy), &after), 1);
  EXPECT_EQ(after, CrLf(row.expected)) << "one walk";

  // The walk's table (over half a megabyte) refused: the store's lookups.
  FailingNew::failures = 0;
  FailingNew::largerThan = 256 * 1024 + 4096;
  int rc = Convert(CrLf(row.legacy), &after);
  FailingNew::largerThan = 0;
  EXPECT_GT(FailingNew::failures, 0) << "the table was not refused";
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(after, CrLf(row.expected)) << "lookups";
}

std::string Code(unsigned itemByte, unsigned targetByte, unsigned keyCode) {
  return std::to_string(LegacyCode(itemByte, targetByte, keyCode));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LegacyKeyedOneWalk,
    ::testing::Values(
        // The first line of a name wins, whatever the letter case of the
        // later ones.
        OneWalkRow{"duplicated_name",
                   {"[KBKFileHeader]", "Comment=c", "ApDataVer=1", "[AP]", "Flg0000=1", "AT0000=first",
                    "AT0000=second", "at0000=third", "Group00=g", "GROUP00=G"},
                   {"[KBKFileHeader]", "Comment=c", "BtnInfoVer=33", "[BtnInfo]", "00GroupTitle=g",
                    "00_000Title=first", "00_000Flag=0"}},
        OneWalkRow{"differently_cased_name",
                   {"[KBKFileHeader]", "Comment=c", "ApDataVer=1", "[AP]", "flg0001=1", "aT0001=lower", "AT0001=upper",
                    "2op0001=2", "2OP0001=3"},
                   {"[KBKFileHeader]", "Comment=c", "BtnInfoVer=33", "[BtnInfo]", "00_001Title=lower",
                    "00_001Flag=32"}},
        // No item 255: its name is not that of item 0 of the next group.
        OneWalkRow{"item_255_before_the_next_group",
                   {"[KBKFileHeader]", "Comment=c", "ApDataVer=1", "[AP]", "AT00255=wrong", "Flg00255=1", "OP00255=3",
                    "Flg0100=1", "AT0100=right"},
                   {"[KBKFileHeader]", "Comment=c", "BtnInfoVer=33", "[BtnInfo]", "01_000Title=right",
                    "01_000Flag=0"}},
        // Names of other widths are not those of an item: a five-digit
        // number with a leading zero, three digits.
        OneWalkRow{"names_not_made_for_an_item",
                   {"[KBKFileHeader]", "Comment=c", "ApDataVer=1", "[AP]", "Flg0012=1", "AT00012=wrong", "Flg0001=1",
                    "AT001=wrong", "Flg00013=1", "AT0013=not_an_item"},
                   {"[KBKFileHeader]", "Comment=c", "BtnInfoVer=33", "[BtnInfo]", "00_001Flag=0", "00_012Flag=0"}},
        // Kinds 3 to 5 name nothing: the launcher's own hot key stays the
        // kind-2 one before them.
        OneWalkRow{"hot_key_codes_of_kind_3_and_more",
                   {"[KBKFileHeader]", "Comment=c", "ApDataVer=1", "HotKeyDataVer=1", "[AP]", "Flg0000=1",
                    "[HotKey]", "a=" + Code(0, 100, 65), "b=" + Code(100, 150, 77), "c=" + Code(0, 255, 78),
                    "d=" + Code(0, 203, 79)},
                   {"[KBKFileHeader]", "Comment=c", "BtnInfoVer=33", "[BtnInfo]", "00_000Flag=0", "[Option]",
                    "AcHotKey=65"}},
        // A title as long as the 63-byte buffer keeps 62 bytes.
        OneWalkRow{"comment_of_63_bytes",
                   {"[KBKFileHeader]", "Comment=" + std::string(63, 'T'), "ApDataVer=1"},
                   {"[KBKFileHeader]", "Comment=" + std::string(62, 'T'), "BtnInfoVer=33"}}),
    [](const ::testing::TestParamInfo<OneWalkRow> &info) { return std::string(info.param.name); });

// The button pass looks at every one of 50 x 255 items.
TEST_F(LegacyKeyed, FullSizeFileConverts) {
  std::vector<std::string> legacy = {"[KBKFileHeader]", "Comment=big", "ApDataVer=1", "[AP]"};
  std::vector<std::string> expected = {"[KBKFileHeader]", "Comment=big", "BtnInfoVer=33", "[BtnInfo]"};
  char key[64];
  for (int g = 0; g < 50; ++g) {
    snprintf(key, sizeof key, "Group%02d=\x83\x5cG%d", g, g);
    legacy.push_back(key);
    snprintf(key, sizeof key, "%02dGroupTitle=\x83\x5cG%d", g, g);
    expected.push_back(key);
    for (int i = 0; i < 255; ++i) {
      snprintf(key, sizeof key, "Flg%02d%02d=1", g, i);
      legacy.push_back(key);
      snprintf(key, sizeof key, "AT%02d%02d=t%d.%d", g, i, g, i);
      legacy.push_back(key);
      snprintf(key, sizeof key, "OP%02d%02d=%d", g, i, i % 4);
      legacy.push_back(key);
      snprintf(key, sizeof key, "%02d_%03dTitle=t%d.%d", g, i, g, i);
      expected.push_back(key);
      snprintf(key, sizeof key, "%02d_%03dFlag=%d", g, i, i % 4 == 0 ? 0 : 1 << (i % 4));
      expected.push_back(key);
    }
  }
  std::string after;
  EXPECT_EQ(Convert(CrLf(legacy), &after), 1);
  EXPECT_EQ(after, CrLf(expected));
}

const std::vector<std::string> kSmall = {"[KBKFileHeader]", "Comment=c", "ApDataVer=1", "OpDataVer=1",
                                         "HotKeyDataVer=1", "[Option]", "GM=1", "GM[000000]=AQ==", "[AP]",
                                         "Flg0000=1", "[HotKey]", "k=1"};

// Another program writing the file in place, or putting another file in
// its place, while it is converted. POSIX lets it: the conversion then sees
// the change and leaves the file as the other made it. Windows does not: the
// conversion holds the file open for reading alone from its first read to
// its replace, so the other is refused and the conversion completes.
bool TryToChange(const std::string &target, const std::string &bytes, bool byRename) {
  std::string from = byRename ? target + ".other" : target;
  FILE *f = fopen(from.c_str(), "wb");
  bool ok = f != nullptr && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr) ok = fclose(f) == 0 && ok;
  if (byRename) {
#ifdef _WIN32
    ok = ok && MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    ok = ok && rename(from.c_str(), target.c_str()) == 0;
#endif
    std::remove(from.c_str());
  }
  return ok;
}

#ifdef _WIN32
const bool kOthersMayChangeIt = false;
#else
const bool kOthersMayChangeIt = true;
#endif

TEST_F(LegacyKeyed, AFileChangedMeanwhileIsLeftAsTheOtherMadeIt) {
  static std::string target, other;
  static bool byRename, changed;
  target = path;
  other = CrLf({"[KBKFileHeader]", "Comment=other", "BtnInfoVer=33", "[BtnInfo]", "00_000Title=x"});
  for (bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "put in its place" : "written in place");
    byRename = rename;
    changed = false;
    // Changed while the converted file is being written beside it.
    OsSetFaultHook([](OsFileOp o, const char *p) {
      if (o == OS_OP_WRITE && std::strstr(p, "~kbk") != nullptr && !changed) changed = TryToChange(target, other, byRename);
      return 0;
    });
    std::string after;
    int rc = Convert(CrLf(kSmall), &after);
    OsSetFaultHook(nullptr);
    EXPECT_EQ(changed, kOthersMayChangeIt);
    EXPECT_EQ(rc, changed ? -3 : 1);
    if (changed) {
      EXPECT_EQ(after, other);
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"keyed.kbk"});
  }

  std::string after;
  EXPECT_EQ(Convert(other, &after), -4);
  EXPECT_EQ(after, other);
}

// A change of one byte, the size kept, counts as a change wherever it is.
TEST_F(LegacyKeyed, AOneByteChangeMeanwhileIsSeenAnywhereInTheFile) {
  if (!kOthersMayChangeIt) GTEST_SKIP() << "no other program can write the file while it is converted";
  static std::string target, other;
  target = path;
  const std::string original = CrLf(kSmall);
  for (size_t at : {(size_t)0, (size_t)9, (size_t)18, (size_t)27, (size_t)40, original.size() - 1}) {
    other = original;
    other[at] = other[at] == 'x' ? 'y' : 'x';
    OsSetFaultHook([](OsFileOp o, const char *p) {
      if (o == OS_OP_WRITE && std::strstr(p, "~kbk") != nullptr) TryToChange(target, other, false);
      return 0;
    });
    std::string after;
    EXPECT_EQ(Convert(original, &after), -3) << "byte " << at;
    OsSetFaultHook(nullptr);
    EXPECT_EQ(after, other) << "byte " << at;
  }
}

// A read-only file is converted all the same; one whose replace fails is
// left read-only, as it was.
TEST_F(LegacyKeyed, AReadOnlyFileIsConverted) {
  const std::string legacy = CrLf({"[KBKFileHeader]", "Comment=c", "ApDataVer=1"});
  WriteFileBytes(path, legacy);
  SetReadOnly(path, true);
  OsSetFaultHook([](OsFileOp o, const char *) { return o == OS_OP_REPLACE ? 1 : 0; });
  EXPECT_EQ(ConvertKeyedBackup(path.c_str()), -3);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(ReadFileBytes(path), legacy);
  EXPECT_TRUE(IsReadOnly(path));
  EXPECT_EQ(ConvertKeyedBackup(path.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(path), CrLf({"[KBKFileHeader]", "Comment=c", "BtnInfoVer=33"}));
}

// Every failure leaves the backup file byte for byte as it was. The file is
// read twice: once for all its sections, and again through the held handle
// just before the replace; a large file takes several reads each time.
TEST_F(LegacyKeyed, FailuresLeaveTheFileAsItWas) {
  static OsFileOp failing;
  static int nth;
  static int calls;
  static std::string where;  // a part of the failing path
  // Two 64 KB pieces, each read in two reads.
  std::vector<std::string> large = kSmall;
  large.push_back("[Pad]");
  for (int i = 0; i < 3000; ++i) large.push_back("p" + std::to_string(i) + "=" + std::string(36, 'p'));
  const struct {
    const char *name;
    OsFileOp op;
    const char *where;
    int nth;
    bool large;
    int result;
  } rows[] = {
    {"first read of the file fails", OS_OP_READ, "keyed.kbk", 1, false, -4},
    {"a later piece of the sections' read fails", OS_OP_READ, "keyed.kbk", 2, true, -4},
    {"last read of the file fails", OS_OP_READ, "keyed.kbk", 2, false, -3},
    {"a later piece of the last read fails", OS_OP_READ, "keyed.kbk", 4, true, -3},
    {"output cannot be made", OS_OP_OPEN, "~kbk", 1, false, -4},
    {"output cannot be written", OS_OP_WRITE, "~kbk", 1, false, -4},
    {"output cannot be pushed to disk", OS_OP_FLUSH, "~kbk", 1, false, -3},
    {"replace of the backup file fails", OS_OP_REPLACE, "keyed.kbk", 1, false, -3},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::string legacy = CrLf(row.large ? large : kSmall);
    failing = row.op;
    nth = row.nth;
    where = row.where;
    calls = 0;
    OsSetFaultHook([](OsFileOp o, const char *p) {
      return o == failing && std::strstr(p, where.c_str()) != nullptr && ++calls == nth ? 1 : 0;
    });
    std::string after;
    EXPECT_EQ(Convert(legacy, &after), row.result);
    OsSetFaultHook(nullptr);
    EXPECT_GE(calls, row.nth);
    EXPECT_EQ(after, legacy);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"keyed.kbk"});
  }
}

// The buttons' lines go into the temporary file as they are made, a block
// at a time: a write that fails at any block, the first or a later one,
// leaves the backup file as it was and no temporary file behind.
TEST_F(LegacyKeyed, AWriteFailingPartWayLeavesTheFileAsItWas) {
  static int nth, calls;
  std::vector<std::string> lines = {"[KBKFileHeader]", "Comment=c", "ApDataVer=1", "[AP]"};
  for (int g = 0; g < 20; ++g)
    for (int i = 0; i < 100; ++i) {
      std::string n = (g < 10 ? "0" : "") + std::to_string(g) + (i < 10 ? "0" : "") + std::to_string(i);
      lines.push_back("Flg" + n + "=1");
      lines.push_back("AT" + n + "=" + std::string(40, 't'));
    }
  const std::string legacy = CrLf(lines);
  calls = 0;
  OsSetFaultHook([](OsFileOp o, const char *p) {
    if (o == OS_OP_WRITE && std::strstr(p, "~kbk") != nullptr) ++calls;
    return 0;
  });
  std::string after;
  ASSERT_EQ(Convert(legacy, &after), 1);
  OsSetFaultHook(nullptr);
  int writes = calls;
  EXPECT_GE(writes, 2) << "some 120 KB of output";
  for (nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE(nth);
    calls = 0;
    OsSetFaultHook([](OsFileOp o, const char *p) {
      return o == OS_OP_WRITE && std::strstr(p, "~kbk") != nullptr && ++calls == nth ? 1 : 0;
    });
    EXPECT_EQ(Convert(legacy, &after), -4);
    OsSetFaultHook(nullptr);
    EXPECT_EQ(after, legacy);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"keyed.kbk"});
  }
}

TEST_F(LegacyKeyed, UnreadableLegacyFilesAreRefused) {
  std::string after;
  // A header without "]" anywhere: the store cannot read the file whole.
  std::vector<std::string> broken = kSmall;
  broken.push_back("[Extra");
  EXPECT_EQ(Convert(CrLf(broken), &after), -4);
  EXPECT_EQ(after, CrLf(broken));
  std::remove(path.c_str());
  EXPECT_EQ(ConvertKeyedBackup(path.c_str()), -4);
  EXPECT_FALSE(FileExists(path));
}

// The converted file is written beside the backup file: the user's
// temporary folder is not needed at all.
TEST_F(LegacyKeyed, TheTemporaryFolderIsNotUsed) {
  std::string after;
  {
    TempFolderOverride deep(tempFolder + "/" + std::string(250, 'd'));
    EXPECT_EQ(Convert(CrLf({"[KBKFileHeader]", "Comment=c", "ApDataVer=1"}), &after), 1);
  }
  EXPECT_EQ(after, CrLf({"[KBKFileHeader]", "Comment=c", "BtnInfoVer=33"}));
}

}  // namespace
