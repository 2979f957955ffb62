// The stand-in KStdLib as a store: what it keeps, how it gives it back, and
// what it records for the engine's tests.
#include "KStdStub.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using kbktest::ScratchDir;

namespace {

// A null value clears the variable. On Windows _putenv_s with an empty string removes it, so both
// branches leave it unset rather than set to nothing.
void SetEnv(const char *name, const char *value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// Low byte first, as the stored fields hold their numbers: 0xFFFE becomes the bytes FE FF.
std::string U16(unsigned v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }

class StubTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KStubReset(dir.path().c_str(), KSTUB_SEED_EMPTY), 0); }
  void TearDown() override { KStubReset(dir.path().c_str(), KSTUB_SEED_EMPTY); }

  // Stores fields into a created set and releases it.
  void Register(const std::vector<std::tuple<int, int, int, std::string>> &fields) {
    // Releasing a created set replaces the whole registration, so a second Register would drop
    // what the first one stored. A test therefore lists all its entries in one call.
    KBISET set = KBICreate(0);
    ASSERT_NE(set, nullptr);
    // The length comes from the string, so zero bytes inside a value are stored too and no
    // terminator is added.
    for (const auto &f : fields)
      ASSERT_EQ(KBISet(set, std::get<0>(f), std::get<1>(f), std::get<2>(f), std::get<3>(f).data(),
                       (int)std::get<3>(f).size()), 1);
    ASSERT_EQ(KBIRelease(set), 1);
  }

  std::string Stored(int group, int item, int field) {
    char buf[2048];
    int n = KStubStoredField(group, item, field, buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, (size_t)n);
  }

  ScratchDir dir;
};

TEST_F(StubTest, FreshFolderIsSeededWithTheDemoLauncher) {
  ScratchDir fresh;
  std::string folder = fresh.File("data");  // not yet there: made on first use
  SetEnv("KBK_LAUNCHER_DATA", folder.c_str());
  ASSERT_EQ(KStubReset(nullptr, KSTUB_SEED_DEMO), 0);
  SetEnv("KBK_LAUNCHER_DATA", nullptr);

  char path[300];
  ASSERT_EQ(GetOpStr("UserDataPath", path, 261), 1);
  EXPECT_EQ(std::string(path), folder);
  // A capacity of 4 leaves room for three characters and the terminator. The cut text is still
  // written, but the result is 0, unlike KBIGet, which cuts a text and returns 1.
  EXPECT_EQ(GetOpStr("UserDataPath", path, 4), 0) << "a cut folder is no folder";
  EXPECT_EQ(strlen(path), 3u);

  // Group entries count as well as buttons: the loop below reads 3 x 4 = 12 buttons, and the rest
  // are entries like group 2's at item 0xFFFF.
  EXPECT_EQ(KStubStoredEntryCount(), 15);
  EXPECT_EQ(GetOpDWORD("ActStyle"), 1537u);
  EXPECT_EQ(GetOpDWORD("MaxGroup"), 10u);
  EXPECT_EQ(GetOpDWORD("320,240"), 0u);
  EXPECT_NE(GetOpDWORD("1024,768"), 0u);
  // ソフト＆ゲーム: its first byte pair ends in the trail byte 0x5C.
  EXPECT_EQ(Stored(2, 0xFFFF, 22), "\x83\x5c\x83\x74\x83\x67\x81\x95\x83\x51\x81\x5b\x83\x80");
  EXPECT_EQ(Stored(0, 0, 1), "\x83\x81\x83\x82\x92\xa0");
  // Every demo button has a log id below the first free one.
  uint32_t next = KStubNextFreeLogID();
  std::set<uint32_t> ids;
  for (int g = 0; g < 3; ++g)
    for (int i = 0; i < 4; ++i) {
      std::string id = Stored(g, i, 12);
      ASSERT_EQ(id.size(), 4u);
      // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended over the
      // others, and the last byte is widened to uint32_t so that the shift by 24 cannot reach an
      // int's sign bit. Bytes 01 02 00 00 give 0x201.
      uint32_t v = (uint8_t)id[0] | (uint8_t)id[1] << 8 | (uint8_t)id[2] << 16 | (uint32_t)(uint8_t)id[3] << 24;
      EXPECT_LT(v, next);
      ids.insert(v);
    }
  // A set drops duplicates, so a size of 12 shows that no two buttons share an id.
  EXPECT_EQ(ids.size(), 12u);

  // A second use of the same folder keeps what is there.
  ASSERT_EQ(SetOpDWORD("ActStyle", 7), 1);
  ASSERT_EQ(KStubReset(folder.c_str(), KSTUB_SEED_DEMO), 0);
  // Seeding again would have brought back 1537.
  EXPECT_EQ(GetOpDWORD("ActStyle"), 7u);
}

