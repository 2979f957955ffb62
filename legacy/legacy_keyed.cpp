// The legacy keyed layout (buttons in "AP", hot keys in "HotKey", group marks
// in the binary value "GM") rewritten in place into the current layout. The
// new file is written as it is made into a temporary file beside the backup
// file (its small sections first, built in memory, then the buttons' line by
// line) and put over it in one step only when all of it was read and
// written, and only when the backup file still holds the bytes the
// conversion was made from: a file that another program replaced or wrote
// meanwhile (a second conversion of it, a backup written to it) would be
// overwritten. Its sections are read together in one pass, which also takes
// the digest of the bytes they came from; the file is held open from before
// that read to the replace, and read again through that handle at the end.
// On Windows that open shares reading alone, so no other program can write
// or replace it meanwhile.
#include "launcher/KStdLib.h"
#include "legacy/legacy.h"
#include "legacy/legacy_internal.h"
#include "text/text.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

enum { GROUP_COUNT = 50, ITEM_COUNT = 255, COMMENT_SIZE = 63, GROUP_MARKS_SIZE = 320 };

// What a file holds, to tell whether it changed between two reads: its size
// and a 64-bit digest of its bytes, taken piece by piece as they are read
// rather than kept (a copy of a large file would double the conversion's
// memory). Lanes over the words of each 32-byte block, so that the
// multiplications do not wait for one another: four of 64 bits, or eight of
// 32 where a 64-bit multiplication takes three (x86). Each step is one to
// one in its lane, so a change to one lane always changes the value.
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef uint64_t DigestLane;
enum { kDigestLanes = 4 };
const DigestLane kDigestStart[kDigestLanes] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                                               0x27D4EB2F165667C5u};
inline DigestLane DigestMix(DigestLane h, DigestLane w) {
  h = (h ^ w) * 0xFF51AFD7ED558CCDu;
  return h ^ h >> 32;
}
#else
typedef uint32_t DigestLane;
enum { kDigestLanes = 8 };
const DigestLane kDigestStart[kDigestLanes] = {0x9E3779B9u, 0x7F4A7C15u, 0xC2B2AE3Du, 0x27D4EB4Fu,
                                               0x165667B1u, 0x9E3779F9u, 0x27D4EB2Fu, 0x165667C5u};
inline DigestLane DigestMix(DigestLane h, DigestLane w) {
  h = (h ^ w) * 0x9E3779B1u;
  return h ^ h >> 15;
}
#endif
struct FileDigest {
  uint64_t size = 0;
  DigestLane h[kDigestLanes];
  unsigned char carry[32];  // a block's start, from the end of the last piece
  size_t carried = 0;

  FileDigest() { memcpy(h, kDigestStart, sizeof h); }
  void Block(const unsigned char *p, size_t n) {
    DigestLane w[kDigestLanes] = {};
    memcpy(w, p, n);
    for (int k = 0; k < kDigestLanes; ++k) h[k] = DigestMix(h[k], w[k]);
  }
  void Add(const void *data, size_t n) {
    const unsigned char *p = (const unsigned char *)data;
    size += n;
    if (carried > 0) {
      size_t take = 32 - carried < n ? 32 - carried : n;
      memcpy(carry + carried, p, take);
      carried += take;
      p += take;
      n -= take;
      if (carried < 32) return;
      Block(carry, 32);
      carried = 0;
    }
    for (; n >= 32; p += 32, n -= 32) Block(p, 32);
    memcpy(carry, p, n);
    carried = n;
  }
  static void Seen(const void *data, size_t n, void *digest) { ((FileDigest *)digest)->Add(data, n); }
  uint64_t Value() const {
    FileDigest last = *this;
    if (last.carried > 0) last.Block(last.carry, last.carried);
    uint64_t v = size;
    for (int k = 0; k < kDigestLanes; ++k) v = (v ^ last.h[k]) * 0x9E3779B97F4A7C15u;
    return v;
  }
  // The whole of an open file, from its start; false when it cannot be
  // read whole.
  bool ReadAll(OsFile *f) {
    int64_t length = 0;
    if (OsFileSize(f, &length) != 0 || length < 0) return false;
    enum { kPiece = 64 * 1024 };
    unsigned char *buf = (unsigned char *)OsAlloc(kPiece);
    bool ok = buf != nullptr;
    for (uint64_t pos = 0; ok && pos < (uint64_t)length;) {
      size_t want = (uint64_t)length - pos < kPiece ? (size_t)((uint64_t)length - pos) : (size_t)kPiece;
      size_t got = 0;
      ok = OsFileReadAt(f, pos, buf, want, &got) == 0 && got == want;
      Add(buf, got);
      pos += got;
    }
    OsFree(buf);
    return ok;
  }
  bool Same(const FileDigest &other) const { return size == other.size && Value() == other.Value(); }
};

