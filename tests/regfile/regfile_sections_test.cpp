// Several sections from one read of a file, and a section from bytes in
// memory: each record must come out exactly as its own RegFileOpen makes it,
// on files that test the reader's corners.
#include "regfile_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kbktest;
using namespace regfiletest;

namespace {

// Everything a record holds that a caller can see.
struct Seen {
  int status;
  std::string path, section;
  uint32_t dirty;
  std::vector<std::string> lines;
  bool operator==(const Seen &o) const {
    return status == o.status && path == o.path && section == o.section && dirty == o.dirty && lines == o.lines;
  }
};
std::ostream &operator<<(std::ostream &os, const Seen &s) {
  os << "status " << s.status << ", [" << s.section << "] of " << s.path << ", dirty " << s.dirty << ":";
  for (const std::string &l : s.lines) os << " {" << l << "}";
  return os;
}
Seen Look(int status, RegFile *rf) { return Seen{status, rf->path, rf->section, rf->dirty, ListTexts(rf)}; }

const std::string kLong(300, 'L');  // a section name that does not fit

struct SectionsCase {
  const char *name;
  bool exists;  // false: no file at all
  std::string bytes;
  std::vector<std::string> sections;
};

void PrintTo(const SectionsCase &c, std::ostream *os) { *os << c.name; }

std::string BigFile() {
  // Sections taking turns over several of the reader's 64 KB pieces, one
  // line longer than a piece.
  std::string s;
  for (int i = 0; i < 3000; ++i) {
    s += i % 3 == 0 ? "[A]\r\n" : i % 3 == 1 ? "[b]\r\n" : "[Other]\r\n";
    s += "k" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
    if (i == 1500) s += "long=" + std::string(70000, 'x') + "\r\n";
  }
  return s;
}

const SectionsCase kCases[] = {
    {"RepeatedSectionsAndDuplicateKeys", true,
     CrLf({"before=1", "[S]", "a=1", ";note", "[Mid]", "m=1", "a=9", "[s]", "b=2", "a=3", "", "junk", "[End]", "e=1",
           "[S]", "c=4", "[Mid]", "m=2"}),
     {"S", "Mid", "End", "Absent"}},
    {"FoldedNamesAndHeaderTails", true, CrLf({"[ OPTION ]x", "k=1", "[BtnInfo" SJ_SO "]", "t=" SJ_ZO, "[option]", "k=2"}),
     {"btninfo" SJ_SO, "option"}},
    {"CrInsideLinesAndBareLineEnds", true, "[S]\r\na=1\rtail\nb=2\r\r\n[T]\nc=3\rx\r\n[S]x\rjunk\nd=4\r", {"T", "S"}},
    {"HeaderWithoutBracketStopsEveryOpen", true, CrLf({"[A]", "a=1", "[B]", "b=1", "[Broken", "[A]", "a=2"}),
     {"A", "B", "C"}},
    {"BracketInTheValueIsNoHeader", true, CrLf({"[A]", "x=[y", " [B", "[B]", "b=1"}), {"B", "A"}},
    {"LastLineWithoutLineEnd", true, "[A]\r\na=1\r\n[B]\r\nb=1", {"A", "B"}},
    {"EmptyFile", true, "", {"A", "B"}},
    {"MissingFile", false, "", {"A", "B"}},
    {"NameThatDoesNotFitFirst", false, "", {kLong, "A"}},
    {"NameThatDoesNotFitLater", true, CrLf({"[A]", "a=1"}), {"A", kLong}},
    {"LargeFileAcrossPieces", true, BigFile(), {"b", "a", "other"}},
};

class SectionsTest : public ::testing::TestWithParam<SectionsCase> {
 protected:
  ScratchDir dir;
  std::string path = dir.File("backup.kbk");

