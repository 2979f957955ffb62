// The legacy binary backup file: a 6514-byte header, H hot-key records of 8
// bytes, B button records of 1834 bytes, read field by field by offset, one
// record at a time, and its conversion into the current layout.
#include "launcher/KStdLib.h"
#include "legacy/legacy.h"
#include "legacy/legacy_internal.h"

#include <string.h>

namespace {

// Header fields.
enum {
  TITLE_OFFSET = 30, TITLE_SIZE = 68, TITLE_MAX = 63,
  HOTKEY_COUNT_OFFSET = 98, BUTTON_COUNT_OFFSET = 102,
  GROUP_TITLES_OFFSET = 114, GROUP_TITLE_SIZE = 128, GROUP_COUNT = 50
};
// Hot-key record: the code. Button record: numbers, texts, option values.
enum {
  HOTKEY_CODE_OFFSET = 4,
  BUTTON_GROUP_OFFSET = 0, BUTTON_ITEM_OFFSET = 4,
  BUTTON_TITLE_OFFSET = 8, BUTTON_TITLE_SIZE = 256,
  BUTTON_ICON_OFFSET = 264, BUTTON_ICON_SIZE = 265,
  BUTTON_OPTION1_OFFSET = 1825, BUTTON_OPTION2_OFFSET = 1829
};

struct TextField {
  size_t offset;
  size_t size;
  int field;
};
// The command texts in the order their keys are written (the record keeps
// both files, then both paths, then both parameter fields).
const TextField kCommandFields[] = {
  {529, 260, FIELD_FILE1}, {1049, 260, FIELD_PATH1}, {1569, 128, FIELD_PARAM1},
  {789, 260, FIELD_FILE2}, {1309, 260, FIELD_PATH2}, {1697, 128, FIELD_PARAM2}
};

uint32_t GetUi32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
int32_t GetI32(const unsigned char *p) { return (int32_t)GetUi32(p); }

// A record count of the header; a negative (damaged) count counts as none.
uint64_t HeaderCount(const LegacyBinaryFile *file, size_t offset) {
  int32_t n = GetI32(file->header + offset);
  return n < 0 ? 0 : (uint64_t)n;
}

// The text of a fixed field: up to its NUL or the end of the field, at most
// `max` bytes. A line break ends it too: the profile format cannot hold one,
// and a damaged file must not add lines of its own to the output.
void FieldText(const unsigned char *field, size_t size, size_t max, char *out) {
  size_t n = 0;
  while (n < size && n < max && field[n] != 0 && field[n] != '\r' && field[n] != '\n') ++n;
  memcpy(out, field, n);
  out[n] = '\0';
}

// LEGACY_PAST_END when the file ends before the record does;
// LEGACY_READ_FAILED when the read itself failed, which must not pass for the
// end of the records (the rest would be lost).
int ReadRecord(LegacyBinaryFile *file, uint64_t pos, unsigned char *record, size_t size) {
  if (file->bytes != nullptr) {
    if (pos > file->size || file->size - pos < size) return LEGACY_PAST_END;
    memcpy(record, file->bytes + pos, size);
    return LEGACY_RECORD_READ;
  }
  if (file->file == nullptr) return LEGACY_PAST_END;
  size_t got = 0;
  if (OsFileReadAt(file->file, pos, record, size, &got) != 0) return LEGACY_READ_FAILED;
  return got == size ? LEGACY_RECORD_READ : LEGACY_PAST_END;
}

// Whether the header's counts can be those of this file. A damaged count
// would have every button record read at the wrong place (and a user's only
// copy replaced by invented keys): a negative hot-key count, a hot-key run
// that ends past the end of the file, and a negative button count with
// bytes after the hot keys are refused. Fewer button records than counted
// is only a file cut short: the conversion takes those it holds.
bool CountsFitTheFile(const LegacyBinaryFile *file) {
  int64_t size = (int64_t)file->size;
  if (file->bytes == nullptr && (OsFileSize(file->file, &size) != 0 || size < 0)) return false;
  int32_t hotKeys = GetI32(file->header + HOTKEY_COUNT_OFFSET);
  int32_t buttons = GetI32(file->header + BUTTON_COUNT_OFFSET);
  if (hotKeys < 0) return false;
  uint64_t buttonsStart = LEGACY_HEADER_SIZE + (uint64_t)LEGACY_HOTKEY_SIZE * (uint64_t)hotKeys;
  if (buttonsStart > (uint64_t)size) return false;
  return buttons >= 0 || buttonsStart == (uint64_t)size;
}

// Closes the legacy file on every way out of the conversion.
struct BinaryCloser {
  LegacyBinaryFile *file;
  ~BinaryCloser() { LegacyBinaryClose(file); }
};

// Tells whether a record's keys are new to the section: true for a record
// whose (group, item) comes after that of every record before it (the usual
// order). Its lines are then appended without a lookup; a record met again,
// or out of order, is set key by key.
struct RecordOrder {
  bool any = false;
  uint32_t last = 0;
  bool Fresh(int group, int item) {
    uint32_t id = (uint32_t)group << 16 | (uint32_t)item;
    if (any && id <= last) return false;
    any = true;
    last = id;
    return true;
  }
};

void ConvertButton(LegacyOutput *out, const unsigned char *record, RecordOrder *order, LegacyHotKeys *hotKeys) {
  int group = (int)(GetUi32(record + BUTTON_GROUP_OFFSET) & 0xFFFFu);
  int item = (int)(GetUi32(record + BUTTON_ITEM_OFFSET) & 0xFFFFu);
  LegacyItemKeys keys(group, item);
  bool fresh = order->Fresh(group, item);
  char text[LEGACY_TEXT_MAX];
  auto setText = [&](int field) {
    keys.With(field);
    if (fresh) {
      LegacyOutputAppendStr(out, keys.key, keys.length, text, strlen(text));
    } else {
      LegacyOutputSetStr(out, keys.key, text);
    }
  };
  auto setNumber = [&](int field, int32_t value) {
    keys.With(field);
    if (fresh) {
      LegacyOutputAppendInt(out, keys.key, keys.length, value);
    } else {
      LegacyOutputSetInt(out, keys.key, value);
    }
  };

  FieldText(record + BUTTON_TITLE_OFFSET, BUTTON_TITLE_SIZE, BUTTON_TITLE_SIZE, text);
  if (text[0] != '\0') setText(FIELD_TITLE);
  FieldText(record + BUTTON_ICON_OFFSET, BUTTON_ICON_SIZE, BUTTON_ICON_SIZE, text);
  if (text[0] != '\0') {
    uint32_t index = SplitIconRef(text);
    setText(FIELD_ICON);
    setNumber(FIELD_ICON_INDEX, (int32_t)index);
  }
  for (const TextField &field : kCommandFields) {
    FieldText(record + field.offset, field.size, field.size, text);
    if (text[0] != '\0') setText(field.field);
  }
  int32_t flags = LegacyOptionFlags(GetI32(record + BUTTON_OPTION1_OFFSET), GetI32(record + BUTTON_OPTION2_OFFSET));
  setNumber(FIELD_FLAG, LegacyHotKeyFlag(hotKeys, group, item, flags));
}

void ConvertButtons(LegacyBinaryFile *legacy, LegacyOutput *out, LegacyHotKeys *hotKeys) {
  char key[LEGACY_KEY_MAX];
  char text[LEGACY_TEXT_MAX];
  for (int g = 0; g < GROUP_COUNT; ++g) {
    FieldText(legacy->header + GROUP_TITLES_OFFSET + (size_t)g * GROUP_TITLE_SIZE, GROUP_TITLE_SIZE,
              GROUP_TITLE_SIZE - 1, text);
    if (text[0] == '\0') continue;
    LegacyGroupKey(key, g, FIELD_GROUP_TITLE);
    LegacyOutputAppendStr(out, key, strlen(key), text, strlen(text));  // each group once: new keys
  }
  // Ends at the count or at the first record the file does not hold whole.
  unsigned char record[LEGACY_BUTTON_SIZE];
  int rc = 0;
  RecordOrder order;
  for (int n = 0; !out->failed && (rc = LegacyBinaryReadButton(legacy, n, record)) == LEGACY_RECORD_READ; ++n)
    ConvertButton(out, record, &order, hotKeys);
  if (rc == LEGACY_READ_FAILED) out->failed = 1;
}

// The launcher's own hot key: the last hot-key record of kind 2 (its low 16
// bits are the key); the buttons the codes mark are noted in hotKeys. False
// when a record could not be read.
bool FindLauncherHotKey(LegacyBinaryFile *legacy, uint32_t *acHotKey, LegacyHotKeys *hotKeys) {
  unsigned char record[LEGACY_HOTKEY_SIZE];
  int rc = 0;
  for (int n = 0; (rc = LegacyBinaryReadHotKey(legacy, n, record)) == LEGACY_RECORD_READ; ++n) {
    uint32_t code = GetUi32(record + HOTKEY_CODE_OFFSET);
    if (code != 0 && ((code >> 16) & 0xFFu) / 50 == 2) *acHotKey = code;
    if (code != 0) LegacyHotKeyMark(hotKeys, code);
  }
  return rc != LEGACY_READ_FAILED;
}

// Sets the hot keys through hotKeys, then appends their lines after the
// buttons'.
void ConvertHotKeys(LegacyBinaryFile *legacy, LegacyOutput *out, LegacyHotKeys *hotKeys) {
  uint32_t acHotKey = 0;  // found beforehand (FindLauncherHotKey)
  unsigned char record[LEGACY_HOTKEY_SIZE];
  int rc = 0;
  for (int n = 0; !out->failed && (rc = LegacyBinaryReadHotKey(legacy, n, record)) == LEGACY_RECORD_READ; ++n) {
    uint32_t code = GetUi32(record + HOTKEY_CODE_OFFSET);
    if (code == 0) continue;  // an empty record
    if (LegacyHotKeyApply(hotKeys, code, &acHotKey) != 0) out->failed = 1;
  }
  if (rc == LEGACY_READ_FAILED) out->failed = 1;
  LegacyOutputAppendLater(out, hotKeys);
}

}  // namespace

