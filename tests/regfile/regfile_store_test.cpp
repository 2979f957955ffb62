// The section store against files: what open loads, what a save writes,
// byte for byte, and the value operations on the loaded list.
#include "regfile_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace kbktest;
using namespace regfiletest;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir.File("backup.kbk");

  void Write(const std::vector<std::string> &lines) { WriteFileBytes(path, CrLf(lines)); }
  std::string Bytes() { return ReadFileBytes(path); }
  // The file must be the only thing in the folder: no temporary file left.
  void ExpectAlone() { EXPECT_EQ(dir.List(), std::vector<std::string>{"backup.kbk"}); }
};

TEST_F(StoreTest, SectionsWrittenInTurnIntoANewFile) {
  {
    OpenFile f(path, "KBKFileHeader");
    EXPECT_EQ(f.status, REGFILE_NOFILE);
    EXPECT_EQ(RegFileSetStr(f.get(), "Title", "t"), 0);
    EXPECT_EQ(RegFileSetInt(f.get(), "BtnInfoVer", 30), 0);
  }
  EXPECT_EQ(Bytes(), CrLf({"[KBKFileHeader]", "Title=t", "BtnInfoVer=30"}));
  ExpectAlone();
  {
    OpenFile f(path, "Option");
    EXPECT_EQ(f.status, 0);
    RegFileSetStr(f.get(), "a", "1");
    RegFileSetStr(f.get(), "b", "2");
  }
  {
    OpenFile f(path, "BtnInfo");
    RegFileSetStr(f.get(), "x", "9");
  }
  EXPECT_EQ(Bytes(), CrLf({"[KBKFileHeader]", "Title=t", "BtnInfoVer=30", "[Option]", "a=1", "b=2", "[BtnInfo]", "x=9"}));

  // A new key goes to the end of its section; an existing one changes in place.
  {
    OpenFile f(path, "Option");
    RegFileSetStr(f.get(), "c", "3");
    RegFileSetStr(f.get(), "a", "one");
  }
  EXPECT_EQ(Bytes(),
            CrLf({"[KBKFileHeader]", "Title=t", "BtnInfoVer=30", "[Option]", "a=one", "b=2", "c=3", "[BtnInfo]", "x=9"}));
  ExpectAlone();
}

TEST_F(StoreTest, KeysMatchIgnoringAsciiCaseAndTakeTheNewSpelling) {
  Write({"[Option]", "Comment=old", "other=1"});
  {
    OpenFile f(path, "OPTION");
    EXPECT_EQ(RegFileSetStr(f.get(), "comment", "new"), 0);
    EXPECT_EQ(Get(f.get(), "COMMENT"), "new");
  }
  EXPECT_EQ(Bytes(), CrLf({"[OPTION]", "comment=new", "other=1"}));
}

TEST_F(StoreTest, LoadedSectionDropsOtherLinesAndKeepsComments) {
  Write({"top line", "", "[Other]", "k=v", "", "junk", "[Option]", ";note", "a=1", "", "junk", "[Last]", "z=1"});
  {
    OpenFile f(path, "Option");
    EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{";note", "a=1"}));
    RegFileSetStr(f.get(), "b", "2");
  }
  EXPECT_EQ(Bytes(), CrLf({"top line", "", "[Other]", "k=v", "", "junk", "[Option]", ";note", "a=1", "b=2", "[Last]", "z=1"}));
}

TEST_F(StoreTest, LinesBeforeTheFirstHeaderAreNeverLoadedAndAlwaysKept) {
  Write({"a=outside", ";c", "[S]", "a=inside"});
  for (const char *section : {"S", "New"}) {
    OpenFile f(path, section);
    EXPECT_EQ(Get(f.get(), "a"), std::string(section) == "S" ? "inside" : "<absent>");
    RegFileSetStr(f.get(), "n", "1");
  }
  EXPECT_EQ(Bytes(), CrLf({"a=outside", ";c", "[S]", "a=inside", "n=1", "[New]", "n=1"}));
}

