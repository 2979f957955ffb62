// SplitIconRef on arbitrary icon references (legacy button records hold up
// to 265 bytes; the keyed layout up to 319), checked against its rule: the
// text is cut at the first "::" that begins within the first 30000
// characters, and the result is the number after it as atoi reads it,
// modulo 2^32.
#include "fuzz_support.h"
#include "legacy/legacy.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

uint32_t AtoiModulo(const char *p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + (uint32_t)(*p++ - '0');
  return negative ? 0u - v : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  text = text.substr(0, text.find('\0'));
  char *buf = (char *)malloc(text.size() + 1);
  memcpy(buf, text.c_str(), text.size() + 1);
  uint32_t index = SplitIconRef(buf);

  size_t cut = text.find("::");
  bool split = cut != std::string::npos && cut < 30000;
  std::string wantText = split ? text.substr(0, cut) : text;
  uint32_t wantIndex = split ? AtoiModulo(text.c_str() + cut + 2) : 0;
  if (wantText != buf || index != wantIndex) {
    fprintf(stderr, "fuzz_split_icon_ref: [%s] gave [%s] %u, wanted [%s] %u\n", text.c_str(), buf,
            index, wantText.c_str(), wantIndex);
    abort();
  }
  free(buf);
  return 0;
}