int LegacyBinaryOpen(LegacyBinaryFile *file, const char *path) {
  memset(file->header, 0, sizeof file->header);
  file->file = nullptr;
  file->bytes = nullptr;
  file->size = 0;
  if (path == nullptr) return LEGACY_NO_FILE;
  OsFile *f = OsFileOpen(path, OS_OPEN_READ_EXCLUSIVE);
  if (f == nullptr) return LEGACY_NO_FILE;
  size_t got = 0;
  if (OsFileReadAt(f, 0, file->header, LEGACY_HEADER_SIZE, &got) != 0 || got != LEGACY_HEADER_SIZE) {
    OsFileClose(f);
    return LEGACY_SHORT_HEADER;
  }
  if (memcmp(file->header, kLayoutBinaryMagic, LAYOUT_BINARY_MAGIC_LENGTH) != 0 || file->header[LAYOUT_BINARY_MAGIC_LENGTH] != 0) {
    OsFileClose(f);
    return LEGACY_NO_MAGIC;
  }
  file->file = f;
  return LEGACY_OPENED;
}

// Positions are computed in 64 bits: a damaged count can only point past the
// end of the file (a short read), never back into it.
int LegacyBinaryReadHotKey(LegacyBinaryFile *file, int n, unsigned char *record) {
  if (n < 0 || (uint64_t)n >= HeaderCount(file, HOTKEY_COUNT_OFFSET)) return LEGACY_PAST_COUNT;
  return ReadRecord(file, LEGACY_HEADER_SIZE + (uint64_t)LEGACY_HOTKEY_SIZE * (uint64_t)n, record,
                    LEGACY_HOTKEY_SIZE);
}

