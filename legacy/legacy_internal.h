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
  size_t length = 0; /* of the key With last made */
  LegacyItemKeys(int group, int item) : numbersEnd(PutKeyItem(key, group, item)) {}
  const char *With(int field) {
    char *p = numbersEnd;
    for (const char *s = ItemFieldSuffix(field); (*p = *s) != '\0'; ++p, ++s) {
    }
    length = (size_t)(p - key);
    return key;
  }
};
/* A legacy keyed name: `prefix`, then "%02d" of `first` and, when `second` is
 * not negative, "%02d" of `second` (both numbers not negative). */
void LegacyNumberedKey(char *out, size_t cap, const char *prefix, int first, int second);

/* What hot-key codes do to the buttons' lines, known before the buttons are
 * converted, so that a conversion can append the buttons' lines without a
 * lookup and set the hot keys' (and the group marks') in a section of their
 * own, `later`, whose lookups stay small, then append those lines after the
 * buttons'. That gives the lines the codes applied to "BtnInfo" would give:
 * of the keys they set, only a converted button's flag can be among the
 * buttons' (they write no hot key, group flag or group hot key), and that
 * flag is written with the mark's bit at once (LegacyHotKeyFlag). */
struct LegacyHotKeys {
  bool marked[50][100];    /* a marked code names the button */
  bool converted[50][100]; /* the button's flag line is written */
  RegFile later;
  LegacyHotKeys() {
    memset(marked, 0, sizeof marked);
    memset(converted, 0, sizeof converted);
    later = RegFile{};
  }
  ~LegacyHotKeys() { RegFileClear(&later); }
  LegacyHotKeys(const LegacyHotKeys &) = delete;
  LegacyHotKeys &operator=(const LegacyHotKeys &) = delete;
};
/* Notes the button a code names, when it is marked. */
void LegacyHotKeyMark(LegacyHotKeys *keys, uint32_t code);
/* The flag of a button being converted (16-bit group and item), the mark's
 * bit added when a code marks it; notes it as converted. */
int32_t LegacyHotKeyFlag(LegacyHotKeys *keys, int group, int item, int32_t flags);
/* ApplyLegacyHotKey into keys->later, a converted button's mark left out
 * (its flag has it). */
int LegacyHotKeyApply(LegacyHotKeys *keys, uint32_t code, uint32_t *acHotKey);

/* The output of a conversion, one section at a time, built in memory (a
 * draft of the store's) and written whole at the end -- or, from
 * LegacyOutputStream on, written into its file as it is made. Every store
 * status is looked at: once a set, a switch or a write fails, `failed` stays
 * set and the conversion must not let its output replace anything. It ends
 * the record, frees the draft and drops a file begun and not handed on, on
 * every way out. */
struct LegacyOutput {
  RegFileDraft *draft = nullptr;
  RegFile file{};
  int failed = 0;
  OsAtomicFile *into = nullptr;     /* streaming: the file being written */
  RegFileWriter *writer = nullptr;  /* streaming: its lines' writer */
  LegacyOutput() = default;
  LegacyOutput(const LegacyOutput &) = delete;
  LegacyOutput &operator=(const LegacyOutput &) = delete;
  ~LegacyOutput() {
    RegFileClear(&file);
    RegFileDraftFree(draft);
    RegFileWriterFree(writer);
    if (into != nullptr) OsAtomicAbort(into);
  }
};
/* Starts the output on `section` (the draft is made here). */
void LegacyOutputOpen(LegacyOutput *out, const char *section);
/* Puts the loaded section into the draft and loads `section` of it. */
void LegacyOutputSwitch(LegacyOutput *out, const char *section);
void LegacyOutputSetStr(LegacyOutput *out, const char *key, const char *value);
void LegacyOutputSetInt(LegacyOutput *out, const char *key, int32_t value);
/* RegFileAppendKey and RegFileAppendInt into the loaded section: for a
 * section built from distinct keys, each of which is new to it. */
void LegacyOutputAppendStr(LegacyOutput *out, const char *key, size_t keyLength, const char *value, size_t valueLength);
void LegacyOutputAppendInt(LegacyOutput *out, const char *key, size_t keyLength, int32_t value);
/* From here on the output goes straight into the temporary file begun for
 * `target` (OsAtomicBegin, durable): the draft's sections first, then
 * `section` line by line, its header with its first line. After it, a switch
 * starts a section the output has not had yet (its header, too, with its
 * first line), the appends write at once, and the sets are refused (they
 * fail the output). For a section far too large to be held. */
void LegacyOutputStream(LegacyOutput *out, const char *target, const char *section);
/* Puts the section into the draft and, when nothing failed, the whole
 * draft into the temporary file begun for `target` (OsAtomicBegin, durable),
 * which the caller commits: the file, or null (nothing left behind). A
 * streamed output writes what it still holds into its file instead. */
OsAtomicFile *LegacyOutputFinish(LegacyOutput *out, const char *target);
/* Appends the lines of `later` to the loaded section (it must be the one the
 * lines were meant for) and empties it. */
void LegacyOutputAppendLater(LegacyOutput *out, LegacyHotKeys *keys);