TEST_F(StubTest, EmptySeedHasNoButtonsAndNoOptions) {
  EXPECT_EQ(KStubStoredEntryCount(), 0);
  // An option that was not set reads as 0, so this result alone cannot tell a missing option from
  // a stored zero.
  EXPECT_EQ(GetOpDWORD("ActStyle"), 0u);
  KBISET set = KBILoad(0, 1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(KBIGetCount(set), 0);
  int g, i;
  EXPECT_LT(KBIFind(set, 0, &g, &i), 0);
  KBIRelease(set);
}

TEST_F(StubTest, FieldsComeBackAsStored) {
  // 319 characters and the terminator fill the 320-byte buffer exactly, the longest text that
  // comes back whole here.
  std::string text319(319, 'x');
  Register({{3, 12, 1, "\x83\x5c\x83\x5d"},
            {3, 12, 2, ""},
            {3, 12, 3, text319},
            {3, 12, 9, U16(0xFFFE)},
            {3, 12, 11, std::string("\xff\xff\xff\xff", 4)},
            {3, 12, 10, std::string("\x01", 1)},           // shorter than its field
            {3, 12, 12, std::string("\x01\x02\x03\x04\x05", 5)},  // longer
            {3, 0xFFFF, 22, "G"}});
  KBISET set = KBILoad(0, 1);
  ASSERT_NE(set, nullptr);
  char text[320];
  int size = 320;
  ASSERT_EQ(KBIGet(set, 3, 12, 1, text, &size), 1);
  EXPECT_STREQ(text, "\x83\x5c\x83\x5d");
  size = 320;
  ASSERT_EQ(KBIGet(set, 3, 12, 2, text, &size), 1) << "an empty text is a value";
  EXPECT_STREQ(text, "");
  size = 320;
  ASSERT_EQ(KBIGet(set, 3, 12, 3, text, &size), 1);
  EXPECT_EQ(std::string(text), text319);
  // Size is passed by address, so it is set anew before each call. With a capacity of 10, nine
  // characters land in text[0] to text[8] and the terminator in text[9].
  size = 10;
  memset(text, 'z', sizeof text);
  ASSERT_EQ(KBIGet(set, 3, 12, 3, text, &size), 1);
  EXPECT_EQ(std::string(text), std::string(9, 'x')) << "terminated within the capacity";
  EXPECT_EQ(text[10], 'z') << "nothing written past the capacity";

  unsigned char cell[4];
  size = 2;
  ASSERT_EQ(KBIGet(set, 3, 12, 9, cell, &size), 1);
  EXPECT_EQ(cell[0] | cell[1] << 8, 0xFFFE);
  size = 4;
  ASSERT_EQ(KBIGet(set, 3, 12, 11, cell, &size), 1);
  EXPECT_EQ(memcmp(cell, "\xff\xff\xff\xff", 4), 0);
  // One byte is stored and two are asked for: the first is the value, the second becomes 0, and
  // the 0xAA after them shows that the fill stops at the requested size.
  size = 2;
  memset(cell, 0xAA, sizeof cell);
  ASSERT_EQ(KBIGet(set, 3, 12, 10, cell, &size), 1);
  EXPECT_EQ(cell[0], 1);
  EXPECT_EQ(cell[1], 0) << "a short value is zero-filled";
  EXPECT_EQ(cell[2], 0xAA);
  // Values are kept at the length they were given. Padding and cutting happen only when KBIGet
  // copies them out.
  EXPECT_EQ(Stored(3, 12, 12), std::string("\x01\x02\x03\x04\x05", 5));
  EXPECT_EQ(Stored(3, 12, 10), std::string("\x01", 1));

  size = 320;
  EXPECT_EQ(KBIGet(set, 3, 12, 4, text, &size), 0) << "no value for Path1";
  size = 320;
  EXPECT_EQ(KBIGet(set, 3, 13, 1, text, &size), 0) << "no such item";
  size = 320;
  // 3 + 0x10000 is 0x10003, whose low 16 bits are 3 again; the item 12 is reduced the same way.
  EXPECT_EQ(KBIGet(set, 3 + 0x10000, 12 + 0x10000, 1, text, &size), 1) << "the low 16 bits count";
  size = 320;
  ASSERT_EQ(KBIGet(set, 3, 0xFFFF, 22, text, &size), 1);
  EXPECT_STREQ(text, "G");
  EXPECT_EQ(KBIRelease(set), 1);
}

// The entries are registered out of order on purpose. A group's own entry, item 0xFFFF, comes
// before its buttons although its number is the highest, and the remaining items follow in rising
// order.
TEST_F(StubTest, FindWalksGroupsThenTheirItemsInOrderAndHonoursHoles) {
  Register({{1, 5, 1, "b"}, {0, 0xFFFF, 22, "g0"}, {1, 0, 1, "a"}, {0, 999, 1, "c"},
            {1, 0xFFFF, 20, std::string(4, '\0')}, {65534, 65534, 1, "z"}, {0, 2, 1, "d"}});
  KBISET set = KBILoad(0, 1);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(KBIGetCount(set), 7);
  std::vector<std::pair<int, int>> seen;
  int g, i;
  for (int index = 0; KBIFind(set, index, &g, &i) == 1; ++index) seen.emplace_back(g, i);
  std::vector<std::pair<int, int>> want = {{0, 0xFFFF}, {0, 2}, {0, 999}, {1, 0xFFFF}, {1, 0}, {1, 5}, {65534, 65534}};
  EXPECT_EQ(seen, want);

  // The arguments are the index and the result to give there. Entries behind a hole move up by one
  // index, so the 7 entries and 2 holes take indices 0 to 8 and index 9 is the first to return a
  // negative value.
  KStubAddFindHole(0, 0);
  KStubAddFindHole(3, 2);
  seen.clear();
  std::vector<int> results;
  for (int index = 0;; ++index) {
    // No entry has -7 as its group or item, so a call that returned 1 without filling both would
    // show up in the comparison.
    g = i = -7;
    int r = KBIFind(set, index, &g, &i);
    results.push_back(r);
    if (r < 0) break;
    if (r == 1) seen.emplace_back(g, i);
  }
  EXPECT_EQ(results, (std::vector<int>{0, 1, 1, 2, 1, 1, 1, 1, 1, -1}));
  EXPECT_EQ(seen, want) << "holes hide no entry";

  // A hole of 1 lists the entry found before it once more.
  KStubAddFindHole(5, 1);
  seen.clear();
  // Only a negative result ends this walk; stopping at anything but 1, as the first loop does,
  // would end it at the hole at index 0. The variables keep their values between calls, so the
  // hole at index 5 may either write {0, 999} again or leave them alone.
  for (int index = 0, r = 0; (r = KBIFind(set, index, &g, &i)) >= 0; ++index)
    if (r == 1) seen.emplace_back(g, i);
  // {0, 999} stands at position 2, and its repeat goes in right behind it, at position 3.
  want.insert(want.begin() + 3, want[2]);
  EXPECT_EQ(seen, want);
  KBIRelease(set);
}

TEST_F(StubTest, CreatedSetReplacesTheRegistrationAtReleaseOnly) {
  Register({{0, 1, 1, "old"}, {0, 2, 1, "old2"}});
  KBISET created = KBICreate(0);
  ASSERT_NE(created, nullptr);
  // A created set starts empty and does not show the buttons already registered.
  EXPECT_EQ(KBIIsExistence(created, 0, 7), 0);
  KBISet(created, 0, 7, 11, "\x01\x00\x00\x00", 4);
  EXPECT_NE(KBIIsExistence(created, 0, 7), 0) << "exists from its first store on";
  EXPECT_EQ(Stored(0, 1, 1), "old") << "nothing changes before the release";

  KBISET loaded = KBILoad(0, 0);
  KBISet(loaded, 0, 1, 1, "changed", 7);
  EXPECT_EQ(KBIRelease(loaded), 1);
  EXPECT_EQ(Stored(0, 1, 1), "old") << "a loaded set is a copy";

  EXPECT_EQ(KBIRelease(created), 1);
  EXPECT_EQ(KStubStoredEntryCount(), 1);
  EXPECT_EQ(Stored(0, 7, 11), std::string("\x01\x00\x00\x00", 4));

  KStubCounts c;
  KStubGetCounts(&c);
  EXPECT_EQ(c.badReleases, 0);
  // The handle is already released here. This call and the null one each return 0 and add one to
  // badReleases, while registrations stays as it was.
  EXPECT_EQ(KBIRelease(created), 0) << "a second release is refused";
  EXPECT_EQ(KBIRelease(nullptr), 0);
  KStubGetCounts(&c);
  EXPECT_EQ(c.badReleases, 2);
  EXPECT_EQ(c.liveSets, 0);
  // Releasing the loaded set saved nothing and is not counted.
  EXPECT_EQ(c.registrations, 2);  // Register's and this one
}

TEST_F(StubTest, FailedSaveKeepsTheOldRegistration) {
  Register({{0, 1, 1, "old"}});
  KBISET set = KBICreate(0);
  KBISet(set, 4, 4, 1, "new", 3);
  // The failure is switched on only after the set is filled, because saving happens at the
  // release. It covers options as well, so SetOpDWORD fails too.
  KStubSetFailures(KSTUB_FAIL_SAVE);
  EXPECT_EQ(KBIRelease(set), 0);
  EXPECT_EQ(SetOpDWORD("ActStyle", 9), 0);
  KStubSetFailures(0);
  EXPECT_EQ(Stored(0, 1, 1), "old");
  EXPECT_EQ(Stored(4, 4, 1), "<none>");
  EXPECT_EQ(GetOpDWORD("ActStyle"), 0u);
  // A failed save must not leave a file with .new in its name behind.
  for (const std::string &name : dir.List()) EXPECT_EQ(name.find(".new"), std::string::npos) << name;
}

TEST_F(StubTest, TornDataFileIsRefusedNotHalfRead) {
  Register({{0, 1, 1, "a"}, {0, 2, 1, "b"}});
  std::string path = dir.File("StandIn.buttons");
  std::string bytes = kbktest::ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty());
  kbktest::WriteFileBytes(path, bytes.substr(0, bytes.size() - 3));
  EXPECT_EQ(KBILoad(0, 1), nullptr);
  // -1 marks a file that cannot be read, as opposed to 0 for a registration without entries.
  EXPECT_EQ(KStubStoredEntryCount(), -1);
}

