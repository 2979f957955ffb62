// The steps both legacy converters share: the flag bits of the option
// values, the decoding of a legacy hot-key code, the icon reference, the
// "BtnInfo" key names and the checked output record.
#include "legacy/legacy.h"
#include "legacy/legacy_internal.h"
#include "text/text.h"

#include <stdio.h>
#include <string.h>

// Key names are formatted by hand: a conversion names about a dozen keys
// for each of 12,750 buttons, and snprintf was a tenth of its time.

void LegacyGroupKey(char *out, int group, int field) { strcpy(PutKeyGroup(out, group), ItemFieldSuffix(field)); }

void LegacyItemKey(char *out, int group, int item, int field) {
  strcpy(PutKeyItem(out, group, item), ItemFieldSuffix(field));
}

void LegacyNumberedKey(char *out, size_t cap, const char *prefix, int first, int second) {
  char digits[32];
  char *end = PutDecimal(digits, (unsigned)first, 2);
  if (second >= 0) end = PutDecimal(end, (unsigned)second, 2);
  if (cap == 0) return;
  size_t n = 0;
  for (const char *p = prefix; *p != '\0' && n + 1 < cap; ++p) out[n++] = *p;
  for (const char *p = digits; p < end && n + 1 < cap; ++p) out[n++] = *p;
  out[n] = '\0';
}

int LegacyOptionFlags(int32_t first, int32_t second) {
  int flags = 0;
  if (first >= 1 && first <= 3) flags |= 0x02 << (first - 1);
  if (second >= 1 && second <= 3) flags |= 0x10 << (second - 1);
  return flags;
}

// Sets `key` to its current value OR `bit`; the status of the set.
static int OrFlag(RegFile *out, const char *key, int32_t bit) {
  return RegFileSetInt(out, key, RegFileGetInt(out, key, 0) | bit);
}

int ApplyLegacyHotKey(RegFile *out, uint32_t code, uint32_t *acHotKey) {
  unsigned target = (code >> 16) & 0xFFu;
  unsigned itemByte = code >> 24;
  unsigned kind = target / 50;
  int group = (int)(target % 50);
  int item = (int)(itemByte % 100);
  int marked = itemByte / 100 == 1;
  int32_t keyCode = (int32_t)(code & 0xFFFFu);
  char flagKey[LEGACY_KEY_MAX];
  char hotKey[LEGACY_KEY_MAX];
  if (kind == 0) {
    LegacyItemKey(flagKey, group, item, FIELD_FLAG);
    LegacyItemKey(hotKey, group, item, FIELD_HOT_KEY);
  } else if (kind == 1) {
    LegacyGroupKey(flagKey, group, FIELD_GROUP_FLAG);
    LegacyGroupKey(hotKey, group, FIELD_GROUP_HOT_KEY);
  } else {
    if (kind == 2) *acHotKey = code;  // a later one replaces it, key code 0 included
    return 0;                         // kinds 3 to 5 name nothing
  }
  int status = marked ? OrFlag(out, flagKey, 0x01) : 0;
  int set = RegFileSetInt(out, hotKey, keyCode);
  return status != 0 ? status : set;
}

namespace {

// The group and item a button's hot-key code names, as ApplyLegacyHotKey
// reads them; false for a code of any other kind.
bool HotKeyItem(uint32_t code, int *group, int *item, bool *marked) {
  unsigned target = (code >> 16) & 0xFFu, itemByte = code >> 24;
  if (target / 50 != 0) return false;
  *group = (int)(target % 50);
  *item = (int)(itemByte % 100);
  *marked = itemByte / 100 == 1;
  return true;
}

}  // namespace

void LegacyHotKeyMark(LegacyHotKeys *keys, uint32_t code) {
  int g, i;
  bool marked;
  if (HotKeyItem(code, &g, &i, &marked) && marked) keys->marked[g][i] = true;
}

int32_t LegacyHotKeyFlag(LegacyHotKeys *keys, int group, int item, int32_t flags) {
  if (group >= 50 || item >= 100) return flags;
  keys->converted[group][item] = true;
  return keys->marked[group][item] ? flags | 0x01 : flags;
}