int LegacyBinaryReadButton(LegacyBinaryFile *file, int n, unsigned char *record) {
  if (n < 0 || (uint64_t)n >= HeaderCount(file, BUTTON_COUNT_OFFSET)) return LEGACY_PAST_COUNT;
  uint64_t start = LEGACY_HEADER_SIZE + (uint64_t)LEGACY_HOTKEY_SIZE * HeaderCount(file, HOTKEY_COUNT_OFFSET);
  return ReadRecord(file, start + (uint64_t)LEGACY_BUTTON_SIZE * (uint64_t)n, record, LEGACY_BUTTON_SIZE);
}

void LegacyBinaryClose(LegacyBinaryFile *file) {
  if (file->file == nullptr) return;
  OsFileClose(file->file);  // only read: a failed close loses nothing
  file->file = nullptr;
}

namespace {

// The conversion of an open legacy file, built whole in a temporary file
// begun for outputPath: null when it does not convert.
OsAtomicFile *BuildBinary(LegacyBinaryFile *legacy_, const char *outputPath) {
  LegacyBinaryFile &legacy = *legacy_;
  if (!CountsFitTheFile(&legacy)) return nullptr;  // before the output is touched

  LegacyOutput out;
  LegacyOutputOpen(&out, kLayoutHeaderSection);
  char title[TITLE_MAX + 1];
  FieldText(legacy.header + TITLE_OFFSET, TITLE_SIZE, TITLE_MAX, title);
  LegacyOutputSetStr(&out, kLayoutCommentKey, title);
  int32_t buttons = GetI32(legacy.header + BUTTON_COUNT_OFFSET);
  int32_t hotKeys = GetI32(legacy.header + HOTKEY_COUNT_OFFSET);
  if (buttons > 0) {
    int version = 0;
    DllVersion(&version, nullptr, nullptr);
    LegacyOutputSetInt(&out, kLayoutButtonVersionKey, (int32_t)((uint32_t)version & 0xFFFFu));
  }

  uint32_t acHotKey = 0;
  LegacyHotKeys hotKeySets;
  if (hotKeys > 0 && !FindLauncherHotKey(&legacy, &acHotKey, &hotKeySets)) out.failed = 1;
  LegacyOutputSwitch(&out, kLayoutButtonSection);
  if ((acHotKey & 0xFFFFu) != 0) {
    // The launcher's hot key goes into "Option", which follows "BtnInfo":
    // the button section's header alone keeps its place while "Option" is
    // written (saved empty, it would leave the file again, as a section
    // never written does).
    LegacyOutputSetStr(&out, nullptr, nullptr);
    LegacyOutputSwitch(&out, kLayoutOptionSection);
    LegacyOutputSetInt(&out, kLayoutLauncherHotKey, (int32_t)(acHotKey & 0xFFFFu));
    LegacyOutputSwitch(&out, kLayoutButtonSection);
    LegacyOutputSetStr(&out, nullptr, nullptr);
  }
  if (buttons > 0) ConvertButtons(&legacy, &out, &hotKeySets);
  if (hotKeys > 0) ConvertHotKeys(&legacy, &out, &hotKeySets);
  return LegacyOutputFinish(&out, outputPath);
}

}  // namespace

