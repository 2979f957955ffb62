// How a line's text is classified and cut into section, key and value.
#include "regfile_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace regfiletest;

namespace {

struct ParseCase {
  const char *text;
  int kind;
  const char *section;  // what the section buffer holds afterwards
  const char *key;
  const char *value;
};

const ParseCase kParseCases[] = {
    {"key = value", LINE_KEY, "keep", "key", " value"},
    {"a=b=c", LINE_KEY, "keep", "a", "b=c"},
    {"=x", LINE_KEY, "keep", "", "x"},
    {"k \t=v \t", LINE_KEY, "keep", "k", "v \t"},
    {"  k=v", LINE_KEY, "keep", "  k", "v"},
    {"k=", LINE_KEY, "keep", "k", ""},
    {" ;c", LINE_OTHER, "keep", "", ""},
    {" ;c=1", LINE_KEY, "keep", " ;c", "1"},
    {" [x]=1", LINE_KEY, "keep", " [x]", "1"},
    {";note=1", LINE_COMMENT, "keep", "", ""},
    {";", LINE_COMMENT, "keep", "", ""},
    {"[ Option ]x", LINE_SECTION, "Option", "", ""},
    {"[\t a b \t]", LINE_SECTION, "a b", "", ""},
    {"[]", LINE_SECTION, "", "", ""},
    {"[a]b]=c", LINE_SECTION, "a", "", ""},
    {"[Option", REGFILE_SYNTAX, "keep", "", ""},
    {"[a=1", REGFILE_SYNTAX, "keep", "", ""},
    {"", LINE_OTHER, "keep", "", ""},
    {" \t ", LINE_OTHER, "keep", "", ""},
    {"junk", LINE_OTHER, "keep", "", ""},
    // Trail bytes that are ASCII delimiters pass through as bytes.
    {SJ_BAR SJ_SO "=" SJ_ZO SJ_PO, LINE_KEY, "keep", SJ_BAR SJ_SO, SJ_ZO SJ_PO},
    {"[" SJ_BAR SJ_SO "]", LINE_SECTION, SJ_BAR SJ_SO, "", ""},
    // A name may not hold the byte "]", not even as a trail byte: it ends there.
    {"[" SJ_ZO "]", LINE_SECTION, "\x83", "", ""},
};

class ParseLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLineTest, ClassifiesAndCuts) {
  const ParseCase &c = GetParam();
  char section[REGFILE_NAME_MAX] = "keep";
  char key[REGFILE_NAME_MAX] = "stale";
  char value[REGFILE_LINE_MAX] = "stale";
  EXPECT_EQ(RegFileParseLine(c.text, section, key, value), c.kind);
  EXPECT_STREQ(section, c.section);
  EXPECT_STREQ(key, c.key);
  EXPECT_STREQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseLineTest, ::testing::ValuesIn(kParseCases));

TEST(ParseLine, MissingArgument) {
  char s[REGFILE_NAME_MAX], k[REGFILE_NAME_MAX], v[REGFILE_LINE_MAX];
  EXPECT_EQ(RegFileParseLine(nullptr, s, k, v), REGFILE_BADARG);
  EXPECT_EQ(RegFileParseLine("a=1", nullptr, k, v), REGFILE_BADARG);
  EXPECT_EQ(RegFileParseLine("a=1", s, nullptr, v), REGFILE_BADARG);
  EXPECT_EQ(RegFileParseLine("a=1", s, k, nullptr), REGFILE_BADARG);
}

// The grammar for whoever reads lines itself gives what the parser gives,
// as spans taken whole.
TEST_P(ParseLineTest, DescribedAsTheParserReadsIt) {
  const ParseCase &c = GetParam();
  RegFileLineView view;
  EXPECT_EQ(RegFileDescribeLine(c.text, strlen(c.text), &view), c.kind);
  EXPECT_EQ(view.kind, c.kind);
  std::string name = view.key != nullptr ? std::string(view.key, view.keyLength) : "";
  std::string value = view.value != nullptr ? std::string(view.value, view.valueLength) : "";
  EXPECT_EQ(name, c.kind == LINE_SECTION ? c.section : c.key);
  EXPECT_EQ(value, c.value);
}