TEST_F(StoreTest, HeaderIsFoundByFoldedNameAndRewritten) {
  Write({"[ Option ]x", "a=1", "[B]"});
  {
    OpenFile f(path, "option");
    EXPECT_EQ(Get(f.get(), "a"), "1");
    RegFileSetStr(f.get(), "a", "2");
  }
  EXPECT_EQ(Bytes(), CrLf({"[option]", "a=2", "[B]"}));
}

// A header's text ends at its first CR, on open and on save alike: "[Broken\r]"
// is "[Broken".
TEST_F(StoreTest, MalformedHeaderRefusesOpenAndSave) {
  for (const char *broken : {"[Broken", "[Broken\r]"}) {
    SCOPED_TRACE(broken);
    const std::string original = CrLf({"[Option]", "a=1", broken, "b=2"});
    WriteFileBytes(path, original);
    OpenFile f(path, "Option");
    EXPECT_EQ(f.status, REGFILE_SYNTAX);
    EXPECT_EQ(ListTexts(f.get()), std::vector<std::string>{"a=1"});
    RegFileSetStr(f.get(), "a", "changed");
    EXPECT_EQ(RegFileFlush(f.get()), REGFILE_SYNTAX);
    EXPECT_EQ(f->dirty, 1u);
    EXPECT_EQ(Bytes(), original);
    ExpectAlone();
  }
}

TEST_F(StoreTest, EmptiedSectionIsRemovedOrAppendedAsAHeaderAlone) {
  Write({"[A]", "x=1", "[Option]", "a=1", "b=2", "[Z]", "z=1"});
  {
    OpenFile f(path, "Option");
    EXPECT_EQ(RegFileSetStr(f.get(), nullptr, nullptr), 0);
    EXPECT_EQ(RegFileFirstLine(f.get()), nullptr);
  }
  EXPECT_EQ(Bytes(), CrLf({"[A]", "x=1", "[Z]", "z=1"}));
  {
    OpenFile f(path, "Empty");
    RegFileSetStr(f.get(), nullptr, "ignored");
  }
  EXPECT_EQ(Bytes(), CrLf({"[A]", "x=1", "[Z]", "z=1", "[Empty]"}));
}

TEST_F(StoreTest, ClearLeavesDirtySoAFlushRemovesTheSection) {
  Write({"[Option]", "a=1", "[Z]"});
  RegFile rf{};
  RegFileOpen(&rf, path.c_str(), "Option");
  RegFileSetStr(&rf, "a", "2");
  EXPECT_EQ(RegFileClear(&rf), 0);
  EXPECT_EQ(rf.dirty, 1u);
  EXPECT_EQ(RegFileFlush(&rf), 0);
  EXPECT_EQ(rf.dirty, 0u);
  EXPECT_EQ(Bytes(), CrLf({"[Z]"}));
  RegFileClose(&rf);
}

TEST_F(StoreTest, DeletingAnAbsentKeyStillMakesTheRecordDirty) {
  Write({"[option]", "a=1", "", "junk"});
  {
    OpenFile f(path, "Option");
    EXPECT_EQ(RegFileSetStr(f.get(), "missing", nullptr), REGFILE_NOKEY);
    EXPECT_EQ(f->dirty, 1u);
  }
  EXPECT_EQ(Bytes(), CrLf({"[Option]", "a=1"}));
}

TEST_F(StoreTest, DeleteKeyRemovesTheFirstMatchWithoutMarkingDirty) {
  Write({"[S]", "a=1", "b=2"});
  OpenFile f(path, "S");
  EXPECT_EQ(RegFileDeleteKey(f.get(), "A"), 0);
  EXPECT_EQ(f->dirty, 0u);
  EXPECT_EQ(RegFileDeleteKey(f.get(), "a"), REGFILE_NOKEY);
  EXPECT_EQ(RegFileDeleteKey(f.get(), nullptr), REGFILE_BADARG);
  EXPECT_EQ(RegFileDeleteKey(nullptr, "b"), REGFILE_BADARG);
  EXPECT_EQ(ListTexts(f.get()), std::vector<std::string>{"b=2"});
}

