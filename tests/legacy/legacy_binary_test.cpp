// The legacy binary reader and its conversion: a rich file against its kept
// converted output, the open results, record positions, damaged counts and
// failed saves.
#include "KStdStub.h"
#include "legacy/legacy.h"
#include "legacy_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kbktest;

namespace {

// Shift_JIS words whose second bytes are "\", "]", "[" and "|".
const std::string kGame = "\x83\x51\x81\x5b\x83\x80";  // ゲーム
const std::string kTool = "\x83\x63\x81\x5b\x83\x8b";  // ツール
const std::string kSoft = "\x83\x5c\x83\x74\x83\x67";  // ソフト
const std::string kZone = "\x83\x5d\x81\x5b\x83\x93";  // ゾーン
const std::string kPortal = "\x83\x7c\x81\x5b\x83\x5e\x83\x8b";  // ポータル
const std::string kNotepad = "\x83\x81\x83\x82\x92\xa0";  // メモ帳
const std::string kShow = "\x95\x5c\x8e\xa6";  // 表示

std::string Fixture(const std::string &name) { return ReadFileBytes(std::string(KBK_LEGACY_FIXTURES) + "/" + name); }

class LegacyBinary : public ::testing::Test {
 protected:
  void SetUp() override { KStubSetButtonVersion(0x10021); }  // only the low 16 bits count: 33
  void TearDown() override {
    KStubClearVersions();
    OsSetFaultHook(nullptr);
  }
  std::string Convert(const std::string &legacyBytes, int expected = 0) {
    WriteFileBytes(legacy, legacyBytes);
    EXPECT_EQ(ConvertBinaryBackup(legacy.c_str(), output.c_str()), expected);
    return ReadFileBytes(output);
  }
  ScratchDir dir;
  std::string legacy = dir.File("old.kbk");
  std::string output = dir.File("KBackup.tmp");
};

// Every field, hot keys of every kind, marked items and groups, two kind-2
// codes, a record given twice, numbers wider than their key widths.
LegacyBinaryBuilder RichFile() {
  LegacyBinaryBuilder b;
  b.title = kSoft + " " + kZone + "[" + kPortal + "]";
  b.groupTitles[0] = kGame;
  b.groupTitles[3] = kTool + "\\" + kShow;
  b.groupTitles[49] = std::string(128, 'G');  // fills its field: 127 bytes are taken

  LegacyButtonRecord notepad;
  notepad.title = kNotepad;
  notepad.icon = "C:\\Windows\\notepad.exe::2";
  notepad.file1 = "C:\\Windows\\notepad.exe";
  notepad.file2 = "C:\\Windows\\write.exe";
  notepad.path1 = "C:\\Windows";
  notepad.path2 = "C:\\" + kSoft;
  notepad.param1 = "/a \"x y\"";
  notepad.param2 = "-b=1";
  notepad.option1 = 1;
  notepad.option2 = 3;
  b.buttons.push_back(notepad);

  LegacyButtonRecord zone;
  zone.group = 3;
  zone.item = 12;
  zone.title = kZone;
  zone.icon = "C:\\icons\\app.ico";  // no index
  zone.file1 = "C:\\Tools\\zone.exe";
  zone.option1 = 2;
  b.buttons.push_back(zone);

  LegacyButtonRecord wide;
  wide.group = 120;
  wide.item = 1005;
  wide.title = "Wide";
  b.buttons.push_back(wide);

  LegacyButtonRecord empty;  // high bits of the numbers are dropped
  empty.group = 0x00010002;
  empty.item = 0x7FFF0007;
  empty.option1 = 4;
  empty.option2 = -1;
  b.buttons.push_back(empty);

  LegacyButtonRecord again;  // the same button: its texts and Flag win, its empty texts don't
  again.title = kNotepad + "2";
  again.option2 = 2;
  b.buttons.push_back(again);

  LegacyButtonRecord full;
  full.group = 5;
  full.title = std::string(256, 'T');  // no NUL in its field
  full.icon = "a::b::5";
  b.buttons.push_back(full);

  LegacyButtonRecord spaced;
  spaced.group = 5;
  spaced.item = 1;
  spaced.icon = "shell32.dll::  +12abc";
  spaced.option1 = 3;
  b.buttons.push_back(spaced);

  b.hotKeys = {
    LegacyCode(100, 0, 577),     // button 0/0, marked
    LegacyCode(100, 51, 577),    // group 1, marked
    LegacyCode(205, 3, 112),     // button 3/5, not marked
    LegacyCode(100, 200, 9),     // target 200: nothing
    0,                           // no hot key
    LegacyCode(0, 100, 0x1234),  // the launcher's own
    LegacyCode(142, 7, 65535),   // button 7/42 without a record, marked
    LegacyCode(0, 99, 49),       // group 49, not marked
    LegacyCode(7, 101, 120),     // the launcher's own again: this one decides
  };
  return b;
}

TEST_F(LegacyBinary, RichFileConvertsToTheKeptLayout) {
  std::string expected = Fixture("binary_rich.expected.kbk");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Convert(RichFile().Build()), expected);
}

