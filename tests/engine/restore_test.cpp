// The restore: the calls it makes into the launcher, in order; its version
// gates; and that a file it cannot read whole changes nothing.
#include "engine_test_util.h"
#include "jtext.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

using namespace enginetest;
using kbktest::CrLf;
using kbktest::OsRecorder;
using kbktest::ScratchDir;

namespace {

// Restores backup files into a stub launcher and compares what the stub and the OS hooks recorded
// with what the file holds. A test writes its lines to a scratch file, may first give the launcher
// old contents to lose, runs the restore, then reads back calls, options, stored entries and
// progress. The stub's records are shared state: they must be cleared after the set-up and before
// the restore, or the set-up's own calls count against it. The fault and registry hooks report
// through globals, which a test resets before each run.
class RestoreTest : public LauncherTest {
 protected:
  // A launcher with something to lose: one button and a setting.
  void MakeOldLauncher() {
    Register({{{9, 9}, {{1, "old"}}}});
    SetOpDWORD("ActStyle", 99);
    // Registering the button and setting the option are launcher calls themselves; left in the
    // records, they would make ExpectNothingChanged fail after a restore that did nothing.
    KStubClearRecords();
  }
  // The name is the same for each call, so a second Write in one test replaces the first file.
  std::string Write(const std::vector<std::string> &lines) {
    std::string path = files.File("backup.kbk");
    kbktest::WriteFileBytes(path, CrLf(lines));
    return path;
  }
  uint32_t StoredOption(const char *name) {
    // A marker for an option the launcher does not hold: the stub leaves v as it was, which tells
    // "absent" from a stored 0.
    uint32_t v = 0xDEADBEEF;
    KStubStoredOption(name, &v);
    return v;
  }
  // No launcher call at all, and the launcher as MakeOldLauncher left it.
  void ExpectNothingChanged(const OsRecorder &recorder) {
    EXPECT_EQ(KStubTraceCount(), 0) << "no launcher call at all";
    EXPECT_EQ(KStubSetCallCount(), 0);
    EXPECT_TRUE(recorder.registryKeys.empty());
    EXPECT_EQ(StoredOption("ActStyle"), 99u);
    Snapshot stored = TakeSnapshot();
    // The size is checked before the entry is looked up, because operator[] adds a missing key: an
    // emptied launcher would otherwise pass as having one entry.
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_EQ((stored[{9, 9}][1]), "old");
  }
  std::vector<KStubSetCall> Calls() {
    std::vector<KStubSetCall> out(KStubSetCallCount());
    for (size_t i = 0; i < out.size(); ++i) KStubGetSetCall((int)i, &out[i]);
    return out;
  }
  ScratchDir files;
};

// When the registry key is made, how many launcher calls came before it.
int g_callsBeforeKey = -1;
std::vector<std::string> g_keys;
// Reads the trace length at the moment the key is made, so 0 means that no launcher call had come
// yet. Should the key be made twice, the count is the last one's, but g_keys then has two elements
// and the test fails on that.
void OnRegistryKey(const char *subkey) {
  g_keys.push_back(subkey);
  g_callsBeforeKey = KStubTraceCount();
}

// One file holds the edge cases of the line reader, and the expected KBISet calls are listed one
// by one in file order. Comments, junk and unknown keys give no call; a repeated key gives a call
// each time, so the later value wins.
TEST_F(RestoreTest, StoresEveryKeyInFileOrderWithFreshLogIds) {
  // 69 zeros and the 10 characters of "1_002Title" make 79, still read as group 1, item 2. One
  // more zero makes 80, and that line is skipped.
  const std::string key79 = std::string(79 - 10, '0') + "1_002Title";
  const std::string key80 = "0" + key79;
  const std::string dbcsCut = std::string(318, 'a') + "\x83\x5c" + "bb";  // ソ across byte 319
  std::string path = Write({"[KBKFileHeader]", "Comment=seq", "BtnInfoVer=30", "OpDataVer=20",
                            "[Option]", "SGroup=2", "640,480=7", "2048,1536=0",
                            "[BtnInfo]", ";comment", "01GroupTitle=G", "01_002Flag=-1", "01_002Title=T",
                            "junk line", "01_002GroupTitle=x", "01_003GroupTitle=y", "Title=z",
                            "02_001HotKey=70000", "02_001HotKey=5", "02_001IconIndex= 12abc", "unknown=1",
                            "01_002Path1=", key79 + "=long", key80 + "=skipped",
                            "01_004Param1=" + std::string(400, 'v'), "01_004Param2=" + dbcsCut,
                            "05GroupHotKey=-1", "05GroupFlag=abc"});
  // Taken before the restore, as the lower bound for the ids it hands out.
  uint32_t firstFree = KStubNextFreeLogID();
  OsRecorder recorder;
  // Installed after the recorder is made, so that this hook is the one in force; the keys are
  // therefore checked in g_keys and not in the recorder.
  OsSetRegistryHook(OnRegistryKey);
  g_keys.clear();
  JobProgress bar = BarProgress((ProgressSink)0x55);
  ASSERT_EQ(RestoreBackupFile(path.c_str(), &bar), RESTORE_DONE);

  EXPECT_EQ(g_keys, std::vector<std::string>{JT_OPTION_KEY});
  EXPECT_EQ(g_callsBeforeKey, 0) << "the key comes before the first option";

  struct Want {
    int group, item, field;
    std::string bytes;  // "#" stands for a fresh log id
  };
  // An item gets its log id (field 12) just before its first field, and once: when the file comes
  // back to group 1, item 2 for Path1, no second id follows. Group entries, item 0xFFFF, get none.
  // Numbers are cut to the field's width: 70000 is 0x11170, so the two-byte hot key holds 0x1170,
  // stored as 70 11. Text of 400 bytes is cut to 319, and to 318 where byte 319 would be half a
  // character.
  const std::vector<Want> want = {
      {1, 0xFFFF, 22, "G"},
      {1, 2, 12, "#"},  {1, 2, 11, "\xff\xff\xff\xff"}, {1, 2, 1, "T"}, {1, 2, 22, "x"},
      {1, 3, 12, "#"},  {1, 3, 22, "y"},
      {0, 0xFFFF, 1, "z"},
      {2, 1, 12, "#"},  {2, 1, 10, "\x70\x11"}, {2, 1, 10, std::string("\x05\x00", 2)},
      {2, 1, 9, std::string("\x0c\x00", 2)},
      {1, 2, 4, ""},    {1, 2, 1, "long"},
      {1, 4, 12, "#"},  {1, 4, 5, std::string(319, 'v')}, {1, 4, 8, std::string(318, 'a')},
      {5, 0xFFFF, 21, "\xff\xff"}, {5, 0xFFFF, 20, std::string(4, '\0')},
  };
  std::vector<KStubSetCall> calls = Calls();
  ASSERT_EQ(calls.size(), want.size());
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "KBISet #" << i);
    EXPECT_EQ(calls[i].created, 1);
    // The same set handle in each call: the entries go into one new set.
    EXPECT_EQ(calls[i].set, calls[0].set);
    EXPECT_EQ(calls[i].group, want[i].group);
    EXPECT_EQ(calls[i].item, want[i].item);
    EXPECT_EQ(calls[i].field, want[i].field);
    // The stub keeps at most KSTUB_CALL_DATA_MAX bytes of a value, so the copy stops there; the
    // full length is checked through size.
    std::string got((const char *)calls[i].data, (size_t)std::min(calls[i].size, (int)KSTUB_CALL_DATA_MAX));
    if (want[i].bytes == "#") {
      // Stops the test before FromLE is given a value of the wrong length.
      ASSERT_EQ(calls[i].size, 4);
      ids.push_back(FromLE(got));
    } else {
      EXPECT_EQ(calls[i].size, (int)want[i].bytes.size());
      EXPECT_EQ(got, want[i].bytes);
    }
  }
  std::vector<uint32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // std::unique drops only neighbouring equals, hence the sorted copy; it returns the end exactly
  // when no id occurs twice.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "log ids handed out twice";
  for (uint32_t id : ids) EXPECT_GE(id, firstFree);

  // The launcher calls around the items, in order.
  std::vector<std::string> trace;
  // The log id calls fall between the items and are judged above by their values; without them the
  // trace has a fixed length of 13.
  for (const std::string &line : Trace())
    if (line.rfind("KBLGetNewLogID", 0) != 0) trace.push_back(line);
  ASSERT_EQ(trace.size(), 13u);
  int list = 0;
  // Five option calls come first, so the list is loaded at index 5. Its handle is the base from
  // which the later handles count up: new list +1, stored set +2, new set +3.
  ASSERT_EQ(sscanf(trace[5].c_str(), "KBLLoad 0 -> %d", &list), 1);
  auto n = [&](int k) { return std::to_string(list + k); };
  // The file's [Option] gives SGroup and 640,480 alone; ActStyle 1536, MaxGroup 10 and TipTextTime
  // 0 are the defaults for missing keys. The old list and set are loaded and released before their
  // replacements are created.
  std::vector<std::string> wantTrace = {
      "SetOpDWORD ActStyle 1536 -> 1", "SetOpDWORD SGroup 2 -> 1", "SetOpDWORD MaxGroup 10 -> 1",
      "SetOpDWORD TipTextTime 0 -> 1", "SetOpDWORD 640,480 7 -> 1",
      "KBLLoad 0 -> " + n(0), "KBLRelease " + n(0) + " -> 1", "KBLCreate 0 -> " + n(1),
      "KBILoad 0 0 -> " + n(2), "KBIRelease " + n(2) + " -> 1", "KBICreate 0 -> " + n(3),
      "KBIRelease " + n(3) + " -> 1", "KBLRelease " + n(1) + " -> 1"};
  EXPECT_EQ(trace, wantTrace);
  EXPECT_EQ(calls[0].set, list + 3);

  std::vector<std::pair<unsigned, uintptr_t>> steps;
  for (const kbktest::ProgressEvent &e : recorder.progress) steps.emplace_back(e.msg, e.wparam);
  // One step and 9 bring the bar to 10 for the settings; the buttons add 30, which makes 40.
  EXPECT_EQ(steps, (std::vector<std::pair<unsigned, uintptr_t>>{
                       {OS_PBM_STEPIT, 0}, {OS_PBM_DELTAPOS, 9}, {OS_PBM_DELTAPOS, 30}}));
  // Three group entries (1, 0 and 5) and four items (1/2, 1/3, 2/1 and 1/4).
  EXPECT_EQ(KStubStoredEntryCount(), 7);
  EXPECT_EQ(StoredOption("2048,1536"), 0xDEADBEEFu) << "a 0 leaves the option alone";
  ExpectAllReleased();
}