int LegacyHotKeyApply(LegacyHotKeys *keys, uint32_t code, uint32_t *acHotKey) {
  int g, i;
  bool marked;
  // The code without its mark sets the same but the flag.
  if (HotKeyItem(code, &g, &i, &marked) && marked && keys->converted[g][i]) code -= 100u << 24;
  return ApplyLegacyHotKey(&keys->later, code, acHotKey);
}

uint32_t SplitIconRef(char *text) {
  for (size_t p = 0; p < 30000 && text[p] != '\0'; ++p) {
    if (text[p] == ':' && text[p + 1] == ':') {
      text[p] = '\0';
      return ParseDecimal(text + p + 2);
    }
  }
  return 0;  // no index given: the first icon of the file
}

void LegacyOutputOpen(LegacyOutput *out, const char *section) {
  if (out->draft == nullptr) out->draft = RegFileDraftNew();
  if (out->draft == nullptr || RegFileDraftOpen(out->draft, &out->file, section) != 0) out->failed = 1;
}

void LegacyOutputSwitch(LegacyOutput *out, const char *section) {
  if (out->writer != nullptr) {
    if (RegFileWriterSection(out->writer, section) != 0) out->failed = 1;
    return;
  }
  if (out->draft == nullptr || RegFileDraftClose(out->draft, &out->file) != 0) out->failed = 1;
  LegacyOutputOpen(out, section);
}

void LegacyOutputStream(LegacyOutput *out, const char *target, const char *section) {
  if (out->writer != nullptr) {
    out->failed = 1;  // streams once
    return;
  }
  if (out->draft == nullptr || RegFileDraftClose(out->draft, &out->file) != 0) out->failed = 1;
  if (out->failed) return;
  out->into = OsAtomicBegin(target, OS_DURABLE);
  out->writer = RegFileWriterNew(out->into);
  if (out->writer == nullptr || RegFileWriterDraft(out->writer, out->draft) != 0 ||
      RegFileWriterSection(out->writer, section) != 0)
    out->failed = 1;
  // Written: what the draft held is not needed any more.
  RegFileDraftFree(out->draft);
  out->draft = nullptr;
}

void LegacyOutputSetStr(LegacyOutput *out, const char *key, const char *value) {
  if (out->writer != nullptr || RegFileSetStr(&out->file, key, value) != 0) out->failed = 1;
}

void LegacyOutputSetInt(LegacyOutput *out, const char *key, int32_t value) {
  if (out->writer != nullptr || RegFileSetInt(&out->file, key, value) != 0) out->failed = 1;
}

void LegacyOutputAppendStr(LegacyOutput *out, const char *key, size_t keyLength, const char *value, size_t valueLength) {
  int rc = out->writer != nullptr ? RegFileWriterKey(out->writer, key, keyLength, value, valueLength)
                                  : RegFileAppendKey(&out->file, key, keyLength, value, valueLength);
  if (rc != 0) out->failed = 1;
}

void LegacyOutputAppendInt(LegacyOutput *out, const char *key, size_t keyLength, int32_t value) {
  int rc = out->writer != nullptr ? RegFileWriterInt(out->writer, key, keyLength, value)
                                  : RegFileAppendInt(&out->file, key, keyLength, value);
  if (rc != 0) out->failed = 1;
}

void LegacyOutputAppendLater(LegacyOutput *out, LegacyHotKeys *keys) {
  for (const RegFileLine *line = RegFileFirstLine(&keys->later); line != nullptr;) {
    RegFileLineView view;
    line = RegFileViewLine(line, &view);
    LegacyOutputAppendStr(out, view.key, view.keyLength, view.value, view.valueLength);
  }
  RegFileClear(&keys->later);
}

OsAtomicFile *LegacyOutputFinish(LegacyOutput *out, const char *target) {
  if (out->writer != nullptr) {
    if (RegFileWriterFinish(out->writer) != 0) out->failed = 1;
    if (out->failed) return nullptr;  // the file is dropped with the output
    OsAtomicFile *file = out->into;
    out->into = nullptr;
    return file;
  }
  if (out->draft == nullptr || RegFileDraftClose(out->draft, &out->file) != 0) out->failed = 1;
  if (out->failed) return nullptr;
  OsAtomicFile *file = OsAtomicBegin(target, OS_DURABLE);
  if (file != nullptr && RegFileDraftWrite(out->draft, file) != 0) {
    OsAtomicAbort(file);
    file = nullptr;
  }
  return file;
}
