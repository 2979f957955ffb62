/* Between the legacy converters; not for the layers above. The key names of
 * the "BtnInfo" section, the decimal reader of legacy numbers, and the output
 * record that remembers whether everything written reached its file. */
#pragma once
#include "legacy/legacy.h"
#include "regfile/regfile.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum {
  LEGACY_KEY_MAX = 48,   /* "65535_65535GroupHotKey" and its NUL fit */
  LEGACY_TEXT_MAX = 320  /* a text value with its NUL */
};

/* "%02d<suffix>" and "%02d_%03d<suffix>" with the numbers' low 16 bits as
 * unsigned decimals (wider numbers keep all their digits). */
void LegacyGroupKey(char *out, size_t cap, int group, const char *suffix);
void LegacyItemKey(char *out, size_t cap, int group, int item, const char *suffix);
/* The "BtnInfo" keys of one item: its numbers formatted once, as
 * LegacyItemKey makes them, and each suffix put after them. */
struct LegacyItemKeys {
  char key[LEGACY_KEY_MAX];
  size_t numbers;
  LegacyItemKeys(int group, int item) {
    LegacyItemKey(key, sizeof key, group, item, "");
    numbers = strlen(key);
  }
  /* The key with `suffix`, cut to fit as LegacyItemKey cuts it. */
  const char *With(const char *suffix) {
    size_t n = strlen(suffix);
    if (n > sizeof key - 1 - numbers) n = sizeof key - 1 - numbers;
    memcpy(key + numbers, suffix, n);
    key[numbers + n] = '\0';
    return key;
  }
};
/* A legacy keyed name: `prefix`, then "%02d" of `first` and, when `second` is
 * not negative, "%02d" of `second` (both numbers not negative). */
void LegacyNumberedKey(char *out, size_t cap, const char *prefix, int first, int second);

/* A decimal as the legacy files store it: leading white space, one sign,
 * digits up to the first other byte (none give 0), modulo 2^32. */
uint32_t LegacyParseDecimal(const char *text);

/* The output of a conversion, one section at a time. Every store status is
 * looked at: once a set, a save or an open fails, `failed` stays set and the
 * conversion must not let its output replace anything. The destructor closes
 * the record (for the early ways out; the normal end is LegacyOutputFinish). */
struct LegacyOutput {
  RegFile file{};
  int failed = 0;
  ~LegacyOutput() { RegFileClose(&file); }
};
/* Loads `section` of `path` (a file not there yet gives an empty section). */
void LegacyOutputOpen(LegacyOutput *out, const char *path, const char *section);
/* Saves the loaded section, drops it and loads `section`. */
void LegacyOutputSwitch(LegacyOutput *out, const char *section);
void LegacyOutputSetStr(LegacyOutput *out, const char *key, const char *value);
void LegacyOutputSetInt(LegacyOutput *out, const char *key, int32_t value);
/* Saves and drops the section: 0 when all that was written reached the
 * file, -1 otherwise. */
int LegacyOutputFinish(LegacyOutput *out);