// The versions in the file's header and in the launcher, and which of the two parts is then
// expected to load. buttonSection says whether the file has a [BtnInfo] at all, which is
// independent of its BtnInfoVer.
struct GateCase {
  const char *name;
  std::vector<std::string> header;
  int launcherButtons, launcherOptions;
  bool settings, buttons;
  bool buttonSection;
};

class RestoreGateTest : public RestoreTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(RestoreGateTest, LoadsAPartOnlyAtTheLaunchersLevel) {
  const GateCase &c = GetParam();
  MakeOldLauncher();
  std::vector<std::string> lines = {"[KBKFileHeader]"};
  lines.insert(lines.end(), c.header.begin(), c.header.end());
  lines.insert(lines.end(), {"[Option]", "ActStyle=5"});
  if (c.buttonSection) lines.insert(lines.end(), {"[BtnInfo]", "01_001Title=a"});
  std::string path = Write(lines);
  KStubSetButtonVersion(c.launcherButtons);
  KStubSetOptionVersion(c.launcherOptions);
  OsRecorder recorder;
  ASSERT_EQ(RestoreBackupFile(path.c_str(), RecordedBar()), RESTORE_DONE);
  // The bar reaches 40 even when a part is skipped, so a caller sees it end at the same place.
  EXPECT_EQ(recorder.ProgressTotal(), 40);
  KStubCounts counts;
  // Read before TakeSnapshot, so that nothing the snapshot does can enter the counts.
  KStubGetCounts(&counts);
  if (c.settings) {
    EXPECT_EQ(recorder.registryKeys, std::vector<std::string>{JT_OPTION_KEY});
    EXPECT_EQ(StoredOption("ActStyle"), 5u);
    EXPECT_EQ(StoredOption("MaxGroup"), 10u) << "a missing key takes its default";
  } else {
    EXPECT_TRUE(recorder.registryKeys.empty());
    EXPECT_EQ(counts.optionSets, 0);
    EXPECT_EQ(StoredOption("ActStyle"), 99u);
  }
  Snapshot stored = TakeSnapshot();
  if (c.buttons) {
    EXPECT_EQ(counts.setsCreated, 1);
    EXPECT_EQ(counts.listsCreated, 1);
    EXPECT_EQ(stored.count({9, 9}), 0u) << "the old registration is replaced";
    // The version key decides, not the section: with a matching BtnInfoVer and no [BtnInfo], the
    // old buttons are still replaced, by an empty set.
    EXPECT_EQ(stored.size(), c.buttonSection ? 1u : 0u);
  } else {
    // A skipped button part does not even load the stored list or set.
    EXPECT_EQ(counts.setsCreated + counts.setsLoaded + counts.listsLoaded + counts.listsCreated, 0);
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_EQ((stored[{9, 9}][1]), "old");
  }
  ExpectAllReleased();
}