TEST_F(LegacyBinary, OpenRefusesShortOrUnmarkedFiles) {
  std::string good = LegacyBinaryBuilder().Build();
  std::string noNul = good;
  noNul[24] = ' ';
  std::string lowerCase = good;
  lowerCase[0] = 'k';
  struct Row {
    const char *name;
    std::string bytes;
    bool present;
    int open;
  } rows[] = {
    {"whole header", good, true, 0},
    {"missing", "", false, 1},
    {"magic but short", good.substr(0, 6513), true, 2},
    {"empty", "", true, 2},
    {"byte 24 not NUL", noNul, true, 3},
    {"other letter case", lowerCase, true, 3},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(legacy.c_str());
    if (row.present) WriteFileBytes(legacy, row.bytes);
    LegacyBinaryFile file;
    EXPECT_EQ(LegacyBinaryOpen(&file, legacy.c_str()), row.open);
    EXPECT_EQ(file.file != nullptr, row.open == 0);
    LegacyBinaryClose(&file);
    EXPECT_EQ(file.file, nullptr);
    if (row.open == 0) continue;
    // A refused file writes nothing and leaves the output path alone.
    WriteFileBytes(output, "keep");
    EXPECT_EQ(ConvertBinaryBackup(legacy.c_str(), output.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(output), "keep");
  }
}

TEST_F(LegacyBinary, RecordsAreReadByPositionWithinTheirCounts) {
  LegacyBinaryBuilder b;
  b.hotKeys = {LegacyCode(1, 2, 3), LegacyCode(4, 5, 6)};
  LegacyButtonRecord rec;
  rec.group = 9;
  rec.title = "first";
  b.buttons.push_back(rec);
  rec.group = 10;
  b.buttons.push_back(rec);
  WriteFileBytes(legacy, b.Build());

  LegacyBinaryFile file;
  ASSERT_EQ(LegacyBinaryOpen(&file, legacy.c_str()), 0);
  unsigned char hot[LEGACY_HOTKEY_SIZE];
  unsigned char button[LEGACY_BUTTON_SIZE];
  ASSERT_EQ(LegacyBinaryReadHotKey(&file, 1, hot), 0);
  EXPECT_EQ(hot[7], 4);
  EXPECT_EQ(hot[6], 5);
  EXPECT_EQ(LegacyBinaryReadHotKey(&file, 2, hot), 1);
  EXPECT_EQ(LegacyBinaryReadHotKey(&file, -1, hot), 1);
  ASSERT_EQ(LegacyBinaryReadButton(&file, 1, button), 0);
  EXPECT_EQ(button[0], 10);  // after the two hot-key records
  EXPECT_STREQ((const char *)button + 8, "first");
  EXPECT_EQ(LegacyBinaryReadButton(&file, 2, button), 1);

  // Damaged counts point past the end: a short read, never a wrapped position.
  for (int i = 0; i < 4; ++i) file.header[98 + i] = (unsigned char)(0x7FFFFFFFu >> (8 * i));
  for (int i = 0; i < 4; ++i) file.header[102 + i] = (unsigned char)(0x7FFFFFFFu >> (8 * i));
  EXPECT_EQ(LegacyBinaryReadHotKey(&file, 2, hot), 0);  // the button bytes, still inside the file
  EXPECT_EQ(LegacyBinaryReadHotKey(&file, 0x7FFFFFFE, hot), 2);
  EXPECT_EQ(LegacyBinaryReadButton(&file, 0, button), 2);
  EXPECT_EQ(LegacyBinaryReadButton(&file, 0x7FFFFFFE, button), 2);
  LegacyBinaryClose(&file);
  EXPECT_EQ(LegacyBinaryReadHotKey(&file, 0, hot), 2);  // closed
}

struct DamagedRow {
  const char *name;
  int32_t hotKeyCount;  // stored counts
  int32_t buttonCount;
  int hotKeys;  // records present
  int buttons;
  size_t cut;  // bytes taken off the end
  std::vector<std::string> expected;  // empty: refused, the output untouched
};

class LegacyBinaryCounts : public LegacyBinary, public ::testing::WithParamInterface<DamagedRow> {};

// Every row holds records that a count read the wrong way would misread.
TEST_P(LegacyBinaryCounts, ConvertWhatIsThereOrRefuse) {
  const DamagedRow &row = GetParam();
  LegacyBinaryBuilder b;
  b.title = "t";
  b.groupTitles[1] = "G1";
  b.storeCounts = true;
  b.hotKeyCount = row.hotKeyCount;
  b.buttonCount = row.buttonCount;
  const uint32_t codes[] = {LegacyCode(0, 2, 65), LegacyCode(0, 100, 66), LegacyCode(0, 101, 0)};
  for (int i = 0; i < row.hotKeys; ++i) b.hotKeys.push_back(codes[i]);
  for (int i = 0; i < row.buttons; ++i) {
    LegacyButtonRecord rec;
    rec.item = i;
    rec.title = "b" + std::to_string(i);
    rec.option1 = 1;
    b.buttons.push_back(rec);
  }
  std::string bytes = b.Build();
  bytes.resize(bytes.size() - row.cut);
  const std::string untouched = CrLf({"[Other]", "untouched=1"});
  WriteFileBytes(output, untouched);
  bool refused = row.expected.empty();
  EXPECT_EQ(Convert(bytes, refused ? 1 : 0), refused ? untouched : CrLf(row.expected));
  EXPECT_EQ(ReadFileBytes(legacy), bytes);
}

const std::vector<std::string> kTwoButtons = {
  "[KBKFileHeader]", "Comment=t", "BtnInfoVer=33", "[BtnInfo]", "01GroupTitle=G1",
  "00_000Title=b0", "00_000Flag=2", "00_001Title=b1", "00_001Flag=2"};
const std::vector<std::string> kRefused = {};

INSTANTIATE_TEST_SUITE_P(
    Rows, LegacyBinaryCounts,
    ::testing::Values(
        DamagedRow{"no buttons, hot keys", 2, 0, 2, 0, 0,
                   {"[KBKFileHeader]", "Comment=t", "[BtnInfo]", "02_000HotKey=65", "[Option]", "AcHotKey=66"}},
        DamagedRow{"no hot keys", 0, 2, 0, 2, 0, kTwoButtons},
        // Bytes after the hot keys that no count names are not read.
        DamagedRow{"one hot key, no buttons, bytes after the run", 1, 0, 1, 2, 0,
                   {"[KBKFileHeader]", "Comment=t", "[BtnInfo]", "02_000HotKey=65"}},
        DamagedRow{"later launcher code without a key", 3, 0, 3, 0, 0,
                   {"[KBKFileHeader]", "Comment=t", "[BtnInfo]", "02_000HotKey=65"}},
        // A file cut short: the records it holds are converted.
        DamagedRow{"more buttons counted than present", 0, 5, 0, 2, 0, kTwoButtons},
        DamagedRow{"huge button count", 0, 0x7FFFFFFF, 0, 2, 0, kTwoButtons},
        DamagedRow{"last button record cut short", 0, 3, 0, 3, 1, kTwoButtons},
        // A negative button count with nothing after the hot keys: no buttons.
        DamagedRow{"negative button count, no records", 2, -2, 2, 0, 0,
                   {"[KBKFileHeader]", "Comment=t", "[BtnInfo]", "02_000HotKey=65", "[Option]", "AcHotKey=66"}},
        // Counts that cannot be the file's: the buttons would be read at the
        // wrong places.
        DamagedRow{"negative hot-key count", -3, 2, 0, 2, 0, kRefused},
        DamagedRow{"negative hot-key count with hot keys", -3, 2, 2, 2, 0, kRefused},
        DamagedRow{"negative button count with records", 0, -2, 0, 2, 0, kRefused},
        DamagedRow{"negative button count after hot keys", 1, -1, 1, 2, 0, kRefused},
        DamagedRow{"hot keys past the end", 1000, 2, 1, 2, 0, kRefused},
        DamagedRow{"huge hot-key count", 0x7FFFFFFF, 2, 1, 2, 0, kRefused},
        DamagedRow{"hot-key run one record too long", 3, 0, 2, 0, 0, kRefused},
        DamagedRow{"negative counts far beyond", INT32_MIN, INT32_MIN, 0, 0, 0, kRefused}),
    [](const ::testing::TestParamInfo<DamagedRow> &info) {
      std::string name;
      for (const char *p = info.param.name; *p; ++p) name += isalnum((unsigned char)*p) ? *p : '_';
      return name;
    });

// The launcher's hot key is written after the button section; without any
// button line there is no button section at all, not even its header.
TEST_F(LegacyBinary, ALauncherHotKeyAloneGivesOptionAlone) {
  LegacyBinaryBuilder b;
  b.title = "t";
  b.hotKeys = {LegacyCode(0, 100, 66), LegacyCode(0, 0, 0)};
  EXPECT_EQ(Convert(b.Build()), CrLf({"[KBKFileHeader]", "Comment=t", "[Option]", "AcHotKey=66"}));
}

TEST_F(LegacyBinary, TitlesAreCutAtTheirLimitsAndAtLineBreaks) {
  LegacyBinaryBuilder b;
  b.title = std::string(63, 'c') + "DROP";  // 67 bytes: 63 are used
  LegacyButtonRecord rec;
  rec.title = "one\r\n[Option]\r\nActStyle=1";  // a damaged text cannot add lines
  rec.file1 = "run\nme";
  b.buttons.push_back(rec);
  EXPECT_EQ(Convert(b.Build()), CrLf({"[KBKFileHeader]", "Comment=" + std::string(63, 'c'), "BtnInfoVer=33",
                                      "[BtnInfo]", "00_000Title=one", "00_000File1=run", "00_000Flag=0"}));
}

// A button given twice in a row: its lines once, the second record's
// texts and Flag winning, its empty texts keeping the first's.
TEST_F(LegacyBinary, AButtonGivenTwiceInARowIsConvertedOnce) {
  LegacyBinaryBuilder b;
  b.title = "t";
  LegacyButtonRecord first;
  first.title = "one";
  first.file1 = "a.exe";
  LegacyButtonRecord again;
  again.title = "two";
  again.option1 = 1;
  b.buttons = {first, again};
  EXPECT_EQ(Convert(b.Build()), CrLf({"[KBKFileHeader]", "Comment=t", "BtnInfoVer=33", "[BtnInfo]", "00_000Title=two",
                                      "00_000File1=a.exe", "00_000Flag=2"}));
}

TEST_F(LegacyBinary, AFileLeftAtTheOutputPathIsNotMerged) {
  WriteFileBytes(output, CrLf({"[KBKFileHeader]", "Comment=stale", "OpDataVer=20", "[Other]", "x=1"}));
  LegacyBinaryBuilder b;
  b.title = "new";
  EXPECT_EQ(Convert(b.Build()), CrLf({"[KBKFileHeader]", "Comment=new"}));
}

// A record the file holds but that cannot be read is not the end of the
// records: the conversion fails rather than drop the rest.
TEST_F(LegacyBinary, AFailedRecordReadFailsTheConversion) {
  static int nth;
  static int calls;
  // Reads of the legacy file: the header, the 7 buttons, then the 9 hot keys.
  for (int n : {2, 8, 9, 17}) {
    SCOPED_TRACE(n);
    nth = n;
    calls = 0;
    OsSetFaultHook([](OsFileOp o, const char *path) {
      return o == OS_OP_READ && std::strstr(path, "old.kbk") != nullptr && ++calls == nth ? 1 : 0;
    });
    Convert(RichFile().Build(), 1);
    OsSetFaultHook(nullptr);
    EXPECT_EQ(calls, n);
  }
  LegacyBinaryFile file;
  ASSERT_EQ(LegacyBinaryOpen(&file, legacy.c_str()), 0);
  OsSetFaultHook([](OsFileOp o, const char *) { return o == OS_OP_READ ? 1 : 0; });
  unsigned char record[LEGACY_BUTTON_SIZE];
  EXPECT_EQ(LegacyBinaryReadHotKey(&file, 0, record), 3);
  EXPECT_EQ(LegacyBinaryReadButton(&file, 0, record), 3);
  OsSetFaultHook(nullptr);
  LegacyBinaryClose(&file);
}

// Any step of the output's one save that fails fails the conversion.
TEST_F(LegacyBinary, AnOutputThatCannotBeSavedFails) {
  static OsFileOp failing;
  static int nth;
  static int calls;
  const struct {
    OsFileOp op;
    int nth;
  } rows[] = {{OS_OP_OPEN, 1}, {OS_OP_WRITE, 1}, {OS_OP_FLUSH, 1}, {OS_OP_REPLACE, 1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << "op " << row.op << " call " << row.nth);
    failing = row.op;
    nth = row.nth;
    calls = 0;
    OsSetFaultHook([](OsFileOp o, const char *path) {
      bool ours = std::strstr(path, "KBackup.tmp") != nullptr || std::strstr(path, "~kbk") != nullptr;
      return o == failing && ours && ++calls == nth ? 1 : 0;
    });
    std::remove(output.c_str());
    Convert(RichFile().Build(), 1);
    OsSetFaultHook(nullptr);
    EXPECT_GE(calls, row.nth);
  }
}

}  // namespace