TEST_F(StubTest, LogIdsAreNeverHandedOutTwice) {
  std::set<uint32_t> ids;
  uint32_t start = KStubNextFreeLogID();
  KBLLIST list = KBLCreate(0);
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(ids.insert(KBLGetNewLogID(list, -1)).second);
  // 3000 ids need three blocks of 1024, since two hold only 2048. The 72 left over in the third
  // are skipped after the reset below, not reused.
  EXPECT_EQ(KStubNextFreeLogID(), start + 3 * 1024) << "reserved in blocks, not one by one";
  KBLRelease(list);
  // A new process (the reservation forgotten) starts after every block taken.
  ASSERT_EQ(KStubReset(dir.path().c_str(), KSTUB_SEED_EMPTY), 0);
  list = KBLLoad(0);
  ASSERT_NE(list, nullptr);
  uint32_t next = KBLGetNewLogID(list, -1);
  EXPECT_GE(next, start + 3 * 1024);
  EXPECT_EQ(ids.count(next), 0u);
  // 0 is the failure result, so it must not turn up as a real id.
  EXPECT_EQ(ids.count(0), 0u);
  KBLRelease(list);
  EXPECT_EQ(KBLGetNewLogID(list, -1), 0u) << "no id from a dead list";
}

#ifndef _WIN32
// Each child draws 2500 ids, more than two blocks of 1024, so the processes have to reserve blocks
// several times while the others do the same.
TEST_F(StubTest, ProcessesSharingAFolderGetDisjointIds) {
  const int kChildren = 4, kIds = 2500;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child inherits the parent's memory, so it forgets any reservation first; otherwise
      // several children could hand out ids from the same block.
      KStubReset(dir.path().c_str(), KSTUB_SEED_EMPTY);
      KBLLIST list = KBLCreate(0);
      std::string out;
      for (int i = 0; i < kIds; ++i) out += std::to_string(KBLGetNewLogID(list, -1)) + "\n";
      kbktest::WriteFileBytes(dir.File("ids" + std::to_string(c)), out);
      // Leaves at once, without running the parent's destructors or the rest of the test program
      // in the child. The child checks nothing itself: its ids go to a file for the parent to
      // compare.
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
  }
  std::set<std::string> all;
  for (int c = 0; c < kChildren; ++c) {
    std::string text = kbktest::ReadFileBytes(dir.File("ids" + std::to_string(c)));
    size_t start = 0, count = 0;
    // Each id ends in a newline, so find succeeds for every line and start ends up exactly at the
    // text's size.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string id = text.substr(start, end - start);
      EXPECT_NE(id, "0");
      EXPECT_TRUE(all.insert(id).second) << "id " << id << " handed out twice";
      start = end + 1;
      ++count;
    }
    EXPECT_EQ(count, (size_t)kIds);
  }
}
#endif

