/* Between the legacy converters; not for the layers above. The key names of
 * the "BtnInfo" section and the output record that remembers whether
 * everything written reached its file. */
#pragma once
#include "layout/layout.h"
#include "legacy/legacy.h"
#include "regfile/regfile.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum {
  LEGACY_KEY_MAX = 48,   /* "65535_65535GroupHotKey" and its NUL fit (22 bytes) */
  LEGACY_TEXT_MAX = 320  /* a text value with its NUL */
};

/* The "BtnInfo" key of a group's field, "%02d<suffix>", and of an item's,
 * "%02d_%03d<suffix>" whatever the item number (layout/layout.h's numbers
 * and suffixes), into out (LEGACY_KEY_MAX bytes). */
void LegacyGroupKey(char *out, int group, int field);
void LegacyItemKey(char *out, int group, int item, int field);
/* The "BtnInfo" keys of one item: its numbers formatted once, as
 * LegacyItemKey makes them, and each field's suffix put after them. */
struct LegacyItemKeys {
  char key[LEGACY_KEY_MAX];
  char *numbersEnd;
  LegacyItemKeys(int group, int item) : numbersEnd(PutKeyItem(key, group, item)) {}
  const char *With(int field) {
    strcpy(numbersEnd, ItemFieldSuffix(field));
    return key;
  }
};
/* A legacy keyed name: `prefix`, then "%02d" of `first` and, when `second` is
 * not negative, "%02d" of `second` (both numbers not negative). */
void LegacyNumberedKey(char *out, size_t cap, const char *prefix, int first, int second);

/* The output of a conversion, one section at a time. Every store status is
 * looked at: once a set, a save or an open fails, `failed` stays set and the
 * conversion must not let its output replace anything. Its guard closes the
 * record on the early ways out; the normal end is LegacyOutputFinish. */
struct LegacyOutput {
  RegFile file{};
  int failed = 0;
  RegFileGuard closer{&file};
};
/* Loads `section` of `path` (a file not there yet gives an empty section).
 * OS_SCRATCH: `path` is a temporary file of the conversion's own, saved at
 * every switch without pushing it to disk (RegFileOpenScratch); the
 * conversion puts it in place durably itself. */
void LegacyOutputOpen(LegacyOutput *out, const char *path, const char *section, OsDurability durability);
/* Saves the loaded section, drops it and loads `section` of the same file,
 * with the same durability. */
void LegacyOutputSwitch(LegacyOutput *out, const char *section);
void LegacyOutputSetStr(LegacyOutput *out, const char *key, const char *value);
void LegacyOutputSetInt(LegacyOutput *out, const char *key, int32_t value);
/* Saves and drops the section: 0 when all that was written reached the
 * file, -1 otherwise. */
int LegacyOutputFinish(LegacyOutput *out);