namespace {

// In place, another program puts a file of its own where the legacy file
// was while the conversion writes its output: POSIX lets it, and the
// conversion then leaves that file as it is; Windows refuses it, as the
// conversion holds the legacy file open without sharing.
std::string g_target, g_theirs;
bool g_replaced;
int ReplaceItOnce(OsFileOp op, const char *path) {
  if (op != OS_OP_WRITE || g_replaced || std::strstr(path, "~kbk") == nullptr) return 0;
  g_replaced = true;
  std::string from = g_target + ".theirs";
  WriteFileBytes(from, g_theirs);
  if (std::rename(from.c_str(), g_target.c_str()) != 0) {
    std::remove(from.c_str());
    g_theirs.clear();  // refused
  }
  return 0;
}

TEST_F(LegacyBinary, InPlaceAFileThatReplacedItMeanwhileIsKept) {
  WriteFileBytes(legacy, RichFile().Build());
  g_target = legacy;
  g_theirs = "[KBKFileHeader]\r\nComment=theirs\r\n";
  g_replaced = false;
  OsSetFaultHook(ReplaceItOnce);
  int rc = ConvertBinaryBackup(legacy.c_str(), legacy.c_str());
  OsSetFaultHook(nullptr);
  ASSERT_TRUE(g_replaced);
  if (g_theirs.empty()) {
    EXPECT_EQ(rc, BINARY_CONVERTED);  // Windows: nobody could replace it
  } else {
    EXPECT_EQ(rc, BINARY_NOT_CONVERTED);
    EXPECT_EQ(ReadFileBytes(legacy), g_theirs);
  }
#ifndef _WIN32
  EXPECT_FALSE(g_theirs.empty());
#endif
  EXPECT_EQ(dir.List(), std::vector<std::string>{"old.kbk"});
}

}  // namespace