TEST(DescribeLine, TakesLongNamesAndValuesWhole) {
  std::string text = std::string(400, 'k') + " =" + std::string(3000, 'v');
  RegFileLineView view;
  ASSERT_EQ(RegFileDescribeLine(text.data(), text.size(), &view), LINE_KEY);
  EXPECT_EQ(std::string(view.key, view.keyLength), std::string(400, 'k'));
  EXPECT_EQ(std::string(view.value, view.valueLength), std::string(3000, 'v'));
  EXPECT_EQ(RegFileSameName("BtnInfo", 7, "bTNiNFO", 7), 1);
  EXPECT_EQ(RegFileSameName("BtnInfo", 7, "BtnInfo ", 8), 0);
  EXPECT_EQ(RegFileSameName(SJ_SO, 2, "\x83\x7c", 2), 0);  // trail bytes are not letters to fold
}

// A key is writable exactly when its line reads back with it.
TEST(KeyWritable, ExactlyTheKeysThatReadBack) {
  struct Row {
    std::string key;
    int writable;
  } rows[] = {
      {"ActStyle", 1}, {" lead", 1}, {SJ_BAR SJ_SO, 1}, {std::string(REGFILE_NAME_MAX - 1, 'k'), 1},
      {"", 0}, {";c", 0}, {"[x", 0}, {"k ", 0}, {"k\t", 0}, {"a=b", 0}, {"a\rb", 0}, {"a\nb", 0},
      {std::string("a\0b", 3), 0}, {std::string(REGFILE_NAME_MAX, 'k'), 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.key.substr(0, 20));
    EXPECT_EQ(RegFileKeyWritable(row.key.data(), row.key.size()), row.writable);
    // Cut by the store's readers, no longer one line, or naming nothing.
    if (row.key.empty() || row.key.size() >= REGFILE_NAME_MAX ||
        row.key.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      continue;
    std::string line = row.key + "=v";
    RegFileLineView view;
    bool readsBack = RegFileDescribeLine(line.data(), line.size(), &view) == LINE_KEY &&
                     std::string(view.key, view.keyLength) == row.key;
    EXPECT_EQ(readsBack, row.writable == 1);
  }
}

// Texts longer than the buffers are classified whole and cut to fit: the
// guard bytes behind each buffer stay untouched.
TEST(ParseLine, LongTextsAreCutToTheBuffers) {
  struct Guarded {
    char section[REGFILE_NAME_MAX];
    char g1[16];
    char key[REGFILE_NAME_MAX];
    char g2[16];
    char value[REGFILE_LINE_MAX];
    char g3[16];
  } b;
  memset(&b, 'G', sizeof b);
  std::string longKey(400, 'k');
  std::string longValue(3000, 'v');
  EXPECT_EQ(RegFileParseLine((longKey + "=" + longValue).c_str(), b.section, b.key, b.value), LINE_KEY);
  EXPECT_EQ(std::string(b.key), std::string(REGFILE_NAME_MAX - 1, 'k'));
  EXPECT_EQ(std::string(b.value), std::string(REGFILE_LINE_MAX - 1, 'v'));

  // A "]" far beyond 1023 bytes still closes the header.
  std::string header = "[" + std::string(2000, 's') + "]";
  EXPECT_EQ(RegFileParseLine(header.c_str(), b.section, b.key, b.value), LINE_SECTION);
  EXPECT_EQ(std::string(b.section), std::string(REGFILE_NAME_MAX - 1, 's'));
  for (char c : std::string(b.g1, 16) + std::string(b.g2, 16) + std::string(b.g3, 16)) ASSERT_EQ(c, 'G');
}

}  // namespace
