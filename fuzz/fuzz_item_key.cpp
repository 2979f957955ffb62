// ParseItemKey on arbitrary key names, against the key grammar: digits,
// optionally "_" and digits, then one of the fourteen suffixes in any ASCII
// letter case. A recognised key formatted again parses to the same entry.
#include "engine/engine.h"
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const struct {
  const char *suffix;
  int field;
} kSuffixes[] = {
    {"Title", 1},  {"Icon", 2},   {"File1", 3},       {"Path1", 4},        {"Param1", 5},
    {"File2", 6},  {"Path2", 7},  {"Param2", 8},      {"IconIndex", 9},    {"HotKey", 10},
    {"Flag", 11},  {"GroupFlag", 20}, {"GroupHotKey", 21}, {"GroupTitle", 22},
};

bool SameFolded(const std::string &a, const char *b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The grammar. `exact` is false when a number has more digits than a 32-bit
// int holds (the value is then the implementation's choice).
int Reference(const std::string &key, int *field, long long *group, long long *item, bool *exact) {
  size_t p = 0, start;
  *exact = true;
  *group = 0;
  for (start = p; p < key.size() && key[p] >= '0' && key[p] <= '9'; ++p) *group = (*group * 10 + (key[p] - '0')) % 100000000000LL;
  if (p - start > 9) *exact = false;
  if (p == key.size()) return 0;
  *item = 0xFFFF;
  if (key[p] == '_') {
    ++p;
    *item = 0;
    for (start = p; p < key.size() && key[p] >= '0' && key[p] <= '9'; ++p) *item = (*item * 10 + (key[p] - '0')) % 100000000000LL;
    if (p - start > 9) *exact = false;
    if (p == key.size()) return 0;
  }
  std::string suffix = key.substr(p);
  for (const auto &s : kSuffixes) {
    if (SameFolded(suffix, s.suffix)) {
      *field = s.field;
      return 1;
    }
  }
  return 0;
}

void Fail(const char *what, const std::string &key) {
  fprintf(stderr, "fuzz_item_key: %s: [%s]\n", what, key.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string key((const char *)data, size);
  key = key.substr(0, key.find('\0'));
  char *in = (char *)malloc(key.size() + 1);
  memcpy(in, key.c_str(), key.size() + 1);
  int field = -1, group = -1, item = -1;
  int rc = ParseItemKey(in, &field, &group, &item);
  free(in);

  int wantField = -1;
  long long wantGroup = 0, wantItem = 0;
  bool exact = true;
  int want = Reference(key, &wantField, &wantGroup, &wantItem, &exact);
  if (rc != want) Fail(("result " + std::to_string(rc)).c_str(), key);
  if (rc != 1) return 0;
  if (field != wantField) Fail("field", key);
  if (exact && (group != (int)wantGroup || item != (int)wantItem)) Fail("numbers", key);

  // Formatting the entry again gives a key that parses to it (the format
  // keeps the numbers' low 16 bits).
  char again[64];
  FormatItemKey(again, group, item, field);
  int f2 = -1, g2 = -1, i2 = -1;
  if (ParseItemKey(again, &f2, &g2, &i2) != 1 || f2 != field || g2 != (group & 0xFFFF) ||
      i2 != (item & 0xFFFF))
    Fail(("round trip via " + std::string(again)).c_str(), key);
  return 0;
}