// The legacy names of a button's values, as LegacyNumberedKey makes them.
const char *const kItemPrefixes[] = {"Flg", "AT", "AI", "AP", "APP", "PA", "2AP", "2APP", "2PA", "OP", "2OP"};
enum { ITEM_PREFIXES = sizeof kItemPrefixes / sizeof *kItemPrefixes };

// A value's bytes, not cut: at most LEGACY_TEXT_MAX - 1 of them, and a NUL
// after them.
struct Text {
  const char *p;
  size_t n;
};

// The value of each legacy button and group name in the "AP" section,
// taken in one walk of it: the values the store's lookups would give (the
// first key line of the name, ASCII letters folded), cut to the longest text
// ever read. Without the store's key table, which for a large file was most
// of the time, and without the section's lines once taken.
struct ButtonValues {
  static const uint32_t kNone = 0xFFFFFFFFu;
  uint32_t item[ITEM_PREFIXES][GROUP_COUNT][ITEM_COUNT];  // offsets of the values
  uint32_t group[GROUP_COUNT];
  // The values, each after its length (two bytes) and ending in a NUL, in
  // blocks of 64 KB taken as they fill (a value never spans two): no block
  // is ever copied to a larger one, and none holds more than a value's room
  // unused.
  enum : uint32_t { kBlock = 64 * 1024 };
  std::vector<std::unique_ptr<char[]>> blocks;
  uint32_t used = kBlock;  // in the last block

  // Copies a value (shorter than LEGACY_TEXT_MAX); its offset. Throws
  // std::bad_alloc.
  uint32_t Add(const char *value, size_t n) {
    if (used + n + 3 > kBlock) {
      blocks.emplace_back(new char[kBlock]);
      used = 0;
    }
    char *p = blocks.back().get() + used;
    p[0] = (char)(n & 0xFF);
    p[1] = (char)(n >> 8);
    CopyBytes(p + 2, value, n);
    p[n + 2] = '\0';
    uint32_t at = (uint32_t)(blocks.size() - 1) * kBlock + used + 2;
    used += (uint32_t)n + 3;
    return at;
  }
  Text At(uint32_t at) const {
    const unsigned char *p = (const unsigned char *)blocks[at / kBlock].get() + at % kBlock;
    return Text{(const char *)p, (size_t)p[-2] | (size_t)p[-1] << 8};
  }
};

// The first four bytes of a name, ASCII letters folded, as one word (byte k
// in bits 8k to 8k+7), all four folded at once: a name is matched by one
// comparison per prefix, also where words of 64 bits cost two (x86).
inline uint32_t FoldedWord4(const char *s) {
  const unsigned char *u = (const unsigned char *)s;
  uint32_t w = (uint32_t)u[0] | (uint32_t)u[1] << 8 | (uint32_t)u[2] << 16 | (uint32_t)u[3] << 24;
  uint32_t low = w & 0x7F7F7F7Fu;
  // The top bit of each byte: at least "A", above "Z", and ASCII.
  uint32_t upper = (low + 0x3F3F3F3Fu) & ~(low + 0x25252525u) & ~w & 0x80808080u;
  return w | upper >> 2;
}
constexpr uint32_t Word(const char *s) {
  uint32_t w = 0;
  for (int k = 0; k < 4 && s[k] != '\0'; ++k)
    w |= (uint32_t)(unsigned char)(s[k] >= 'A' && s[k] <= 'Z' ? s[k] - 'A' + 'a' : s[k]) << (8 * k);
  return w;
}
const uint32_t kItemPrefixWords[ITEM_PREFIXES] = {Word("Flg"), Word("AT"),   Word("AI"),  Word("AP"),
                                                  Word("APP"), Word("PA"),   Word("2AP"), Word("2APP"),
                                                  Word("2PA"), Word("OP"),   Word("2OP")};