TEST_F(StoreTest, ReadOnlyUseNeverWrites) {
  {
    OpenFile f(path, "Option");
    EXPECT_EQ(Get(f.get(), "a", "d"), "d");
  }
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(dir.List().empty());

  Write({"[Option]", "", "a=1"});
  std::string before = Bytes();
  {
    OpenFile f(path, "Option");
    EXPECT_EQ(RegFileFlush(f.get()), 0);  // not dirty: nothing written
  }
  EXPECT_EQ(Bytes(), before);
}

// Lines that a save does not load are copied byte for byte up to their LF;
// only the line end itself becomes CR LF. Reading takes a text up to its
// first CR.
struct LineEndCase {
  const char *name;
  std::string before;
  std::vector<std::string> loaded;  // section "S"
  std::string after;                // once "c=3" is set
};

// The bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

class LineEndTest : public StoreTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEndTest, OtherLinesAreCopiedWholeAndEndInCrLf) {
  const LineEndCase &c = GetParam();
  WriteFileBytes(path, c.before);
  {
    OpenFile f(path, "S");
    EXPECT_EQ(ListTexts(f.get()), c.loaded);
    RegFileSetStr(f.get(), "c", "3");
  }
  EXPECT_EQ(Bytes(), c.after);
  ExpectAlone();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEndTest,
    ::testing::Values(
        // Bare LF, CR LF, a lone CR in a line, a NUL, and a last line
        // without LF.
        LineEndCase{"mixed", Bytes("lead\rin\n[Other]\nk=v\r\nx=1\rtail\nn=a\0b\n[S]\na=1\r\nb=2"), {"a=1", "b=2"},
                    Bytes("lead\rin\r\n[Other]\r\nk=v\r\nx=1\rtail\r\nn=a\0b\r\n[S]\r\na=1\r\nb=2\r\nc=3\r\n")},
        // A NUL in the first eight bytes of a long line ends its text there.
        LineEndCase{"nul_early_in_a_long_line", Bytes("[S]\r\nk=ab\0cdefghijklmnopq\r\na=1\r\n"), {"k=ab", "a=1"},
                    Bytes("[S]\r\nk=ab\r\na=1\r\nc=3\r\n")},
        LineEndCase{"lone_cr_in_a_path", "[Other]\r\nPath=C:\\a\rb\r\n[S]\r\na=1\r\n", {"a=1"},
                    "[Other]\r\nPath=C:\\a\rb\r\n[S]\r\na=1\r\nc=3\r\n"},
        // CR-only line ends: the whole file is one line, whose text (up to
        // its first CR) is the header "[Other]"; all of it is kept.
        LineEndCase{"cr_only", "[Other]\rk=v\r[S]\ra=1\r", {}, "[Other]\rk=v\r[S]\ra=1\r\n[S]\r\nc=3\r\n"},
        LineEndCase{"cr_cr_lf", "[Other]\r\r\nk=v\r\r\n", {}, "[Other]\r\r\nk=v\r\r\n[S]\r\nc=3\r\n"}),
    [](const ::testing::TestParamInfo<LineEndCase> &info) { return std::string(info.param.name); });

// A line replaced by a longer one takes a new node: when it was the last,
// the list's end must move with it, or the next key is lost.
TEST_F(StoreTest, ReplacingTheLastLineKeepsTheListsEnd) {
  for (const std::vector<std::string> &before :
       {std::vector<std::string>{"[S]", "a=1", "z=2"}, std::vector<std::string>{"[S]", "z=2"}}) {
    Write(before);
    {
      OpenFile f(path, "S");
      EXPECT_EQ(RegFileSetStr(f.get(), "z", "a longer value"), 0);
      EXPECT_EQ(RegFileSetStr(f.get(), "n", "3"), 0);
      EXPECT_EQ(Get(f.get(), "n"), "3");
    }
    std::vector<std::string> after(before.begin(), before.end() - 1);
    after.push_back("z=a longer value");
    after.push_back("n=3");
    EXPECT_EQ(Bytes(), CrLf(after));
  }
}

