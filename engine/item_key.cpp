// Reading the button section's key names back (the names themselves are
// layout/layout.h's).
#include "engine.h"
#include "layout/layout.h"
#include "text/text.h"

#include <string.h>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at *p (possibly empty), moving past it. Numbers too
// long for 32 bits wrap, as the layout leaves them open.
int ReadDigits(const char **p) {
  uint32_t value = 0;
  while (IsDigit(**p)) {
    value = value * 10u + (uint32_t)(**p - '0');
    ++*p;
  }
  return (int)value;
}

}  // namespace

int ParseItemKey(const char *key, int *field, int *group, int *item) {
  if (key == nullptr) return 0;
  const char *p = key;
  int g = ReadDigits(&p);
  if (*p == '\0') return 0;  // empty, or digits only
  int i = GROUP_ITEM;
  if (*p == '_') {
    ++p;
    i = ReadDigits(&p);
    if (*p == '\0') return 0;  // "03_" or "03_012": no suffix
  }
  // Only suffixes of the right length are compared (a restore parses
  // every key of the button section).
  size_t rest = strlen(p);
  char first = FoldAscii(*p);
  for (const LayoutField &row : kLayoutFields) {
    if (row.suffix == nullptr || row.suffixLength != rest) continue;  // LogID has no key
    if (FoldAscii(row.suffix[0]) == first && EqualFolded(p, row.suffix, rest)) {
      if (field != nullptr) *field = row.code;
      if (group != nullptr) *group = g;
      if (item != nullptr) *item = i;
      return 1;
    }
  }
  return 0;
}