  void SetUp() override {
    if (GetParam().exists) WriteFileBytes(path, GetParam().bytes);
  }
  // What separate opens give, record by record.
  std::vector<Seen> Separate() {
    std::vector<Seen> out;
    for (const std::string &s : GetParam().sections) {
      OpenFile f(path, s.c_str());
      out.push_back(Look(f.status, f.get()));
    }
    return out;
  }
};

// Counts the opens of the seam.
int g_opens;
void CountOpens(const OsTraceEvent *e) {
  if (e->op == OS_OP_OPEN) ++g_opens;
}

TEST_P(SectionsTest, OneReadGivesWhatSeparateOpensGive) {
  const std::vector<Seen> want = Separate();
  const std::vector<std::string> &names = GetParam().sections;
  std::vector<const char *> sections;
  for (const std::string &s : names) sections.push_back(s.c_str());
  std::vector<RegFile> records(names.size());
  g_opens = 0;
  OsSetTraceHook(CountOpens);
  int rc = RegFileOpenSections(records.data(), path.c_str(), sections.data(), (int)names.size());
  OsSetTraceHook(nullptr);
  EXPECT_LE(g_opens, 1);

  int first = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (first == 0) first = want[i].status;
    // The statuses are the separate opens' own; the record shows it too.
    EXPECT_EQ(Look(want[i].status, &records[i]), want[i]) << "section " << i;
  }
  EXPECT_EQ(rc, first);
  for (RegFile &r : records) RegFileClose(&r);
  EXPECT_EQ(ReadFileBytes(path), GetParam().bytes) << "nothing was written";
}

// A line as a view tells it: its kind, key and value.
std::string Told(const RegFileLineView &v) {
  return std::to_string(v.kind) + "|" + std::string(v.key != nullptr ? v.key : "", v.keyLength) + "|" +
         std::string(v.value != nullptr ? v.value : "", v.valueLength);
}
void Collect(const RegFileLineView *view, void *lines) { ((std::vector<std::string> *)lines)->push_back(Told(*view)); }

// Each section in turn handed on line by line: the views are those of a walk
// of the section loaded on its own, in its order; the other records are
// loaded as ever, the visited one is left empty with its own status.
TEST_P(SectionsTest, AVisitedSectionGivesTheWalksViews) {
  const std::vector<Seen> want = Separate();
  const std::vector<std::string> &names = GetParam().sections;
  std::vector<const char *> sections;
  for (const std::string &s : names) sections.push_back(s.c_str());
  for (size_t v = 0; v < names.size(); ++v) {
    SCOPED_TRACE("visited " + names[v]);
    std::vector<std::string> walk;
    {
      RegFile alone = {};
      RegFileOpen(&alone, path.c_str(), sections[v]);
      for (const RegFileLine *l = RegFileFirstLine(&alone); l != nullptr;) {
        RegFileLineView view;
        l = RegFileViewLine(l, &view);
        walk.push_back(Told(view));
      }
      RegFileClear(&alone);
    }
    std::vector<RegFile> records(names.size());
    std::vector<std::string> visited;
    int rc = RegFileOpenSectionsVisit(records.data(), path.c_str(), sections.data(), (int)names.size(), nullptr,
                                      nullptr, (int)v, Collect, &visited);
    // A read that fails part way keeps nothing; the views handed on before
    // it are the caller's to drop.
    if (want[v].status != REGFILE_NOFILE) {
      EXPECT_EQ(visited, walk);
    }
    int first = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      Seen expected = want[i];
      if (i == v) expected.lines.clear();
      if (first == 0) first = want[i].status;
      EXPECT_EQ(Look(want[i].status, &records[i]), expected) << "section " << i;
    }
    EXPECT_EQ(rc, first);
    for (RegFile &r : records) RegFileClear(&r);
  }
}