TEST_F(StoreTest, RepeatedSectionIsGatheredAndWrittenOnceAtItsFirstPlace) {
  Write({"[S]", "a=1", "[Mid]", "m=1", "[s]", "b=2", "a=3", "[End]", "e=1", "[S]", "c=4"});
  {
    OpenFile f(path, "S");
    EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{"a=1", "b=2", "a=3", "c=4"}));
    EXPECT_EQ(Get(f.get(), "a"), "1");
    RegFileSetStr(f.get(), "d", "5");
  }
  EXPECT_EQ(Bytes(), CrLf({"[S]", "a=1", "b=2", "a=3", "c=4", "d=5", "[Mid]", "m=1", "[End]", "e=1"}));
}

TEST_F(StoreTest, ShiftJisValuesRoundTripByteForByte) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"Path", "C:\\" SJ_SO "\x83\x74\x83\x67\\" SJ_ZO SJ_BAR "\\" SJ_PO ".exe"},
      {"Title", "  " SJ_BAR "[" SJ_ZO "]" SJ_PO "|" SJ_SO "  "},
      {"Cmd", "a=b==c ="},
      {SJ_SO SJ_BAR "Key", "\t" SJ_ZO "\t"},
  };
  // Other sections hold the same bytes and must come through unchanged.
  const std::string other = "[" SJ_SO SJ_BAR "]\r\n" SJ_ZO "=" SJ_PO "\\[]|\r\n";
  WriteFileBytes(path, other);
  {
    OpenFile f(path, "Option");
    for (auto &kv : values) RegFileSetStr(f.get(), kv.first.c_str(), kv.second.c_str());
  }
  OpenFile f(path, "option");
  for (auto &kv : values) EXPECT_EQ(Get(f.get(), kv.first.c_str()), kv.second) << kv.first;
  std::string bytes = Bytes();
  EXPECT_EQ(bytes.substr(0, other.size()), other);
  std::string expected = other + "[Option]\r\n";
  for (auto &kv : values) expected += kv.first + "=" + kv.second + "\r\n";
  EXPECT_EQ(bytes, expected);
}

// Over-long lines: other sections carry them whole; the loaded section keeps
// them whole and the outputs are cut to the caller's buffers.
TEST_F(StoreTest, LongLinesAreKeptWholeAndCutOnlyInOutputs) {
  const std::string before(3000, 'b');
  const std::string otherLine = "k=" + std::string(5000, 'o');
  const std::string longValue(4000, 'v');
  Write({before, "[Other]", otherLine, "[S]", "long=" + longValue, "short=1"});
  {
    OpenFile f(path, "S");
    EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{"long=" + longValue, "short=1"}));
    EXPECT_EQ(Get(f.get(), "long"), std::string(REGFILE_LINE_MAX - 1, 'v'));
    EXPECT_EQ(Get(f.get(), "short"), "1");

    char key[REGFILE_NAME_MAX], value[REGFILE_LINE_MAX + 8];
    memset(value, 'G', sizeof value);
    int kind = -1;
    const RegFileLine *next = RegFileNextLine(RegFileFirstLine(f.get()), key, value, &kind);
    EXPECT_EQ(kind, LINE_KEY);
    EXPECT_STREQ(key, "long");
    EXPECT_EQ(std::string(value), std::string(REGFILE_LINE_MAX - 1, 'v'));
    EXPECT_EQ(std::string(value + REGFILE_LINE_MAX, 8), std::string(8, 'G'));
    ASSERT_NE(next, nullptr);

    RegFileSetStr(f.get(), "new", std::string(2000, 'n').c_str());
  }
  EXPECT_EQ(Bytes(),
            CrLf({before, "[Other]", otherLine, "[S]", "long=" + longValue, "short=1", "new=" + std::string(2000, 'n')}));
}