// Versions match when their tens are equal, and the launcher's counts by its low 16 bits: 0x1001E
// has 30 there, level 3, as has 39 in the file, while 29 is level 2 and is refused. An older and a
// newer file are refused alike.
INSTANTIATE_TEST_SUITE_P(
    Versions, RestoreGateTest,
    ::testing::Values(
        GateCase{"BothMatch", {"BtnInfoVer=30", "OpDataVer=20"}, 30, 20, true, true, true},
        GateCase{"NoOpDataVer", {"BtnInfoVer=30"}, 30, 20, false, true, true},
        GateCase{"NoBtnInfoVer", {"OpDataVer=20"}, 30, 20, true, false, true},
        GateCase{"SameLevel", {"BtnInfoVer=39", "OpDataVer=29"}, 0x1001E, 0x20014, true, true, true},
        GateCase{"OlderFile", {"BtnInfoVer=29", "OpDataVer=19"}, 30, 20, false, false, true},
        GateCase{"NewerLauncher", {"BtnInfoVer=30", "OpDataVer=20"}, 40, 30, false, false, true},
        GateCase{"NegativeVersions", {"BtnInfoVer=-1", "OpDataVer=-10"}, 30, 20, false, false, true},
        // Taken as unsigned, a negative version is far above level 0.
        GateCase{"NegativeVersionsAtLevelZero", {"BtnInfoVer=-5", "OpDataVer=-5"}, 5, 9, false, false, true},
        GateCase{"LevelZero", {"BtnInfoVer=5", "OpDataVer=9"}, 9, 5, true, true, true},
        // At level 0 an absent key's level matches; the part is still not loaded.
        GateCase{"SettingsOnlyAtLevelZero", {"OpDataVer=9"}, 9, 5, true, false, true},
        GateCase{"ButtonsOnlyAtLevelZero", {"BtnInfoVer=5"}, 9, 5, false, true, true},
        GateCase{"ButtonSectionMissing", {"BtnInfoVer=30", "OpDataVer=20"}, 30, 20, true, true, false}),
    [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

// Once the file is read, the restore is not all or nothing: the settings are stored before the new
// set is asked for and stay stored when it is refused. The old button survives because the new
// list, though created, has nothing registered in its place.
TEST_F(RestoreTest, NoNewSetStopsAfterTheSettings) {
  MakeOldLauncher();
  std::string path = Write({"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[Option]", "ActStyle=5",
                            "[BtnInfo]", "01_001Title=a"});
  KStubSetFailures(KSTUB_FAIL_KBICREATE);
  OsRecorder recorder;
  EXPECT_EQ(RestoreBackupFile(path.c_str(), RecordedBar()), RESTORE_NO_SET);
  // The settings' share of the bar; the buttons' 30 is not sent.
  EXPECT_EQ(recorder.ProgressTotal(), 10);
  EXPECT_EQ(StoredOption("ActStyle"), 5u);
  EXPECT_EQ(KStubStoredEntryCount(), 1);
  EXPECT_EQ(KStubSetCallCount(), 0);
  KStubCounts counts;
  KStubGetCounts(&counts);
  EXPECT_EQ(counts.listsCreated, 1);
  ExpectAllReleased();
}

TEST_F(RestoreTest, EmptyPathDoesNothing) {
  OsRecorder recorder;
  EXPECT_EQ(RestoreBackupFile("", RecordedBar()), RESTORE_EMPTY_PATH);
  // The bar is null too, so the path must be checked before the bar is used.
  EXPECT_EQ(RestoreBackupFile(nullptr, nullptr), RESTORE_EMPTY_PATH);
  EXPECT_TRUE(recorder.progress.empty());
  EXPECT_EQ(KStubTraceCount(), 0);
}

// ---- A file that cannot be read whole changes nothing ----

OsFileOp g_faultOp;
int g_faultAt, g_faultSeen;
// Counts calls of the chosen operation alone and fails exactly one: with g_faultAt at 2, the first
// call passes, the second fails, the third passes again. g_faultSeen must go back to 0 before each
// run.
int FailNth(OsFileOp op, const char *) {
  if (op != g_faultOp) return 0;
  return ++g_faultSeen == g_faultAt ? 1 : 0;
}

class RestoreUnreadableTest : public RestoreTest {
 protected:
  // Both versions match the launcher's, so a refusal comes from the reading and not from the
  // version gates.
  const std::vector<std::string> good = {"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[Option]",
                                         "ActStyle=5",      "[BtnInfo]",     "01_001Title=a"};
};

TEST_F(RestoreUnreadableTest, MissingFileOrMalformedHeaderLine) {
  MakeOldLauncher();
  std::vector<std::string> broken = good;
  // The bad line stands after complete sections, so a reader that kept what it had read so far
  // would restore them and be caught.
  broken.push_back("[Broken");
  broken.push_back("01_002Title=b");
  const std::string paths[] = {files.File("missing.kbk"), Write(broken)};
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    KStubClearRecords();
    OsRecorder recorder;
    EXPECT_EQ(RestoreBackupFile(path.c_str(), RecordedBar()), RESTORE_UNREADABLE);
    ExpectNothingChanged(recorder);
  }
}

// Fails the first call of an operation, then the second, and so on, until a run makes fewer calls
// than the number to fail. With a single open, run 1 fails and run 2 sees one call, is not
// disturbed and restores the file.
TEST_F(RestoreUnreadableTest, FailedOpenOrReadOfAnySection) {
  std::string path = Write(good);
  for (OsFileOp op : {OS_OP_OPEN, OS_OP_READ}) {
    MakeOldLauncher();  // the run past the last fault restored the file
    int failures = 0;
    for (int at = 1;; ++at) {
      ASSERT_LT(at, 1000);
      g_faultOp = op;
      g_faultAt = at;
      g_faultSeen = 0;
      KStubClearRecords();
      OsRecorder recorder;
      OsSetFaultHook(FailNth);
      int rc = RestoreBackupFile(path.c_str(), RecordedBar());
      // Taken off before the checks, so that the fault cannot reach file access outside the
      // restore.
      OsSetFaultHook(nullptr);
      if (g_faultSeen < at) {
        EXPECT_EQ(rc, RESTORE_DONE);  // past the last read: the restore runs
        break;
      }
      SCOPED_TRACE(testing::Message() << "op " << op << " failing at call " << at);
      EXPECT_EQ(rc, RESTORE_UNREADABLE);
      ExpectNothingChanged(recorder);
      ++failures;
    }
    // Without this, a hook that is not reached at all would end the loop on its first run and
    // pass.
    EXPECT_GE(failures, 1) << "the file is read once for all its sections";
  }
}

// ---- Restoring some groups ----

// What RestoreBackupGroups refuses on its own, whatever a front end checked
// before: a group the file lacks would only be deleted from the launcher.
TEST_F(RestoreTest, GroupsTheFileCannotGiveChangeNothing) {
  // In the first row group 9 is the very one the old launcher holds, so restoring group 1 and
  // ignoring the gap would delete its button. In the last row the buttons could load, but the
  // settings are asked for too and level 1 is not the launcher's 2, so the groups are refused with
  // them.
  struct Row {
    const char *name;
    std::vector<std::string> lines;
    std::vector<int> groups;
    int result;
  } rows[] = {
      {"a listed group the file lacks",
       {"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[Option]", "ActStyle=5", "[BtnInfo]", "01_001Title=a"},
       {1, 9},
       RESTORE_NO_GROUP},
      {"a file too new", {"[KBKFileHeader]", "BtnInfoVer=40", "[BtnInfo]", "09_009Title=new"}, {9},
       RESTORE_NOT_LOADABLE},
      {"settings of another data level",
       {"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=10", "[Option]", "ActStyle=5", "[BtnInfo]", "01_001Title=a"},
       {1},
       RESTORE_NOT_LOADABLE},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    MakeOldLauncher();
    std::string path = Write(row.lines);
    OsRecorder recorder;
    EXPECT_EQ(RestoreBackupGroups(path.c_str(), row.groups.data(), (int)row.groups.size(), 1, RecordedBar()), row.result);
    // The refusal comes before the first progress message, unlike a failure in the middle of a
    // restore.
    EXPECT_TRUE(recorder.progress.empty());
    ExpectNothingChanged(recorder);
  }
}

// A buttons-only file (no "OpDataVer") restores its groups when the settings
// are not asked for, its texts cut as the whole restore cuts them.
TEST_F(RestoreTest, GroupsOfAButtonsOnlyFileWithTextsCut) {
  MakeOldLauncher();
  std::string path = Write({"[KBKFileHeader]", "BtnInfoVer=30", "[BtnInfo]", "01_000Title=" + std::string(320, 't')});
  const int groups[] = {1};
  ASSERT_EQ(RestoreBackupGroups(path.c_str(), groups, 1, 0, RecordedBar()), RESTORE_DONE);
  Snapshot stored = TakeSnapshot();
  // Group 1 is added and group 9, which was not listed, keeps its button; a whole restore would
  // have replaced it.
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ((stored[{9, 9}][1]), "old");
  EXPECT_EQ((stored[{1, 0}][1]), std::string(319, 't'));
  EXPECT_EQ(StoredOption("ActStyle"), 99u);
  ExpectAllReleased();
}

}  // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

// The real key under HKEY_CURRENT_USER, made before the settings are set.
TEST_F(RestoreTest, CreatesTheLaunchersRegistryKey) {
  // The result is not checked, since the key may not exist; the failed open below is what proves
  // it is gone, so that its later presence is the restore's work.
  RegDeleteKeyA(HKEY_CURRENT_USER, JT_OPTION_KEY);
  HKEY key = nullptr;
  ASSERT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, JT_OPTION_KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
  // Without BtnInfoVer the button part is skipped, and the settings alone must make the key.
  std::string path = Write({"[KBKFileHeader]", "OpDataVer=20", "[Option]", "ActStyle=5"});
  ASSERT_EQ(RestoreBackupFile(path.c_str(), RecordedBar()), RESTORE_DONE);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, JT_OPTION_KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(StoredOption("ActStyle"), 5u);
}

}  // namespace
#endif