TEST_P(SectionsTest, BytesInMemoryGiveWhatTheFileGives) {
  if (!GetParam().exists) GTEST_SKIP() << "no bytes to give";
  const std::vector<Seen> want = Separate();
  const std::string bytes = GetParam().bytes;
  // Read from elsewhere: the path is only named.
  std::string elsewhere = dir.File("not-there.kbk");
  for (size_t i = 0; i < want.size(); ++i) {
    RegFile rf{};
    g_opens = 0;
    OsSetTraceHook(CountOpens);
    int rc = RegFileOpenBytes(&rf, elsewhere.c_str(), GetParam().sections[i].c_str(), bytes.data(), bytes.size());
    OsSetTraceHook(nullptr);
    EXPECT_EQ(g_opens, 0);
    Seen got = Look(rc, &rf);
    Seen expected = want[i];
    if (expected.status == REGFILE_BADARG) expected.path.clear();  // the record keeps no path either way
    else expected.path = elsewhere;
    EXPECT_EQ(got, expected) << "section " << i;
    RegFileClose(&rf);
  }
  EXPECT_FALSE(FileExists(elsewhere));
}

// The bytes handed on are the file's, in order, once each: a digest of them
// is a digest of the file the records were loaded from.
TEST_P(SectionsTest, EveryByteReadIsHandedOnOnce) {
  const std::vector<Seen> want = Separate();
  const std::vector<std::string> &names = GetParam().sections;
  std::vector<const char *> sections;
  for (const std::string &s : names) sections.push_back(s.c_str());
  std::vector<RegFile> records(names.size());
  std::string seen;
  RegFileOpenSectionsSeen(
      records.data(), path.c_str(), sections.data(), (int)names.size(),
      [](const void *data, size_t size, void *context) { ((std::string *)context)->append((const char *)data, size); },
      &seen);
  bool stopped = false;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Look(want[i].status, &records[i]), want[i]) << "section " << i;
    stopped = stopped || want[i].status == REGFILE_SYNTAX;
    RegFileClose(&records[i]);
  }
  if (!GetParam().exists) {
    EXPECT_EQ(seen, "");
  } else if (stopped) {
    EXPECT_EQ(seen, GetParam().bytes.substr(0, seen.size())) << "a beginning of the file";
  } else {
    EXPECT_EQ(seen, GetParam().bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SectionsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SectionsCase> &info) { return std::string(info.param.name); });

TEST(SectionsBytes, ALaterSaveWritesThePath) {
  ScratchDir dir;
  std::string path = dir.File("backup.kbk");
  const std::string bytes = CrLf({"[A]", "a=1", "[B]", "b=1"});
  RegFile rf{};
  ASSERT_EQ(RegFileOpenBytes(&rf, path.c_str(), "B", bytes.data(), bytes.size()), 0);
  EXPECT_EQ(Get(&rf, "b"), "1");
  RegFileSetStr(&rf, "c", "2");
  RegFileClose(&rf);
  // The file was not there: the save makes it from the section alone.
  EXPECT_EQ(ReadFileBytes(path), CrLf({"[B]", "b=1", "c=2"}));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"backup.kbk"});
}

TEST(SectionsArgs, MissingArgumentsAreRefused) {
  RegFile rf{};
  const char *one[] = {"A"};
  EXPECT_EQ(RegFileOpenSections(nullptr, "p", one, 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpenSections(&rf, "p", nullptr, 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpenSections(&rf, "p", one, 0), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpenSections(&rf, nullptr, one, 1), REGFILE_BADARG);
  // A visited section that is not among them, or no one to visit it.
  EXPECT_EQ(RegFileOpenSectionsVisit(&rf, "p", one, 1, nullptr, nullptr, 1, Collect, nullptr), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpenSectionsVisit(&rf, "p", one, 1, nullptr, nullptr, 0, nullptr, nullptr), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpenBytes(&rf, "p", "A", nullptr, 3), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpenBytes(&rf, "p", nullptr, "", 0), REGFILE_BADARG);
  EXPECT_EQ(RegFileOpenBytes(&rf, "p", "A", nullptr, 0), 0);
  EXPECT_EQ(RegFileFirstLine(&rf), nullptr);
}

}  // namespace