// The (prefix, group, item) a key names, item -1 for a group name; false
// for any other key. A name counts only when it is exactly the one
// LegacyNumberedKey makes, letters folded: the prefix, two digits of the
// group, and for an item "%02d" of its number (two digits, or three
// without a leading zero).
bool ParseButtonName(const char *key, size_t n, int *prefix, int *group, int *item) {
  // Four bytes are read at once below; no name is longer than "2APP" and
  // five digits.
  if (n < 4 || n > 9) return false;
  size_t digits = 0;
  while (digits < n && (unsigned char)(key[n - 1 - digits] - '0') <= 9) ++digits;
  if (digits != 2 && digits != 4 && digits != 5) return false;
  size_t stem = n - digits;
  const char *d = key + stem;
  if (digits == 5 && d[2] == '0') return false;
  int g = (d[0] - '0') * 10 + (d[1] - '0');
  if (g >= GROUP_COUNT || stem == 0) return false;
  uint32_t word = FoldedWord4(key);  // n >= 4: all four are the key's
  if (digits == 2) {
    if (stem != 5 || word != Word("Grou") || FoldAscii(key[4]) != 'p') return false;
    *prefix = -1;
    *group = g;
    *item = -1;
    return true;
  }
  int i = 0;
  for (size_t k = 2; k < digits; ++k) i = i * 10 + (d[k] - '0');
  if (i >= ITEM_COUNT || stem > 4) return false;
  if (stem < 4) word &= (1u << (8 * stem)) - 1;
  int p = 0;
  while (p < ITEM_PREFIXES && word != kItemPrefixWords[p]) ++p;
  if (p == ITEM_PREFIXES) return false;
  *prefix = p;
  *group = g;
  *item = i;
  return true;
}

// One line of "AP" into the values: the first value of each button or
// group name, key and value cut as a walk into the store's buffers would
// cut them. Throws std::bad_alloc.
void TakeButtonValue(ButtonValues *values, const RegFileLineView &view) {
  int p, g, i;
  if (view.kind != LINE_KEY) return;
  size_t keyLength = view.keyLength < REGFILE_NAME_MAX - 1 ? view.keyLength : REGFILE_NAME_MAX - 1;
  if (!ParseButtonName(view.key, keyLength, &p, &g, &i)) return;
  uint32_t &slot = p < 0 ? values->group[g] : values->item[p][g][i];
  if (slot != ButtonValues::kNone) return;
  slot = values->Add(view.value, view.valueLength < LEGACY_TEXT_MAX - 1 ? view.valueLength : LEGACY_TEXT_MAX - 1);
}

// The legacy file's four sections, read together in one pass that also
// takes the file's digest; `file` is the one being read. Each is closed
// once used (only read: a close never writes). The values of "AP" are taken
// as the file is read, without its lines (`values`); when there is no memory
// for them the section is loaded instead, and left to the store's lookups.
enum { S_HEADER, S_HOTKEY, S_OPTION, S_BUTTONS, SOURCE_SECTIONS };
struct Source {
  RegFile files[SOURCE_SECTIONS]{};
  RegFile *file = &files[S_HEADER];
  std::unique_ptr<ButtonValues> values;
  bool valuesFailed = false;  // a value found no memory: `values` is incomplete
  ~Source() {
    for (RegFile &f : files) RegFileClose(&f);
  }
  static void Visit(const RegFileLineView *view, void *context) {
    Source *source = (Source *)context;
    if (source->valuesFailed) return;
    try {
      TakeButtonValue(source->values.get(), *view);
    } catch (const std::bad_alloc &) {
      source->valuesFailed = true;
    }
  }
};

// False when a section could not be loaded whole (the file vanished, a
// malformed header, no memory).
bool SourceRead(Source *source, const char *path, FileDigest *digest) {
  const char *const names[SOURCE_SECTIONS] = {kLayoutHeaderSection, kLayoutKeyedHotKeySection, kLayoutOptionSection,
                                             kLayoutKeyedButtonSection};
  source->values.reset(new (std::nothrow) ButtonValues);
  if (!source->values)
    return RegFileOpenSectionsSeen(source->files, path, names, SOURCE_SECTIONS, FileDigest::Seen, digest) == 0;
  memset(source->values->item, 0xFF, sizeof source->values->item);
  memset(source->values->group, 0xFF, sizeof source->values->group);
  if (RegFileOpenSectionsVisit(source->files, path, names, SOURCE_SECTIONS, FileDigest::Seen, digest, S_BUTTONS,
                               Source::Visit, source) != 0)
    return false;
  if (!source->valuesFailed) return true;
  // Read again for the store's lookups: the digest taken is of the first
  // read, and the end of the conversion compares the file with it.
  source->values.reset();
  return RegFileOpen(&source->files[S_BUTTONS], path, kLayoutKeyedButtonSection) == 0;
}