// A file of several hundred kilobytes, read in pieces: lines and headers
// fall across the pieces' ends, two lines are longer than a piece, and the
// line ends are mixed. A "[" inside a line, after a lone CR among them,
// begins no section.
TEST_F(StoreTest, LargeFileIsReadWholeAcrossItsPieces) {
  std::string bytes;
  std::vector<std::string> want;
  for (int i = 0; i < 12000; ++i) {
    std::string n = std::to_string(i);
    if (i % 1000 == 0) bytes += i % 2000 == 0 ? "[S]\r\n" : "[Other" + n + "]\n";
    bool inS = (i / 1000) % 2 == 0;
    std::string line = "key" + n + "=" + (i % 5 == 0 ? "[Other]" : "") + SJ_SO + std::string((size_t)(i % 37), 'v') + n;
    if (i == 4321) line = "huge=" + std::string(150000, 'h');
    if (i == 7654) line = "other=" + std::string(140000, 'o');
    bytes += line + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r[S]\n");
    if (inS) want.push_back(line);
  }
  WriteFileBytes(path, bytes);
  OpenFile f(path, "S");
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(ListTexts(f.get()), want);
  EXPECT_EQ(Get(f.get(), "key11999"), "<absent>");
  EXPECT_EQ(Get(f.get(), "KEY10999"), SJ_SO + std::string(10999 % 37, 'v') + "10999");
  EXPECT_EQ(Get(f.get(), "key10000"), std::string("[Other]") + SJ_SO + std::string(10000 % 37, 'v') + "10000");
}

// Where only headers are looked for (the lines of other sections on open,
// the loaded section's on save), a "[" inside a line that goes on past the
// first 64 KB read, at byte 65,536, begins no section.
TEST_F(StoreTest, ABracketAtTheFirstReadsEndIsNoHeader) {
  const std::string head = "[Other]\r\nfirst=1\r\n";
  std::string line = "long=";
  line += std::string(65536 - head.size() - line.size(), 'v') + "[Sec]";
  ASSERT_EQ(head.size() + line.find('['), 65536u);
  WriteFileBytes(path, head + line + "\r\nx=1\r\n");
  {
    OpenFile f(path, "Sec");
    EXPECT_EQ(f.status, 0);
    EXPECT_TRUE(ListTexts(f.get()).empty());
  }
  {
    OpenFile f(path, "Other");
    EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{"first=1", line, "x=1"}));
    RegFileSetStr(f.get(), "first", nullptr);
  }
  EXPECT_EQ(Bytes(), CrLf({"[Other]", line, "x=1"}));
}

#ifndef _WIN32
// A file that another program cuts short while it is read ends the open
// with an error; the reader never waits for bytes that will not come.
std::string g_shrinking;
int g_reads;
int ShrinkAtFirstRead(OsFileOp op, const char *path) {
  if (op != OS_OP_READ || g_shrinking != path) return 0;
  if (++g_reads == 1 && truncate(path, 100) != 0) ADD_FAILURE() << "truncate";
  return g_reads > 50 ? 1 : 0;  // stops a reader that would go round for ever
}

TEST_F(StoreTest, AFileCutShortWhileReadFailsTheOpen) {
  Write({"[S]", "a=" + std::string(200000, 'a'), "b=1"});
  g_shrinking = path;
  g_reads = 0;
  OsSetFaultHook(ShrinkAtFirstRead);
  OpenFile f(path, "S");
  OsSetFaultHook(nullptr);
  EXPECT_EQ(f.status, REGFILE_NOFILE);
  EXPECT_TRUE(ListTexts(f.get()).empty());
  EXPECT_LE(g_reads, 3);
}
#endif

TEST_F(StoreTest, NamesThatDoNotFitAreRefused) {
  RegFile rf{};
  // A path of exactly the field's size has no room for its NUL.
  const std::string longPath = dir.File(std::string(REGFILE_PATH_MAX - dir.path().size() - 1, 'p'));
  ASSERT_EQ(longPath.size(), (size_t)REGFILE_PATH_MAX);
  EXPECT_EQ(RegFileOpen(&rf, longPath.c_str(), "S"), REGFILE_BADARG);
  // The record is left on no file: a later save cannot write anything.
  RegFileSetStr(&rf, "a", "1");
  EXPECT_EQ(RegFileFlush(&rf), REGFILE_BADARG);
  RegFileClear(&rf);
  EXPECT_EQ(RegFileOpen(&rf, path.c_str(), std::string(256, 's').c_str()), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpen(&rf, path.c_str(), std::string(255, 's').c_str()), REGFILE_NOFILE);
  EXPECT_EQ(RegFileOpen(nullptr, path.c_str(), "S"), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpen(&rf, nullptr, "S"), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpen(&rf, path.c_str(), nullptr), REGFILE_BADARG);
  RegFileClose(&rf);
  EXPECT_TRUE(dir.List().empty());
}

