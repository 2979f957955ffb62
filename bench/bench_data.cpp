// Generators of the benchmark's inputs (see bench_data.h).
#include "bench/bench_data.h"

#include "engine/engine.h"
#include "launcher/KStdLib.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace kbkbench {
namespace {

// Katakana whose second byte is an ASCII delimiter: ソ 83 5C "\", ゾ 83 5D "]",
// ー 81 5B "[", ポ 83 7C "|"; the rest are plain two-byte letters.
const char kSo[] = "\x83\x5C";
const char kZo[] = "\x83\x5D";
const char kBar[] = "\x81\x5B";
const char kPo[] = "\x83\x7C";
const char kTa[] = "\x83\x5E";
const char kRu[] = "\x83\x8B";
const char kFu[] = "\x83\x74";
const char kTo[] = "\x83\x67";
const char kGu[] = "\x83\x4F";
const char kPu[] = "\x83\x76";

// The result is cut at 63 bytes. Callers whose format has a single conversion leave b at 0, and
// snprintf ignores the surplus argument.
std::string Format(const char *fmt, long a, long b = 0) {
  char buf[64];
  snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// The two-byte letter before the closing bracket ends in 0x5C, so a reader going byte by byte
// would see a backslash in front of "]". Group 7 ends in "07".
std::string GroupTitle(int g) {
  return std::string(kGu) + kRu + kBar + kPu + "[" + kSo + "]" + Format("%02ld", g);
}

// The texts of one button, about 200 bytes in all, the size of a
// typical registration.
struct ButtonTexts {
  std::string title, icon, file1, path1, param1, file2, path2, param2;
};

// The texts depend on g and i alone, so the registration and both legacy files carry identical
// texts for the same pair. The suffix n, "3_12" for group 3 and item 12, keeps the titles of
// different buttons apart.
ButtonTexts MakeButtonTexts(int g, int i) {
  ButtonTexts t;
  std::string n = Format("%ld_%ld", g, i);
  t.title = std::string(kPo) + kBar + kTa + kRu + kSo + kZo + " " + n;
  t.icon = std::string("C:\\Tools\\") + kSo + kFu + kTo + "\\a" + n + ".exe";
  t.file1 = std::string("C:\\Program Files\\") + kSo + kBar + "\\r" + n + ".exe";
  t.path1 = std::string("C:\\Work\\") + kZo + "\\" + n;
  t.param1 = std::string("/o ") + kPo + n;
  t.file2 = std::string("D:\\") + kTa + kBar + kRu + "\\e" + n + ".exe";
  t.path2 = std::string("D:\\") + kPo + kSo;
  t.param2 = std::string("-v [") + kZo + "]";
  return t;
}

// A legacy hot-key code: key code, target byte, item byte.
uint32_t HotKeyCode(uint32_t key, uint32_t target, uint32_t itemByte) {
  // Example: key 0x0231, target 1 and item byte 101 (0x65) give 0x65010231. Only the key is
  // masked, so target must stay below 256 or it would spill into the item byte.
  return (itemByte << 24) | (target << 16) | (key & 0xFFFF);
}

// The hot keys both legacy files carry: one per group, twenty buttons of
// each group (half of them marked), and the launcher's own.
std::vector<uint32_t> LegacyHotKeys(int itemsPerGroup) {
  // Targets do not overlap: 0 to 49 for buttons, 50 to 99 for groups, 100 for the launcher. An
  // item byte of 100 or more carries the mark, so button 1 is stored as 101. With twenty or more
  // items per group the list has 50 * 21 + 1 = 1051 codes.
  std::vector<uint32_t> codes;
  int buttons = itemsPerGroup < 20 ? itemsPerGroup : 20;
  for (int g = 0; g < 50; g++) {
    codes.push_back(HotKeyCode(0x0341 + g, 50 + g, g % 2 ? 100 : 0));
    for (int i = 0; i < buttons; i++) codes.push_back(HotKeyCode(0x0230 + i, g, i + (i % 2 ? 100 : 0)));
  }
  codes.push_back(HotKeyCode(0x0651, 100, 0));
  return codes;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become four characters. A last group of one or two bytes is filled with zero
// bits and closed with "==" or "=", and n = 0 gives an empty string.
std::string Base64(const unsigned char *p, int n) {
  std::string s;
  for (int i = 0; i < n; i += 3) {
    uint32_t v = (uint32_t)p[i] << 16;
    if (i + 1 < n) v |= (uint32_t)p[i + 1] << 8;
    if (i + 2 < n) v |= p[i + 2];
    s += kB64[(v >> 18) & 63];
    s += kB64[(v >> 12) & 63];
    s += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
    s += i + 2 < n ? kB64[v & 63] : '=';
  }
  return s;
}

// Writes every line with CR LF; false on any failed write or close.
bool WriteLines(const std::string &path, const std::vector<std::string> &lines) {
  // Binary mode keeps a text-mode stream from turning the LF of each CR LF into another CR LF.
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  for (const std::string &line : lines) {
    fwrite(line.data(), 1, line.size(), f);
    fwrite("\r\n", 1, 2, f);
  }
  // The stream's error flag is sticky, so one test covers all the writes above. Closing flushes
  // what is still buffered and can fail by itself, so its result counts too.
  bool ok = ferror(f) == 0;
  if (fclose(f) != 0) ok = false;
  return ok;
}

// Little-endian on every host, and written byte by byte because the binary record has fields at
// odd offsets such as 529 and 1825.
void PutU32(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

// Copies text into a fixed field, NUL-terminated when it is shorter.
void PutText(unsigned char *p, size_t field, const std::string &text) {
  // Clearing the whole field first leaves zeros after a short text. A text of exactly the field's
  // length has no terminator, and a longer one is cut at the byte, even inside a two-byte letter.
  memset(p, 0, field);
  memcpy(p, text.data(), text.size() < field ? text.size() : field);
}

}  // namespace

std::vector<LauncherField> MakeLauncherFields(int buttons) {
  std::vector<LauncherField> out;
  const int per = 200;
  // Rounded up: 450 buttons give 3 groups holding 200, 200 and 50. With 0 buttons there is no
  // group and the list is empty.
  int groups = (buttons + per - 1) / per;
  auto text = [&](int g, int i, int f, const std::string &s) { out.push_back({g, i, f, s, 0, false}); };
  auto num = [&](int g, int i, int f, long v) { out.push_back({g, i, f, std::string(), v, true}); };
  for (int g = 0; g < groups; g++) {
    text(g, GROUP_ITEM, FIELD_GROUP_TITLE, GroupTitle(g));
    num(g, GROUP_ITEM, FIELD_GROUP_FLAG, g % 4);
    num(g, GROUP_ITEM, FIELD_GROUP_HOT_KEY, 0x0341 + g);
    int count = buttons - g * per < per ? buttons - g * per : per;
    for (int i = 0; i < count; i++) {
      ButtonTexts t = MakeButtonTexts(g, i);
      text(g, i, FIELD_TITLE, t.title);
      text(g, i, FIELD_ICON, t.icon);
      num(g, i, FIELD_ICON_INDEX, i % 7);
      text(g, i, FIELD_FILE1, t.file1);
      text(g, i, FIELD_PATH1, t.path1);
      text(g, i, FIELD_PARAM1, t.param1);
      text(g, i, FIELD_FILE2, t.file2);
      text(g, i, FIELD_PATH2, t.path2);
      text(g, i, FIELD_PARAM2, t.param2);
      // As 37 is odd, 128 successive items run through all values from 0 to 127; item 4 gives 148
      // & 0x7F = 20. The hot keys below repeat after 64 items.
      num(g, i, FIELD_FLAG, (i * 37) & 0x7F);
      num(g, i, FIELD_HOT_KEY, 0x0230 + i % 64);
    }
  }
  return out;
}

// The options are stored before the item set is created, so they remain written when this returns
// -1.
int StoreLauncher(const std::vector<LauncherField> &fields) {
  static const char *const kOptions[] = {"ActStyle", "SGroup", "MaxGroup", "TipTextTime",
                                         "320,240", "640,480", "1024,768", "1280,1024"};
  for (size_t k = 0; k < sizeof kOptions / sizeof kOptions[0]; k++)
    SetOpDWORD(kOptions[k], (uint32_t)(1536 + 17 * k));
  KBISET set = KBICreate(0);
  if (set == nullptr) return -1;
  for (const LauncherField &f : fields) {
    if (!f.numeric) {
      KBISet(set, f.group, f.item, f.field, f.text.data(), (int)f.text.size());
      continue;
    }
    unsigned char cell[4];
    PutU32(cell, (uint32_t)f.value);
    // The two flag fields are stored as four bytes, the other numbers as two. Since the cell is
    // little-endian, its first two bytes are the low half of the value.
    bool wide = f.field == FIELD_FLAG || f.field == FIELD_GROUP_FLAG;
    KBISet(set, f.group, f.item, f.field, cell, wide ? 4 : 2);
  }
  KBIRelease(set);
  return 0;
}

int WriteKeyedLegacyFile(const std::string &path, int itemsPerGroup) {
  std::vector<std::string> lines = {
      "[KBKFileHeader]",
      std::string("Comment=") + kPo + kBar + kTa + kRu + " [" + kSo + kZo + "] keyed",
      "ApDataVer=1", "OpDataVer=1", "HotKeyDataVer=1",
      "[Option]", "ActStyle=1537", "SGroup=2", "MaxGroup=30", "TipTextTime=196608500",
      "AcHotKey=1617", "320,240=1", "400,300=2", "512,384=3", "640,480=4", "800,600=5",
      "1024,768=6", "1056,400=7", "1152,864=8", "1280,1024=9", "1600,1200=10", "2048,1536=11"};
  unsigned char gm[51];
  for (int b = 0; b < 50; b++) gm[b] = (unsigned char)(b + 1);
  gm[50] = 0;
  lines.push_back(Format("GM=%ld", sizeof gm));
  // A chunk of 54 bytes makes 72 Base64 characters. The 51 bytes here fit in one chunk,
  // GM[000000], of 68 characters without padding.
  for (int c = 0; c * 54 < (int)sizeof gm; c++) {
    int n = (int)sizeof gm - c * 54 < 54 ? (int)sizeof gm - c * 54 : 54;
    lines.push_back(Format("GM[%06ld]=", c) + Base64(gm + c * 54, n));
  }
  lines.push_back("[AP]");
  for (int g = 0; g < 50; g++) lines.push_back(Format("Group%02ld=", g) + GroupTitle(g));
  for (int g = 0; g < 50; g++) {
    for (int i = 0; i < itemsPerGroup; i++) {
      ButtonTexts t = MakeButtonTexts(g, i);
      // Two digits each for group and item, so group 3, item 7 is "0307". The key stays at four
      // digits only while itemsPerGroup is at most 100.
      std::string gi = Format("%02ld%02ld", g, i);
      lines.push_back("Flg" + gi + "=1");
      lines.push_back("AT" + gi + "=" + t.title);
      lines.push_back("AI" + gi + "=" + t.icon + Format("::%ld", i % 7));
      lines.push_back("AP" + gi + "=" + t.file1);
      lines.push_back("APP" + gi + "=" + t.path1);
      lines.push_back("PA" + gi + "=" + t.param1);
      lines.push_back("2AP" + gi + "=" + t.file2);
      lines.push_back("2APP" + gi + "=" + t.path2);
      lines.push_back("2PA" + gi + "=" + t.param2);
      // The two options run through all 16 pairs of 0 to 3 every 16 items; item 6 gets OP 2 and
      // 2OP 1.
      lines.push_back("OP" + gi + Format("=%ld", i % 4));
      lines.push_back("2OP" + gi + Format("=%ld", (i / 4) % 4));
    }
  }
  lines.push_back("[HotKey]");
  std::vector<uint32_t> codes = LegacyHotKeys(itemsPerGroup);
  for (size_t k = 0; k < codes.size(); k++)
    lines.push_back(Format("HK%04ld=", (long)k) + Format("%lu", (unsigned long)codes[k]));
  return WriteLines(path, lines) ? 0 : -1;
}

int WriteBinaryLegacyFile(const std::string &path, int records) {
  std::vector<uint32_t> codes = LegacyHotKeys(100);
  // 114 bytes of fixed fields and 50 titles of 128 bytes make 6514. Both counts in the header must
  // match the records written below: first the hot keys, then the buttons.
  unsigned char header[6514];
  memset(header, 0, sizeof header);
  PutText(header + 0, 30, "KavelLauncher BackupFile");
  PutText(header + 30, 68, std::string(kPo) + kBar + kTa + kRu + " [" + kSo + kZo + "] binary");
  PutU32(header + 98, (uint32_t)codes.size());
  PutU32(header + 102, (uint32_t)records);
  for (int g = 0; g < 50; g++) PutText(header + 114 + 128 * g, 128, GroupTitle(g));

  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return -1;
  fwrite(header, 1, sizeof header, f);
  for (uint32_t code : codes) {
    unsigned char rec[8];
    PutU32(rec, 0);
    PutU32(rec + 4, code);
    fwrite(rec, 1, sizeof rec, f);
  }
  // Rounded up so that the group number stays below 50: 120 records give 3 per group and fill
  // groups 0 to 39.
  int per = (records + 49) / 50;
  if (per < 1) per = 1;
  for (int n = 0; n < records; n++) {
    int g = n / per, i = n % per;
    ButtonTexts t = MakeButtonTexts(g, i);
    // The fields are packed without gaps up to offset 1833; the record's last byte stays zero.
    unsigned char rec[1834];
    memset(rec, 0, sizeof rec);
    PutU32(rec + 0, (uint32_t)g);
    PutU32(rec + 4, (uint32_t)i);
    PutText(rec + 8, 256, t.title);
    PutText(rec + 264, 265, t.icon + Format("::%ld", i % 7));
    PutText(rec + 529, 260, t.file1);
    PutText(rec + 789, 260, t.file2);
    PutText(rec + 1049, 260, t.path1);
    PutText(rec + 1309, 260, t.path2);
    PutText(rec + 1569, 128, t.param1);
    PutText(rec + 1697, 128, t.param2);
    PutU32(rec + 1825, (uint32_t)(i % 4));
    PutU32(rec + 1829, (uint32_t)((i / 4) % 4));
    fwrite(rec, 1, sizeof rec, f);
  }
  bool ok = ferror(f) == 0;
  if (fclose(f) != 0) ok = false;
  return ok ? 0 : -1;
}

}  // namespace kbkbench
