// Binary values (count key and Base64 chunk keys) and the Base64 coder.
#include "regfile_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kbktest;
using namespace regfiletest;

namespace {

// Checks the Base64 coder by itself, then the binary values that RegFileSetBinary and
// RegFileGetBinary build on it. Expected chunk texts come from the same encoder, so the vector and
// round-trip tests are what tie those texts to real Base64. The binary tests share a fixture that
// gives each test its own scratch folder and reads through a guarded buffer. Values are set
// through an open record, then compared as list lines, as bytes on disk or as bytes read back over
// a default.
std::string Encode(const std::string &bytes) {
  std::vector<char> text(bytes.size() / 3 * 4 + 8, 'G');
  Base64Encode(bytes.data(), (int)bytes.size(), text.data());
  return text.data();
}

struct Vector {
  const char *bytes;
  const char *text;
};

// RFC 4648, section 10, and bytes that use the top of the alphabet.
const Vector kVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
};

TEST(Base64, StandardVectorsBothWays) {
  for (const Vector &v : kVectors) {
    EXPECT_EQ(Encode(v.bytes), v.text);
    unsigned char out[16];
    int n = Base64DecodeLine(v.text, out);
    // The string is built from the returned count, since the decoder's output is compared as bytes
    // and not as NUL-terminated text.
    EXPECT_EQ(std::string((char *)out, (size_t)n), v.bytes) << v.text;
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += (char)i;
  std::string text = Encode(all);
  // 256 bytes are 85 full groups and one byte left over, so 86 groups of four characters, 344 in
  // all. The buffer below therefore holds 258 bytes, of which 256 are filled.
  EXPECT_EQ(text.size(), 344u);
  std::vector<unsigned char> out(text.size() / 4 * 3);
  ASSERT_EQ(Base64DecodeLine(text.c_str(), out.data()), 256);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 256), all);
}

struct DecodeCase {
  const char *text;
  const char *bytes;  // the bytes placed
  // Also the length used to compare bytes, because the "!!!!" case expects three NULs that a C
  // string would lose.
  int count;
};

// Text that Base64Encode never writes: the decoder must stay inside the
// caller's buffer (three bytes per four characters) and inside the text.
const DecodeCase kDecodeCases[] = {
    {"Zm9v\nZm9v", "foo", 3},  // stops at LF
    {"Zm9vYmFy\n", "foobar", 6},
    {"Zm9", "fo", 2},  // short last group: as if padded
    {"Zm", "f", 1},
    {"Z", "", 0},  // six bits are no byte
    {"Zm9vZ", "foo", 3},
    {"Zm9\nvYmFy", "fo", 2},
    {"====", "", 0},
    {"=m9v", "", 0},
    {"!!!!", "\0\0\0", 3},  // outside the alphabet: counted as 0
    {"", "", 0},
};

TEST(Base64, DecodeStaysWithinTextAndBuffer) {
  for (const DecodeCase &c : kDecodeCases) {
    size_t len = strlen(c.text);
    // The text sits at the end of a block with nothing after its NUL, and the
    // output buffer holds exactly three bytes per four characters.
    std::vector<char> text(c.text, c.text + len + 1);
    // A partial group of k characters yields k - 1 bytes: "Zm9" allows 2, "Z" allows 0, and the
    // nine characters of "Zm9v\nZm9v" allow 6.
    size_t cap = len / 4 * 3 + (len % 4 == 0 ? 0 : len % 4 - 1);
    // The eight extra bytes keep 0xEE unless the decoder writes beyond cap.
    std::vector<unsigned char> out(cap + 8, 0xEE);
    int n = Base64DecodeLine(text.data(), out.data());
    EXPECT_EQ(n, c.count) << c.text;
    EXPECT_EQ(std::string((char *)out.data(), (size_t)n), std::string(c.bytes, (size_t)c.count)) << c.text;
    for (size_t i = cap; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.text << " wrote past " << cap;
  }
}

class BinaryTest : public ::testing::Test {
 protected:
  // Must stay declared before path, whose initializer calls it.
  ScratchDir dir;
  std::string path = dir.File("bin.kbk");
  // 37 is odd, so the bytes repeat only after 256 and a shifted or swapped chunk shows up. A
  // shorter result is a prefix of a longer one, which the chunk boundary test relies on.
  static std::string Bytes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (char)(i * 37 + 11);
    return s;
  }
  // Only size is passed on, so the four extra 'G' bytes reveal an overrun. They are cut off before
  // the caller sees out, and bytes that nobody wrote stay 'G'.
  int Read(RegFile *rf, const char *key, std::string &out, int size, const std::string &dflt = std::string(1, '\0')) {
    out.assign((size_t)size + 4, 'G');
    int n = RegFileGetBinary(rf, key, &out[0], size, dflt.data(), (int)dflt.size());
    EXPECT_EQ(out.substr((size_t)size), "GGGG") << "wrote past the buffer";
    out.resize((size_t)size);
    return n;
  }
};