TEST(StoreArgs, MissingRecordOrArguments) {
  char buf[8] = "keep";
  RegFile rf{};
  EXPECT_EQ(RegFileGetStr(nullptr, "k", buf, 8, "d"), nullptr);
  EXPECT_EQ(RegFileGetStr(&rf, nullptr, buf, 8, "d"), nullptr);
  EXPECT_EQ(RegFileGetStr(&rf, "k", nullptr, 8, "d"), nullptr);
  EXPECT_EQ(RegFileGetStr(&rf, "k", buf, 8, nullptr), nullptr);
  EXPECT_EQ(RegFileGetStr(&rf, "k", buf, 0, "d"), nullptr);
  EXPECT_EQ(RegFileGetStr(&rf, "k", buf, -1, "d"), nullptr);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(RegFileGetInt(nullptr, "k", 7), 7);
  EXPECT_EQ(RegFileGetInt(&rf, nullptr, -7), -7);
  EXPECT_EQ(RegFileSetStr(nullptr, "k", "v"), REGFILE_BADARG);
  EXPECT_EQ(RegFileSetInt(nullptr, "k", 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileFlush(nullptr), REGFILE_BADARG);
  EXPECT_EQ(RegFileSave(nullptr), REGFILE_BADARG);
  EXPECT_EQ(RegFileClear(nullptr), REGFILE_BADARG);
  RegFileClose(nullptr);
  EXPECT_EQ(RegFileFirstLine(nullptr), nullptr);
  int kind = 99;
  EXPECT_EQ(RegFileNextLine(nullptr, buf, buf, &kind), nullptr);
  EXPECT_EQ(kind, 99);
}

// Values read back through GetStr and GetInt, from one section.
struct ValueCase {
  const char *line;  // the stored line, or null for an absent key
  int size;          // GetStr buffer size
  const char *str;   // GetStr with default "dflt"
  int32_t integer;   // GetInt with default 55
};

const ValueCase kValueCases[] = {
    {nullptr, 64, "dflt", 55},
    {nullptr, 1, "", 55},
    {nullptr, 3, "df", 55},
    {"k=", 64, "", 0},
    {nullptr, 4, "dfl", 55},
    {nullptr, 5, "dflt", 55},
    {"k=abcdef", 4, "abc", 0},
    {"k=abcd", 4, "abc", 0},  // as long as the buffer: one byte goes for the NUL
    {"k=abc", 4, "abc", 0},
    {"k=abcdef", 1, "", 0},
    // A title as long as its 63-byte buffer keeps 62 bytes.
    {"k=" "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", 63,
     "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", 0},
    {"k = 12abc", 64, " 12abc", 12},
    {"k=\t\r\n+34", 64, "\t", 0},  // a CR ends the text: the value is a tab
    {"k=-1", 64, "-1", -1},
    {"k=+7", 64, "+7", 7},
    {"k=--7", 64, "--7", 0},
    {"k=- 7", 64, "- 7", 0},
    {"k=2147483647", 64, "2147483647", 2147483647},
    {"k=2147483648", 64, "2147483648", INT32_MIN},
    {"k=4294967297", 64, "4294967297", 1},
    {"k=-2147483649", 64, "-2147483649", INT32_MAX},
    {"k=0x10", 64, "0x10", 0},
};

class ValueTest : public StoreTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, ReadsBack) {
  const ValueCase &c = GetParam();
  WriteFileBytes(path, std::string("[S]\r\n") + (c.line != nullptr ? c.line : "other=1") + "\r\n");
  OpenFile f(path, "S");
  std::vector<char> buf((size_t)c.size + 4, 'G');
  EXPECT_EQ(RegFileGetStr(f.get(), "K", buf.data(), c.size, "dflt"), buf.data());
  EXPECT_STREQ(buf.data(), c.str);
  EXPECT_EQ(std::string(buf.data() + c.size, 4), "GGGG");
  EXPECT_EQ(RegFileGetInt(f.get(), "k", 55), c.integer);
}

