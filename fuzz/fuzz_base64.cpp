// Base64DecodeLine on arbitrary text with an output buffer of exactly three
// bytes per four characters, Base64Encode round trips, and RegFileGetBinary
// over a section built from the input (counts, missing and damaged chunks).
#include "fuzz_support.h"
#include "regfile/regfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

void Fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_base64: %s: %s\n", what, detail.c_str());
  abort();
}

void Decode(const std::string &all) {
  // What the decoder may look at: the text up to its NUL, in a block of
  // exactly that size; it stops at a LF.
  std::string text = all.substr(0, all.find('\0'));
  size_t chars = text.find('\n');
  if (chars == std::string::npos) chars = text.size();
  char *in = (char *)malloc(text.size() + 1);
  memcpy(in, text.c_str(), text.size() + 1);
  size_t cap = 3 * ((chars + 3) / 4);
  unsigned char *out = (unsigned char *)malloc(cap);  // 0 bytes: any write is caught
  int n = Base64DecodeLine(in, out);
  if (n < 0 || (size_t)n > cap) Fail("decoded count", std::to_string(n));
  free(out);
  free(in);
}

void RoundTrip(const uint8_t *data, size_t size) {
  size_t len = 4 * ((size + 2) / 3);
  char *text = (char *)malloc(len + 1);
  Base64Encode(data, (int)size, text);
  if (strlen(text) != len) Fail("encoded length", std::to_string(strlen(text)));
  unsigned char *back = (unsigned char *)malloc(len / 4 * 3 + 1);
  int n = Base64DecodeLine(text, back);
  if (n != (int)size || memcmp(back, data, size) != 0) Fail("round trip", text);
  free(back);
  free(text);
}

void GetBinary(const uint8_t *data, size_t size) {
  // The input is the body of an "Option" section holding "GM".
  std::string body = "[Option]\r\n" + std::string((const char *)data, size);
  std::string path = kbkfuzz::WriteInput("bin.kbk", (const uint8_t *)body.data(), body.size());
  RegFile file;
  memset(&file, 0, sizeof file);
  RegFileOpen(&file, path.c_str(), "Option");
  static const int kSizes[] = {0, 1, 59, 60, 320};
  for (int size : kSizes) {
    unsigned char *buf = (unsigned char *)malloc(size == 0 ? 1 : size);
    const unsigned char zero = 0;
    int got = RegFileGetBinary(&file, "GM", buf, size, &zero, 1);
    if (got > size || (got < 0 && got != REGFILE_SYNTAX)) Fail("binary count", std::to_string(got));
    free(buf);
  }
  RegFileClear(&file);
  kbkfuzz::ClearFolder();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string all((const char *)data, size);
  Decode(all);
  RoundTrip(data, size);
  GetBinary(data, size);
  return 0;
}