// SourceRead from the bytes data[0..size) of the file at path.
bool SourceReadBytes(Source *source, const char *path, const void *data, size_t size) {
  const char *const names[SOURCE_SECTIONS] = {kLayoutHeaderSection, "HotKey", kLayoutOptionSection, "AP"};
  source->values.reset(new (std::nothrow) ButtonValues);
  if (!source->values)
    return RegFileOpenSectionsVisitBytes(source->files, path, names, SOURCE_SECTIONS, data, size, -1, nullptr,
                                         nullptr) == 0;
  memset(source->values->item, 0xFF, sizeof source->values->item);
  memset(source->values->group, 0xFF, sizeof source->values->group);
  if (RegFileOpenSectionsVisitBytes(source->files, path, names, SOURCE_SECTIONS, data, size, S_BUTTONS, Source::Visit,
                                    source) != 0)
    return false;
  if (!source->valuesFailed) return true;
  source->values.reset();
  return RegFileOpenBytes(&source->files[S_BUTTONS], path, "AP", data, size) == 0;
}

// Moves on to another section: the one read before it is done with.
void SourceUse(Source *source, int section) {
  RegFileClose(source->file);
  source->file = &source->files[section];
}

struct Conversion {
  const char *path;  // the backup file
  Source *source;
  LegacyOutput *out;
  ButtonValues *values;  // null: the store is asked for each name
  // The buttons' lines are appended, each key being new to "BtnInfo"; the
  // hot keys and the group marks are set after them through `hotKeySets`.
  LegacyHotKeys hotKeySets;
  // Taken from the legacy file before they are written, so that each of its
  // sections is read once: the group marks ("GM" of "Option") and the codes
  // of "HotKey" (hotKeyLines: whether that section has any line).
  unsigned char marks[GROUP_MARKS_SIZE];
  int markCount;
  std::vector<uint32_t> hotKeys;
  bool hotKeyLines;
  char text[LEGACY_TEXT_MAX];
  char key[LEGACY_KEY_MAX];
  char legacyKey[LEGACY_KEY_MAX];
};

void CopyInt(Conversion *c, const char *key, int32_t defaultValue) {
  LegacyOutputSetInt(c->out, key, RegFileGetInt(c->source->file, key, defaultValue));
}

// The launcher's hot key found in "HotKey", when it has one, takes the
// place of the copied one; the group marks are kept for GroupMarkPass.
void SettingsPass(Conversion *c, uint32_t acHotKey) {
  SourceUse(c->source, S_OPTION);
  LegacyOutputSwitch(c->out, kLayoutOptionSection);
  // A keyed file's launcher had the restore's defaults but for the tip
  // times: 3000 and 500 in the two halves.
  for (const LayoutSetting &setting : kLayoutSettings)
    CopyInt(c, setting.name, strcmp(setting.name, kLayoutTipTextTimeKey) == 0 ? kLayoutKeyedTipTextTime : setting.restoreDefault);
  CopyInt(c, kLayoutLauncherHotKey, 0);
  if ((acHotKey & 0xFFFFu) != 0) LegacyOutputSetInt(c->out, kLayoutLauncherHotKey, (int32_t)(acHotKey & 0xFFFFu));
  for (const char *size : kLayoutScreenSizes) {
    int32_t value = RegFileGetInt(c->source->file, size, 0);
    if (value != 0) LegacyOutputSetInt(c->out, size, value);
  }
  const unsigned char none = 0;
  c->marks[0] = 0;
  // A negative stored count (-6) leaves the default: no marks.
  c->markCount = RegFileGetBinary(c->source->file, "GM", c->marks, sizeof c->marks, &none, 1);
}