INSTANTIATE_TEST_SUITE_P(Values, ValueTest, ::testing::ValuesIn(kValueCases));

TEST_F(StoreTest, IntegersAreWrittenInSignedDecimal) {
  {
    OpenFile f(path, "S");
    RegFileSetInt(f.get(), "m", -1);
    RegFileSetInt(f.get(), "big", (int32_t)0x80000000u);
    RegFileSetInt(f.get(), "zero", 0);
    EXPECT_EQ((uint32_t)RegFileGetInt(f.get(), "m", 0), 0xFFFFFFFFu);
    EXPECT_EQ((uint32_t)RegFileGetInt(f.get(), "big", 0), 0x80000000u);
  }
  EXPECT_EQ(Bytes(), CrLf({"[S]", "m=-1", "big=-2147483648", "zero=0"}));
}

TEST_F(StoreTest, WalkDescribesEachLine) {
  Write({"[S]", ";a comment=x", "k = v", "n=1"});
  OpenFile f(path, "S");
  RegFileSetStr(f.get(), "n", "2");  // replaced in place
  RegFileSetStr(f.get(), "z", "3");  // appended
  struct Seen {
    int kind;
    std::string key, value;
  };
  std::vector<Seen> seen;
  char key[REGFILE_NAME_MAX], value[REGFILE_LINE_MAX];
  for (const RegFileLine *l = RegFileFirstLine(f.get()); l != nullptr;) {
    int kind = -1;
    RegFileLineView view;
    EXPECT_EQ(RegFileViewLine(l, &view), l->next);
    l = RegFileNextLine(l, key, value, &kind);
    seen.push_back({kind, key, value});
    // The view without copies describes the line as the copies do.
    EXPECT_EQ(view.kind, kind);
    EXPECT_EQ(std::string(view.key != nullptr ? view.key : "", view.keyLength), key);
    EXPECT_EQ(std::string(view.value != nullptr ? view.value : "", view.valueLength), value);
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, LINE_COMMENT);
  EXPECT_EQ(seen[0].key, "");
  EXPECT_EQ(seen[0].value, ";a comment=x");
  EXPECT_EQ(seen[1].kind, LINE_KEY);
  EXPECT_EQ(seen[1].key, "k");
  EXPECT_EQ(seen[1].value, " v");
  EXPECT_EQ(seen[2].value, "2");
  EXPECT_EQ(seen[3].key, "z");
}

}  // namespace

// Every path the store takes can be saved, also when its folder leaves
// little room for the temporary file beside it: 255 bytes in a 249-byte
// folder, and the longest the record holds.
TEST(StoreLongPaths, PathsUpToTheLimitAreSaved) {
  ScratchDir dir;
  const char sep = dir.path().find('\\') != std::string::npos ? '\\' : '/';
  const struct {
    size_t folder, path;
  } rows[] = {{249, 255}, {REGFILE_PATH_MAX - 7, REGFILE_PATH_MAX - 1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    const std::string folder = MakeLongFolder(dir.path() + sep + std::to_string(row.path), row.folder);
    const std::string path = folder + sep + std::string(row.path - row.folder - 1, 'f');
    ASSERT_EQ(path.size(), row.path);
    {
      OpenFile f(path, "A");
      EXPECT_EQ(f.status, REGFILE_NOFILE);
      EXPECT_EQ(RegFileSetStr(f.get(), "k", "1"), 0);
      EXPECT_EQ(RegFileFlush(f.get()), 0);  // creates the file
    }
    {
      OpenFile f(path, "B");
      EXPECT_EQ(f.status, 0);
      EXPECT_EQ(RegFileSetStr(f.get(), "k", "2"), 0);
      EXPECT_EQ(RegFileFlush(f.get()), 0);  // replaces it
    }
    EXPECT_EQ(ReadFileBytes(path), CrLf({"[A]", "k=1", "[B]", "k=2"}));
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{path.substr(folder.size() + 1)});
  }
}