TEST_F(BinaryTest, HundredBytesLayoutAndReadBack) {
  const std::string value = Bytes(100);
  {
    // The record has its own scope because its close is what puts the value on disk; nothing here
    // flushes it.
    OpenFile f(path, "Option");
    EXPECT_EQ(RegFileSetBinary(f.get(), "GM", value.data(), 100), 0);
    EXPECT_EQ(f->dirty, 1u);
  }
  std::string bytes = ReadFileBytes(path);
  // A full chunk carries 54 bytes, which is 18 groups or 72 characters without padding. The
  // remaining 46 bytes make 15 groups and one byte, hence 64 characters ending in "==".
  const std::string chunk0 = Encode(value.substr(0, 54)), chunk1 = Encode(value.substr(54));
  EXPECT_EQ(chunk0.size(), 72u);
  EXPECT_EQ(chunk1.size(), 64u);
  EXPECT_EQ(chunk1.substr(62), "==");
  EXPECT_EQ(bytes, CrLf({"[Option]", "GM=100", "GM[000000]=" + chunk0, "GM[000001]=" + chunk1}));

  OpenFile f(path, "Option");
  std::string out;
  EXPECT_EQ(Read(f.get(), "GM", out, 100), 100);
  EXPECT_EQ(out, value);
  // The key is found in another case, and the default is longer than the buffer, so it has to be
  // cut to 120 bytes.
  EXPECT_EQ(Read(f.get(), "gm", out, 120, std::string(130, 'd')), 100);
  EXPECT_EQ(out.substr(0, 100), value);
  EXPECT_EQ(out.substr(100), std::string(20, 'd'));  // the default behind the value
  // A smaller buffer fills up: 54 bytes of chunk 0 and 6 of chunk 1.
  EXPECT_EQ(Read(f.get(), "GM", out, 60), 60);
  EXPECT_EQ(out, value.substr(0, 60));
}

TEST_F(BinaryTest, ChunkCountsAtTheBoundary) {
  OpenFile f(path, "S");
  RegFileSetBinary(f.get(), "a", Bytes(54).data(), 54);
  RegFileSetBinary(f.get(), "b", Bytes(55).data(), 55);
  // An empty value stores its count line and no chunk.
  RegFileSetBinary(f.get(), "z", "", 0);
  const std::string c54 = Encode(Bytes(54));
  EXPECT_EQ(c54.find('='), std::string::npos);
  EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{"a=54", "a[000000]=" + c54, "b=55", "b[000000]=" + c54,
                                                          "b[000001]=" + Encode(Bytes(55).substr(54)), "z=0"}));
  EXPECT_EQ(Encode(Bytes(55).substr(54)).size(), 4u);
  std::string out;
  EXPECT_EQ(Read(f.get(), "z", out, 8, "dflt"), 0);
  EXPECT_EQ(out.substr(0, 4), "dflt");
}