// The legacy name's value as RegFileGetStr with a buffer of `cap` bytes
// gives it (fallback: when there is none); taken in place from the walk's
// values, or else looked up into `out`.
Text ButtonValue(Conversion *c, int prefix, int g, int i, char *out, size_t cap, const char *fallback) {
  if (c->values == nullptr) {
    LegacyNumberedKey(c->legacyKey, sizeof c->legacyKey, prefix < 0 ? "Group" : kItemPrefixes[prefix], g, i);
    RegFileGetStr(c->source->file, c->legacyKey, out, (int)cap, fallback);
    return Text{out, strlen(out)};
  }
  uint32_t at = prefix < 0 ? c->values->group[g] : c->values->item[prefix][g][i];
  if (at == ButtonValues::kNone) return Text{fallback, fallback[0] == '\0' ? 0u : strlen(fallback)};
  Text value = c->values->At(at);
  if (value.n < cap) return value;
  CopyBytes(out, value.p, cap - 1);
  out[cap - 1] = '\0';
  return Text{out, cap - 1};
}

// A legacy number as RegFileGetInt reads it (from its first 63 bytes).
int32_t ButtonInt(Conversion *c, int prefix, int g, int i) {
  char number[64];
  return (int32_t)ParseDecimal(ButtonValue(c, prefix, g, i, number, sizeof number, "0").p);
}

enum { P_FLG = 0, P_AT = 1, P_AI = 2, P_OP = 9, P_2OP = 10 };

// The legacy text `prefix` of (g, i).
Text LegacyText(Conversion *c, int prefix, int g, int i) { return ButtonValue(c, prefix, g, i, c->text, sizeof c->text, ""); }

struct TextKey {
  int prefix;  // in kItemPrefixes
  int field;
};
const TextKey kCommandKeys[] = {
  {3, FIELD_FILE1}, {4, FIELD_PATH1}, {5, FIELD_PARAM1},
  {6, FIELD_FILE2}, {7, FIELD_PATH2}, {8, FIELD_PARAM2}
};

// The item's lines, appended: its keys are new to the section.
void ConvertItem(Conversion *c, int g, int i) {
  LegacyItemKeys keys(g, i);
  auto text = [&](int field, Text value) {
    keys.With(field);
    LegacyOutputAppendStr(c->out, keys.key, keys.length, value.p, value.n);
  };
  auto number = [&](int field, int32_t value) {
    keys.With(field);
    LegacyOutputAppendInt(c->out, keys.key, keys.length, value);
  };
  Text value = LegacyText(c, P_AT, g, i);
  if (value.n != 0) text(FIELD_TITLE, value);
  value = LegacyText(c, P_AI, g, i);
  if (value.n != 0) {
    // Cut at the first "::" as SplitIconRef cuts it, in place of a copy.
    size_t cut = 0;
    while (cut + 1 < value.n && !(value.p[cut] == ':' && value.p[cut + 1] == ':')) ++cut;
    uint32_t index = 0;
    if (cut + 1 < value.n) {
      index = ParseDecimal(value.p + cut + 2);
    } else {
      cut = value.n;
    }
    text(FIELD_ICON, Text{value.p, cut});
    number(FIELD_ICON_INDEX, (int32_t)index);
  }
  for (const TextKey &k : kCommandKeys) {
    value = LegacyText(c, k.prefix, g, i);
    if (value.n != 0) text(k.field, value);
  }
  int32_t first = ButtonInt(c, P_OP, g, i);
  int32_t second = ButtonInt(c, P_2OP, g, i);
  number(FIELD_FLAG, LegacyHotKeyFlag(&c->hotKeySets, g, i, LegacyOptionFlags(first, second)));
}

// The output is on "BtnInfo".
void ButtonPass(Conversion *c) {
  SourceUse(c->source, S_BUTTONS);
  c->values = c->source->values.get();
  for (int g = 0; g < GROUP_COUNT && !c->out->failed; ++g) {
    Text title = LegacyText(c, -1, g, -1);
    if (title.n != 0) {
      LegacyGroupKey(c->key, g, FIELD_GROUP_TITLE);
      LegacyOutputAppendStr(c->out, c->key, strlen(c->key), title.p, title.n);
    }
    for (int i = 0; i < ITEM_COUNT; ++i) {
      if (ButtonInt(c, P_FLG, g, i) != 0) ConvertItem(c, g, i);
    }
  }
  c->values = nullptr;
  c->source->values.reset();
}