// A file written as it is made: a draft's sections, then sections line by
// line, must give the bytes the same lines give through a draft, whatever
// the lengths (the copies go eight bytes at a time, then the tail) and
// across the 64 KB blocks it is written in; a section given no line is not
// there at all.
TEST_F(StoreTest, AWriterGivesTheBytesADraftWould) {
  RegFileDraft *draft = RegFileDraftNew();
  ASSERT_NE(draft, nullptr);
  RegFile rf{};
  ASSERT_EQ(RegFileDraftOpen(draft, &rf, "Head"), 0);
  ASSERT_EQ(RegFileSetStr(&rf, "Comment", SJ_SO SJ_ZO SJ_BAR SJ_PO), 0);
  ASSERT_EQ(RegFileDraftClose(draft, &rf), 0);

  std::vector<std::string> expected = {"[Head]", "Comment=" SJ_SO SJ_ZO SJ_BAR SJ_PO, "[Big]"};
  OsAtomicFile *file = OsAtomicBegin(path.c_str(), OS_DURABLE);
  ASSERT_NE(file, nullptr);
  RegFileWriter *w = RegFileWriterNew(file);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(RegFileWriterDraft(w, draft), 0);
  EXPECT_EQ(RegFileWriterSection(w, "Empty"), 0);  // no line: no header
  EXPECT_EQ(RegFileWriterSection(w, "Big"), 0);
  // Keys and values of every length from 0 to 17, some 140 KB in all.
  for (int n = 0; n < 6000; ++n) {
    std::string key = "k" + std::to_string(n) + std::string((size_t)(n % 9), 'K');
    std::string value = std::string((size_t)(n % 18), (char)('a' + n % 26)) + (n % 5 == 0 ? SJ_SO : "");
    EXPECT_EQ(RegFileWriterKey(w, key.data(), key.size(), value.data(), value.size()), 0);
    expected.push_back(key + "=" + value);
  }
  EXPECT_EQ(RegFileWriterSection(w, "Tail"), 0);
  EXPECT_EQ(RegFileWriterInt(w, "neg", 3, -2147483647 - 1), 0);
  EXPECT_EQ(RegFileWriterInt(w, "zero", 4, 0), 0);
  expected.insert(expected.end(), {"[Tail]", "neg=-2147483648", "zero=0"});
  EXPECT_EQ(RegFileWriterFinish(w), 0);
  RegFileWriterFree(w);
  RegFileDraftFree(draft);
  EXPECT_EQ(OsAtomicCommit(file), OS_REPLACED);
  EXPECT_EQ(Bytes(), CrLf(expected));
  ExpectAlone();
}

// A write that fails, at the first full block or at the end, fails that call
// and every later one; a line before any section is refused.
TEST_F(StoreTest, AWritersFailedWriteStaysFailed) {
  for (int lines : {1, 5000}) {
    SCOPED_TRACE(lines);
    OsAtomicFile *file = OsAtomicBegin(path.c_str(), OS_DURABLE);
    ASSERT_NE(file, nullptr);
    RegFileWriter *w = RegFileWriterNew(file);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(RegFileWriterKey(w, "k", 1, "v", 1), -1);
    OsSetFaultHook([](OsFileOp op, const char *) { return op == OS_OP_WRITE ? 1 : 0; });
    EXPECT_EQ(RegFileWriterSection(w, "S"), 0);
    int failedAt = -1;
    std::string value(20, 'v');
    for (int n = 0; n < lines && failedAt < 0; ++n)
      if (RegFileWriterKey(w, "key", 3, value.data(), value.size()) != 0) failedAt = n;
    // A line is held until its block is full; a full block is written at once.
    // "[S]" and 2,520 lines of 26 bytes fill it.
    EXPECT_EQ(failedAt, lines == 1 ? -1 : (64 * 1024 - 5) / 26);
    EXPECT_EQ(RegFileWriterFinish(w), -1);
    OsSetFaultHook(nullptr);
    EXPECT_EQ(RegFileWriterKey(w, "k", 1, "v", 1), -1);
    EXPECT_EQ(RegFileWriterSection(w, "T"), -1);
    RegFileWriterFree(w);
    OsAtomicAbort(file);
    EXPECT_EQ(dir.List(), std::vector<std::string>{});
  }
}