TEST_F(StubTest, VersionsComeFromOverrideThenEnvironmentThenDefault) {
  SetEnv("KBK_BTN_VERSION", nullptr);
  SetEnv("KBK_OP_VERSION", nullptr);
  int btn = -1, op = -1, other = -1;
  DllVersion(&btn, &op, &other);
  EXPECT_EQ(btn, 30);
  EXPECT_EQ(op, 20);
  EXPECT_EQ(other, 0);
  // Versions in the environment may be written in hexadecimal or, as the next one, in decimal.
  SetEnv("KBK_BTN_VERSION", "0x1001F");
  SetEnv("KBK_OP_VERSION", "29");
  DllVersion(&btn, &op, nullptr);
  EXPECT_EQ(btn, 0x1001F);
  EXPECT_EQ(op, 29);
  KStubSetButtonVersion(40);
  KStubSetOptionVersion(10);
  DllVersion(&btn, &op, nullptr);
  EXPECT_EQ(btn, 40);
  EXPECT_EQ(op, 10);
  KStubClearVersions();
  DllVersion(&btn, nullptr, nullptr);
  // Clearing the override uncovers the environment's value, not the default of 30.
  EXPECT_EQ(btn, 0x1001F);
  SetEnv("KBK_BTN_VERSION", nullptr);
  SetEnv("KBK_OP_VERSION", nullptr);
}