// Reads the codes of "HotKey"; the launcher's own hot key (the last code
// that names it) is left in *acHotKey.
void ReadHotKeys(Conversion *c, uint32_t *acHotKey) {
  SourceUse(c->source, S_HOTKEY);
  const RegFileLine *line = RegFileFirstLine(c->source->file);
  c->hotKeyLines = line != nullptr;
  // The walk's buffers are the sizes the store fills whole; the key names
  // are not used, and a value counts up to the 319 bytes of the text buffer.
  char key[REGFILE_NAME_MAX];
  char value[REGFILE_LINE_MAX];
  try {
    while (line != nullptr) {
      int kind = LINE_OTHER;
      line = RegFileNextLine(line, key, value, &kind);
      if (kind != LINE_KEY) continue;
      size_t n = strnlen(value, sizeof c->text - 1);
      memcpy(c->text, value, n);
      c->text[n] = '\0';
      uint32_t code = ParseDecimal(c->text);
      if (((code >> 16) & 0xFFu) / 50 == 2) *acHotKey = code;  // a later one replaces it
      c->hotKeys.push_back(code);
    }
  } catch (const std::bad_alloc &) {
    c->out->failed = 1;
  }
}

// The buttons that marked hot-key codes name, before they are converted.
void MarkHotKeyButtons(Conversion *c) {
  for (uint32_t code : c->hotKeys) LegacyHotKeyMark(&c->hotKeySets, code);
}

// The codes are applied through hotKeySets.
void HotKeyPass(Conversion *c) {
  if (!c->hotKeyLines) return;
  uint32_t acHotKey = 0;  // taken by ReadHotKeys
  for (size_t k = 0; k < c->hotKeys.size() && !c->out->failed; ++k)
    if (LegacyHotKeyApply(&c->hotKeySets, c->hotKeys[k], &acHotKey) != 0) c->out->failed = 1;
}

// Writes the launcher's hot key, when it has one, into "Option", which the
// output has not had (there were no settings).
void WriteAcHotKey(Conversion *c, uint32_t acHotKey) {
  if ((acHotKey & 0xFFFFu) == 0) return;
  LegacyOutputSwitch(c->out, kLayoutOptionSection);
  LegacyOutputAppendInt(c->out, kLayoutLauncherHotKey, sizeof kLayoutLauncherHotKey - 1, (int32_t)(acHotKey & 0xFFFFu));
}

void GroupMarkPass(Conversion *c) {
  const unsigned char *marks = c->marks;
  for (int k = 0; k < c->markCount && marks[k] != 0; ++k) {
    LegacyGroupKey(c->key, marks[k] - 1, FIELD_GROUP_FLAG);
    RegFile *later = &c->hotKeySets.later;
    if (RegFileSetInt(later, c->key, RegFileGetInt(later, c->key, 0) | 0x02) != 0) c->out->failed = 1;
  }
}

}  // namespace

// Closes the held backup file on every way out.
struct Holder {
  OsFile *file;
  void Release() {
    if (file != nullptr) OsFileClose(file);  // only read: a failed close loses nothing
    file = nullptr;
  }
  ~Holder() { Release(); }
};