int BuildBinaryConversion(const void *data, size_t size, const char *outputPath, OsAtomicFile **file) {
  *file = nullptr;
  if (outputPath == nullptr || (data == nullptr && size > 0)) return BINARY_NOT_CONVERTED;
  LegacyBinaryFile legacy;
  memset(legacy.header, 0, sizeof legacy.header);
  legacy.file = nullptr;
  legacy.bytes = (const unsigned char *)data;
  legacy.size = size;
  if (size < LEGACY_HEADER_SIZE) return BINARY_NOT_CONVERTED;
  memcpy(legacy.header, data, LEGACY_HEADER_SIZE);
  if (memcmp(legacy.header, kLayoutBinaryMagic, LAYOUT_BINARY_MAGIC_LENGTH) != 0 || legacy.header[LAYOUT_BINARY_MAGIC_LENGTH] != 0)
    return BINARY_NOT_CONVERTED;
  *file = BuildBinary(&legacy, outputPath);
  return *file != nullptr ? BINARY_CONVERTED : BINARY_NOT_CONVERTED;
}

int ConvertBinaryBackup(const char *legacyPath, const char *outputPath) {
  if (outputPath == nullptr) return BINARY_NOT_CONVERTED;
  LegacyBinaryFile legacy;
  if (LegacyBinaryOpen(&legacy, legacyPath) != LEGACY_OPENED) return BINARY_NOT_CONVERTED;
  BinaryCloser closer{&legacy};
  OsAtomicFile *file = BuildBinary(&legacy, outputPath);
  if (file == nullptr) return BINARY_NOT_CONVERTED;
  // In place, a file another program put there meanwhile is not ours to
  // replace with the conversion of the one before it.
  if (strcmp(legacyPath, outputPath) == 0 && !OsFileIsAt(legacy.file, legacyPath)) {
    OsAtomicAbort(file);
    return BINARY_NOT_CONVERTED;
  }
  // Let go of the legacy file only now: it may be the output's target (a
  // conversion in place), which Windows will not replace while it is open.
  LegacyBinaryClose(&legacy);
  int rc = OsAtomicCommit(file);
  return rc == OS_REPLACED ? BINARY_CONVERTED : rc == OS_REPLACED_NOT_DURABLE ? BINARY_NOT_DURABLE : BINARY_NOT_CONVERTED;
}