TEST_F(StubTest, ErrorMsgShowsTheProgramsStringThroughTheSeam) {
  kbktest::OsRecorder recorder;
  ErrorMsg(OsProgramInstance(), (void *)0x1234, 4, "cap");
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].text, kbktest::ProgramString(4));
  // Without this, two empty strings would pass the comparison above.
  EXPECT_FALSE(recorder.messages[0].text.empty());
  EXPECT_EQ(recorder.messages[0].caption, "cap");
  EXPECT_EQ(recorder.messages[0].owner, (OsWindow)0x1234);
  EXPECT_EQ(recorder.messages[0].type, (unsigned)(OS_MB_OK | OS_MB_ICONEXCLAMATION));
}

// The hook is a plain function without a context of its own, so it leaves what it was given in
// these globals for the test to read.
int g_dialogMode;
std::string g_dialogInitial;
int AnswerDialog(void *, int mode, const char *, const char *initial, char *out) {
  g_dialogMode = mode;
  g_dialogInitial = initial;
  strcpy(out, "chosen.kbk");
  return 1;
}

TEST_F(StubTest, FileDialogHookAnswers) {
  char out[260] = "";
  KStubSetFileDialogHook(AnswerDialog);
  EXPECT_EQ(OpenFileCommDlg(nullptr, nullptr, 2, "a~*.kbk~", "start.kbk", "", out), 1);
  EXPECT_EQ(g_dialogMode, 2);
  EXPECT_EQ(g_dialogInitial, "start.kbk");
  EXPECT_STREQ(out, "chosen.kbk");
}

TEST_F(StubTest, TraceAndCountsFollowTheCalls) {
  // The flags combine, and a call made to fail is still traced, with result 0, but is not counted:
  // setsCreated stays 0 below.
  KStubSetFailures(KSTUB_FAIL_KBICREATE | KSTUB_FAIL_KBLCREATE);
  EXPECT_EQ(KBICreate(0), nullptr);
  EXPECT_EQ(KBLCreate(0), nullptr);
  KStubSetFailures(0);
  KBLLIST list = KBLLoad(0);
  KBISET set = KBILoad(0, 1);
  SetOpDWORD("SGroup", 3);
  KBIRelease(set);
  KBLRelease(list);
  std::vector<std::string> trace;
  char line[256];
  for (int i = 0; i < KStubTraceCount(); ++i) {
    KStubGetTrace(i, line, sizeof line);
    trace.push_back(line);
  }
  // The trace writes handles as decimal numbers, so the expected lines are built from the handles
  // this run received.
  int l = (int)(intptr_t)list, s = (int)(intptr_t)set;
  std::vector<std::string> want = {
      "KBICreate 0 -> 0", "KBLCreate 0 -> 0", "KBLLoad 0 -> " + std::to_string(l),
      "KBILoad 0 1 -> " + std::to_string(s), "SetOpDWORD SGroup 3 -> 1",
      "KBIRelease " + std::to_string(s) + " -> 1", "KBLRelease " + std::to_string(l) + " -> 1"};
  EXPECT_EQ(trace, want);
  KStubCounts c;
  KStubGetCounts(&c);
  EXPECT_EQ(c.setsLoaded, 1);
  EXPECT_EQ(c.setsCreated, 0);
  EXPECT_EQ(c.setsReleased, 1);
  EXPECT_EQ(c.listsLoaded, 1);
  EXPECT_EQ(c.listsReleased, 1);
  EXPECT_EQ(c.optionSets, 1);
  EXPECT_EQ(c.liveSets + c.liveLists, 0);
}

}  // namespace