namespace {

// The conversion of a read source, built whole in a temporary file begun
// for path: KEYED_CONVERTED with *file, or a failure.
int BuildFromSource(const char *path, Source *source, OsAtomicFile **file) {
  *file = nullptr;
  // The current layout (a conversion that ended first) is no keyed file:
  // converting it again would drop its buttons.
  if (RegFileGetInt(source->file, kLayoutButtonVersionKey, 0) != 0) return KEYED_NOT_CONVERTED;

  std::unique_ptr<LegacyOutput> out(new (std::nothrow) LegacyOutput);
  if (!out) return KEYED_NO_OUTPUT_MEMORY;
  std::unique_ptr<Conversion> c(new (std::nothrow) Conversion);
  if (!c) return KEYED_NO_OUTPUT_MEMORY;
  c->path = path;
  c->values = nullptr;
  c->markCount = 0;
  c->hotKeyLines = false;
  c->source = source;
  c->out = out.get();

  LegacyOutputOpen(out.get(), kLayoutHeaderSection);
  RegFile *header = source->file;
  RegFileGetStr(header, kLayoutCommentKey, c->text, COMMENT_SIZE, "");
  LegacyOutputSetStr(out.get(), kLayoutCommentKey, c->text);
  bool buttons = RegFileGetInt(header, kLayoutKeyedButtonVersionKey, 0) > 0;
  bool settings = RegFileGetInt(header, kLayoutOptionVersionKey, 0) > 0;
  bool hotKeys = RegFileGetInt(header, kLayoutKeyedHotKeyVersionKey, 0) > 0;
  if (buttons) {
    int version = 0;
    DllVersion(&version, nullptr, nullptr);
    LegacyOutputSetInt(out.get(), kLayoutButtonVersionKey, (int32_t)((uint32_t)version & 0xFFFFu));
  }
  if (settings) LegacyOutputSetInt(out.get(), kLayoutOptionVersionKey, LAYOUT_OPTION_DATA_VERSION);

  // The hot keys are read first, so that the launcher's own goes into
  // "Option" while it is loaded; the others are applied to "BtnInfo" after
  // the buttons as before, then the group marks, with "BtnInfo" still
  // loaded. Without settings, "Option" comes last, as it always did.
  uint32_t acHotKey = 0;
  if (hotKeys) ReadHotKeys(c.get(), &acHotKey);
  if (hotKeys) MarkHotKeyButtons(c.get());
  if (settings) SettingsPass(c.get(), acHotKey);
  // The rest goes into the file as it is made: "BtnInfo" (not there when no
  // line comes) and, after it, an "Option" of the launcher's hot key alone.
  LegacyOutputStream(out.get(), path, kLayoutButtonSection);
  if (buttons) ButtonPass(c.get());
  if (hotKeys) HotKeyPass(c.get());
  if (settings) GroupMarkPass(c.get());
  // The lines the hot keys and the group marks set, after the buttons'.
  LegacyOutputAppendLater(out.get(), &c->hotKeySets);
  if (!settings) WriteAcHotKey(c.get(), acHotKey);

  RegFileClose(source->file);
  *file = LegacyOutputFinish(out.get(), path);
  return *file != nullptr ? KEYED_CONVERTED : KEYED_NOT_CONVERTED;
}

}  // namespace

int BuildKeyedConversion(const char *path, const void *data, size_t size, OsAtomicFile **file) {
  *file = nullptr;
  std::unique_ptr<Source> source(new (std::nothrow) Source);
  if (!source) return KEYED_NO_SOURCE_MEMORY;
  if (path == nullptr || !SourceReadBytes(source.get(), path, data, size)) return KEYED_NOT_CONVERTED;
  return BuildFromSource(path, source.get(), file);
}

int ConvertKeyedBackup(const char *path) {
  std::unique_ptr<Source> source(new (std::nothrow) Source);
  if (!source) return KEYED_NO_SOURCE_MEMORY;
  if (path == nullptr) return KEYED_NOT_CONVERTED;
  Holder hold{OsFileOpen(path, OS_OPEN_READ)};
  // One read of the file: every section the conversion needs, and the
  // digest of the bytes they came from.
  FileDigest start;
  if (hold.file == nullptr || !SourceRead(source.get(), path, &start)) return KEYED_NOT_CONVERTED;
  OsAtomicFile *file = nullptr;
  int built = BuildFromSource(path, source.get(), &file);
  if (built != KEYED_CONVERTED) return built;

  // Read again through the handle held since before the first read: it is
  // the file at the path when OsFileIsAt says so, and it sees any write made
  // to that file meanwhile.
  FileDigest end;
  if (!end.ReadAll(hold.file) || !end.Same(start) || !OsFileIsAt(hold.file, path)) {
    OsAtomicAbort(file);
    return KEYED_NOT_REPLACED;  // changed meanwhile: left as it now is
  }
  // A read-only backup file is converted all the same; a replace that does
  // not happen gives its attributes back.
  uint32_t attributes = 0;
  bool known = OsGetAttributes(path, &attributes) == 0;
  OsSetNormalAttributes(path);
  hold.Release();  // a file held open cannot be replaced on Windows
  int rc = OsAtomicCommit(file);
  if (rc == OS_NOT_REPLACED) {
    if (known) OsSetAttributes(path, attributes);
    return KEYED_NOT_REPLACED;
  }
  return rc == OS_REPLACED_NOT_DURABLE ? KEYED_NOT_DURABLE : KEYED_CONVERTED;
}