TEST_F(BinaryTest, ShorterValueOverALongerOne) {
  OpenFile f(path, "S");
  RegFileSetBinary(f.get(), "K", Bytes(100).data(), 100);
  const std::string ten = "0123456789";
  // Lines are replaced where they stand and take the new spelling. The second chunk of the longer
  // value stays in the list, so the count of 10 is what ends the later read.
  RegFileSetBinary(f.get(), "k", ten.data(), 10);
  EXPECT_EQ(ListTexts(f.get()), (std::vector<std::string>{"k=10", "k[000000]=" + Encode(ten),
                                                          "K[000001]=" + Encode(Bytes(100).substr(54))}));
  std::string out;
  EXPECT_EQ(Read(f.get(), "K", out, 100, std::string(100, 'd')), 10);
  EXPECT_EQ(out, ten + std::string(90, 'd'));
}

TEST_F(BinaryTest, StoredForms) {
  WriteFileBytes(path, CrLf({"[Option]", "neg=-1", "lower=3", "lower[000000]=YWJj", "gap=9", "gap[000000]=YWJj",
                             "gap[000002]=ZGVm", "empty=5", "empty[000000]=", "huge=2147483647",
                             "huge[000000]=YWJj", "huge[000001]=ZGVm"}));
  OpenFile f(path, "option");
  std::string out;
  // A negative count is reported as a syntax error, yet the default is still copied.
  EXPECT_EQ(Read(f.get(), "NEG", out, 8, "dd"), REGFILE_SYNTAX);
  EXPECT_EQ(out.substr(0, 2), "dd");
  EXPECT_EQ(Read(f.get(), "LOWER", out, 8), 3);
  EXPECT_EQ(out.substr(0, 3), "abc");
  // An absent chunk ends the value; what came before it stands.
  EXPECT_EQ(Read(f.get(), "gap", out, 8, "12345678"), 3);
  // Chunk 2 is not used once chunk 1 is missing: three bytes come from chunk 0 and the other five
  // from the default.
  EXPECT_EQ(out, "abc45678");
  EXPECT_EQ(Read(f.get(), "empty", out, 8, "x"), 0);
  EXPECT_EQ(out[0], 'x');
  // The count is only an upper limit; the two chunks present supply six bytes.
  EXPECT_EQ(Read(f.get(), "huge", out, 100), 6);
  EXPECT_EQ(out.substr(0, 6), "abcdef");
  // Absent key with a one-byte NUL default.
  EXPECT_EQ(Read(f.get(), "GM", out, 16), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], 'G');  // nothing beyond the default
}

TEST_F(BinaryTest, Arguments) {
  OpenFile f(path, "S");
  char buf[4] = {'k', 'e', 'e', 'p'};
  const char d[1] = {0};
  EXPECT_EQ(RegFileGetBinary(f.get(), nullptr, buf, 4, d, 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileGetBinary(f.get(), "k", nullptr, 4, d, 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileGetBinary(f.get(), "k", buf, 4, nullptr, 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileGetBinary(f.get(), "k", buf, -1, d, 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileGetBinary(f.get(), "k", buf, 4, d, -1), REGFILE_BADARG);
  // Refused calls leave the buffer alone, without even the default.
  EXPECT_EQ(std::string(buf, 4), "keep");
  // A null record is no bad argument: it reads as an absent key, so two default bytes replace "ke"
  // and "ep" remains.
  EXPECT_EQ(RegFileGetBinary(nullptr, "k", buf, 4, "ab", 2), 0);
  EXPECT_EQ(std::string(buf, 4), "abep");
  EXPECT_EQ(RegFileGetBinary(f.get(), "k", buf, 0, "zz", 2), 0);
  EXPECT_EQ(std::string(buf, 4), "abep");
  EXPECT_EQ(RegFileSetBinary(f.get(), nullptr, d, 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileSetBinary(f.get(), "k", nullptr, 1), REGFILE_BADARG);
  EXPECT_EQ(RegFileSetBinary(f.get(), "k", d, -1), REGFILE_BADARG);
  EXPECT_EQ(RegFileSetBinary(nullptr, "k", d, 1), 0);
  // Neither the refused sets nor the one on a null record may mark this record dirty or add a line
  // to it.
  EXPECT_EQ(f->dirty, 0u);
  EXPECT_EQ(RegFileFirstLine(f.get()), nullptr);
}

}  // namespace
