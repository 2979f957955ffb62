// The demo launcher that a fresh data folder starts with: three groups and a
// dozen buttons, Japanese titles in code page 932 (escaped: the sources are
// UTF-8 and clang cannot convert), with the trail bytes 0x5B, 0x5C, 0x5D and
// 0x7C that byte-wise code tends to trip over.
#include "stub_internal.h"

namespace kstub {
namespace {

// Low byte first: 0x0641 becomes 41 06. Bits above the sixteenth are dropped, so a value has to
// fit into 16 bits.
std::string U16(uint32_t v) { return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }
// Gives four bytes, low one first: 0x80000002 becomes 02 00 00 80. The list of chars fixes the
// length, so zero bytes are kept; building the string from a char pointer would stop at the first
// of them.
std::string U32(uint32_t v) {
  return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}

// Becomes the group's own entry. flag is stored in four bytes, but hotKey in two, although both
// are uint32_t here.
struct DemoGroup {
  int group;
  const char *title;
  uint32_t flag;
  uint32_t hotKey;
};

// A null text leaves its field out, so KBIGet gives 0 for it; an empty text is stored as a value
// of no bytes, and KBIGet gives 1 with size 0. title and icon are always stored and must not be
// null.
struct DemoButton {
  int group, item;
  const char *title, *icon;
  uint32_t iconIndex;
  const char *file1, *path1, *param1, *file2, *path2, *param2;  // null: no value
  uint32_t flag, hotKey;
};

// The low byte of a hot key is the key's character code: 0x0331 ends in 0x31, the digit 1. A hot
// key of 0 is still stored, as two zero bytes.
const DemoGroup kGroups[] = {
    {0, "\x83\x81\x83\x43\x83\x93", 0x00000001, 0x0331},                  // メイン, Ctrl+Shift+1
    {1, "\x83\x63\x81\x5b\x83\x8b", 0x00000000, 0x0332},                  // ツール
    {2, "\x83\x5c\x83\x74\x83\x67\x81\x95\x83\x51\x81\x5b\x83\x80", 0x80000002, 0},  // ソフト＆ゲーム
};

// Rows are stored in this order and get their log ids by it, so a row put in the middle renumbers
// all that follow. A hex escape takes in every hex digit after it, so plain text behind one must
// not begin with 0-9 or a-f. In the last row's path1, the first 0x5C separates two folders while
// the second is half of a character.
const DemoButton kButtons[] = {
    {0, 0, "\x83\x81\x83\x82\x92\xa0", "C:\\Windows\\System32\\notepad.exe", 0,  // メモ帳
     "C:\\Windows\\System32\\notepad.exe", "C:\\Windows", "", nullptr, nullptr, nullptr, 0x0001, 0x0641},
    {0, 1, "\x93\x64\x91\xec", "C:\\Windows\\System32\\calc.exe", 0,  // 電卓
     "calc.exe", "", "", nullptr, nullptr, nullptr, 0x0000, 0x0643},
    {0, 2, "\x83\x79\x83\x43\x83\x93\x83\x67", "C:\\Windows\\System32\\mspaint.exe", 0,  // ペイント
     "mspaint.exe", "", "", nullptr, nullptr, nullptr, 0x0000, 0},
    {0, 3, "\x83\x52\x83\x7d\x83\x93\x83\x68\x83\x76\x83\x8d\x83\x93\x83\x76\x83\x67",  // コマンドプロンプト
     "C:\\Windows\\System32\\cmd.exe", 0, "cmd.exe", "C:\\", "/k cd \\", "cmd.exe", "C:\\Windows",
     "/k ver", 0x0011, 0x0650},
    {1, 0, "\x83\x47\x83\x4e\x83\x58\x83\x76\x83\x8d\x81\x5b\x83\x89\x81\x5b",  // エクスプローラー
     "C:\\Windows\\explorer.exe", 0, "explorer.exe", "", "/e,C:\\", nullptr, nullptr, nullptr, 0x0000, 0x0645},
    {1, 1, "\x83\x52\x83\x93\x83\x67\x83\x8d\x81\x5b\x83\x8b\x83\x70\x83\x6c\x83\x8b",  // コントロールパネル
     "C:\\Windows\\System32\\shell32.dll", 21, "control.exe", "", "", nullptr, nullptr, nullptr, 0x0000, 0},
    {1, 2, "\x83\x5e\x83\x58\x83\x4e\x83\x7d\x83\x6c\x81\x5b\x83\x57\x83\x83\x81\x5b",  // タスクマネージャー
     "C:\\Windows\\System32\\taskmgr.exe", 0, "taskmgr.exe", "", "", nullptr, nullptr, nullptr, 0x0004, 0x0754},
    {1, 3, "\x83\x8c\x83\x57\x83\x58\x83\x67\x83\x8a\x83\x47\x83\x66\x83\x42\x83\x5e",  // レジストリエディタ
     "C:\\Windows\\regedit.exe", 0, "regedit.exe", "", "", nullptr, nullptr, nullptr, 0x0000, 0},
    {2, 0, "\x83\x5c\x81\x5b\x83\x58\x88\xea\x97\x97",  // ソース一覧, in C:\ソース
     "C:\\Windows\\System32\\shell32.dll", 4, "explorer.exe", "\x43\x3a\x5c\x83\x5c\x81\x5b\x83\x58",
     "\x43\x3a\x5c\x83\x5c\x81\x5b\x83\x58", nullptr, nullptr, nullptr, 0x0000, 0},
    {2, 1, "\x83\x7c\x81\x5b\x83\x5e\x83\x8b\x83\x54\x83\x43\x83\x67",  // ポータルサイト
     "C:\\Windows\\System32\\shell32.dll", 13, "http://www.example.com/", "", "", nullptr, nullptr, nullptr,
     0x0100, 0x0750},
    {2, 2, "\x83\x8f\x81\x5b\x83\x68\x83\x70\x83\x62\x83\x68",  // ワードパッド
     "C:\\Program Files\\Windows NT\\Accessories\\wordpad.exe", 0, "write.exe", "", "", nullptr, nullptr,
     nullptr, 0x0000, 0},
    {2, 3, "\x83\x5f\x83\x45\x83\x93\x83\x8d\x81\x5b\x83\x68",  // ダウンロード
     "C:\\Windows\\System32\\shell32.dll", 122, "explorer.exe",
     // マイドキュメント\ソフト
     "\x83\x7d\x83\x43\x83\x68\x83\x4c\x83\x85\x83\x81\x83\x93\x83\x67\x5c\x83\x5c\x83\x74\x83\x67", "",
     "\x83\x5d\x81\x5b\x83\x93.txt", "", "", 0xFFFFFFFF, 0x0744},  // ゾーン.txt
};

}  // namespace

// Fills the whole launcher in memory and writes nothing to disk. What `data` held before is
// discarded, except that nextLogId is simply overwritten at the end.
void SeedDemo(LauncherData *data) {
  data->items.clear();
  data->options.clear();
  data->logIds.clear();
  for (const DemoGroup &g : kGroups) {
    // The group's entry sits in the same map as its buttons, told apart by the item number
    // GROUP_ITEM. The reference stays good while further entries are added, as a std::map does not
    // move its elements.
    Fields &f = data->items[EntryKey{g.group, GROUP_ITEM}];
    f[FIELD_GROUP_TITLE] = g.title;
    f[FIELD_GROUP_FLAG] = U32(g.flag);
    f[FIELD_GROUP_HOT_KEY] = U16(g.hotKey);
  }
  uint32_t id = 1;
  for (const DemoButton &b : kButtons) {
    Fields &f = data->items[EntryKey{b.group, b.item}];
    // The button and the log list must carry the same id, so the increment waits until the second
    // use.
    f[FIELD_LOG_ID] = U32(id);
    data->logIds.push_back(id++);
    f[FIELD_TITLE] = b.title;
    f[FIELD_ICON] = b.icon;
    f[FIELD_ICON_INDEX] = U16(b.iconIndex);
    // texts and codes run in parallel: the text at position i goes into the field at position i. A
    // field added to one needs its partner at the same place in the other, and the loop's count of
    // 6 raised.
    const char *texts[] = {b.file1, b.path1, b.param1, b.file2, b.path2, b.param2};
    const int codes[] = {FIELD_FILE1, FIELD_PATH1, FIELD_PARAM1, FIELD_FILE2, FIELD_PATH2, FIELD_PARAM2};
    for (int i = 0; i < 6; ++i)
      if (texts[i] != nullptr) f[codes[i]] = texts[i];
    f[FIELD_FLAG] = U32(b.flag);
    f[FIELD_HOT_KEY] = U16(b.hotKey);
  }
  // The first id not used above: the twelve buttons take 1 to 12, so this is 13. A lower value
  // would let KBLGetNewLogID hand out an id that a demo button already has.
  data->nextLogId = id;
  // Replaces the whole option map. Any name not listed here reads as 0 through GetOpDWORD.
  data->options = Options{
      {"ActStyle", 1537}, {"SGroup", 0}, {"MaxGroup", 10}, {"TipTextTime", 500},
      {"640,480", 0x00040003}, {"800,600", 0x00050004}, {"1024,768", 0x00060005},
      {"1280,1024", 0x00080006},
  };
}

}  // namespace kstub
