// The current backup file layout: the button section's key names.
#include "engine.h"
#include "regfile/decimal.h"

#include <string.h>

namespace {

struct SuffixRow {
  int field;
  const char *suffix;
  size_t length;
};

#define KBK_SUFFIX(field, text) {field, text, sizeof text - 1}
// The fourteen key suffixes; LogID has none (it never goes into a file).
const SuffixRow kSuffixes[] = {
    KBK_SUFFIX(FIELD_TITLE, "Title"),         KBK_SUFFIX(FIELD_ICON, "Icon"),
    KBK_SUFFIX(FIELD_FILE1, "File1"),         KBK_SUFFIX(FIELD_PATH1, "Path1"),
    KBK_SUFFIX(FIELD_PARAM1, "Param1"),       KBK_SUFFIX(FIELD_FILE2, "File2"),
    KBK_SUFFIX(FIELD_PATH2, "Path2"),         KBK_SUFFIX(FIELD_PARAM2, "Param2"),
    KBK_SUFFIX(FIELD_ICON_INDEX, "IconIndex"), KBK_SUFFIX(FIELD_HOT_KEY, "HotKey"),
    KBK_SUFFIX(FIELD_FLAG, "Flag"),           KBK_SUFFIX(FIELD_GROUP_FLAG, "GroupFlag"),
    KBK_SUFFIX(FIELD_GROUP_HOT_KEY, "GroupHotKey"), KBK_SUFFIX(FIELD_GROUP_TITLE, "GroupTitle"),
};
#undef KBK_SUFFIX

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Equal but for the letter case of ASCII letters.
bool SameFolded(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  return *a == *b;
}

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

const char *ItemFieldSuffix(int field) {
  // By code, from the table above: the writer asks once for every key.
  enum { kCodes = FIELD_GROUP_TITLE + 1 };
  static const struct ByCode {
    const char *suffix[kCodes] = {};
    ByCode() {
      for (const SuffixRow &row : kSuffixes) suffix[row.field] = row.suffix;
    }
  } byCode;
  return field >= 0 && field < kCodes ? byCode.suffix[field] : nullptr;
}

size_t FormatItemPrefix(char *out, int group, int item) {
  // "%02u" or "%02u_%03u", written by hand: the writer formats one key per
  // field of every button, and snprintf was a sixth of a large backup.
  unsigned g = (unsigned)group & 0xFFFFu, i = (unsigned)item & 0xFFFFu;
  char *p = PutDecimal(out, g, 2);
  if (i != GROUP_ITEM) {
    *p++ = '_';
    p = PutDecimal(p, i, 3);
  }
  *p = '\0';
  return (size_t)(p - out);
}

void FormatItemKey(char *out, int group, int item, int field) {
  // The longest key, "65535_65534GroupHotKey", fits the 32 bytes.
  const char *suffix = ItemFieldSuffix(field);
  strcpy(out + FormatItemPrefix(out, group, item), suffix != nullptr ? suffix : "");
}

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
  for (const SuffixRow &row : kSuffixes) {
    if (row.length == rest && FoldAscii(row.suffix[0]) == first && SameFolded(p, row.suffix)) {
      if (field != nullptr) *field = row.field;
      if (group != nullptr) *group = g;
      if (item != nullptr) *item = i;
      return 1;
    }
  }
  return 0;
}
