// kbk, run in-process on the stand-in launcher: every command's exit codes
// and output, golden output of show and diff, JSON read back, scheduled
// backups with --keep, restores with their undo backups.
#include "KStdStub.h"
#include "cli/kbk.h"
#include "cli/kbk_model.h"
#include "cli/kbk_text.h"
#include "engine/engine.h"
#include "engine/undo.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

using namespace kbktest;

namespace {

const std::string kFixtures = KBK_CLI_FIXTURES;

std::string Fixture(const std::string &name) { return ReadFileBytes(kFixtures + "/" + name); }

// Golden output: KBK_UPDATE_GOLDEN=1 writes what a run printed as the new
// golden file (to be read over before it is committed).
std::string Golden(const std::string &name, const std::string &actual) {
  if (getenv("KBK_UPDATE_GOLDEN") != nullptr) WriteFileBytes(kFixtures + "/" + name, actual);
  return Fixture(name);
}

std::string Utf8(const std::string &cp932) { return Cp932ToUtf8(cp932); }

// ---- A tiny JSON reader: enough to read kbk's output back and to refuse
// anything that is not JSON. ----

struct Json {
  enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json &operator[](const std::string &key) const {
    static const Json missing;
    for (const auto &m : members)
      if (m.first == key) return m.second;
    return missing;
  }
  const Json &operator[](size_t i) const {
    static const Json missing;
    return i < items.size() ? items[i] : missing;
  }
  bool Has(const std::string &key) const {
    for (const auto &m : members)
      if (m.first == key) return true;
    return false;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string &s) : s_(s) {}
  bool Read(Json *out) {
    if (!Value(out, 0)) return false;
    Space();
    return i_ == s_.size();
  }

 private:
  const std::string &s_;
  size_t i_ = 0;

  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool Literal(const char *word) {
    size_t n = strlen(word);
    if (s_.compare(i_, n, word) != 0) return false;
    i_ += n;
    return true;
  }
  static void PutUtf8(std::string *out, unsigned cp) {
    if (cp < 0x80) {
      *out += (char)cp;
    } else if (cp < 0x800) {
      *out += (char)(0xC0 | cp >> 6);
      *out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += (char)(0xE0 | cp >> 12);
      *out += (char)(0x80 | ((cp >> 6) & 0x3F));
      *out += (char)(0x80 | (cp & 0x3F));
    } else {
      *out += (char)(0xF0 | cp >> 18);
      *out += (char)(0x80 | ((cp >> 12) & 0x3F));
      *out += (char)(0x80 | ((cp >> 6) & 0x3F));
      *out += (char)(0x80 | (cp & 0x3F));
    }
  }
  bool Hex4(unsigned *cp) {
    if (i_ + 4 > s_.size()) return false;
    *cp = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      *cp = *cp * 16 + (unsigned)d;
    }
    return true;
  }
  bool String(std::string *out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size()) {
      unsigned char c = (unsigned char)s_[i_++];
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        *out += (char)c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low;
            if (!Literal("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          PutUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Number(double *out) {
    size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !isdigit((unsigned char)s_[i_])) return false;
    if (s_[i_] == '0' && i_ + 1 < s_.size() && isdigit((unsigned char)s_[i_ + 1])) return false;
    while (i_ < s_.size() && isdigit((unsigned char)s_[i_])) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size() || !isdigit((unsigned char)s_[i_])) return false;
      while (i_ < s_.size() && isdigit((unsigned char)s_[i_])) ++i_;
    }
    *out = std::stod(s_.substr(start, i_ - start));
    return true;
  }
  bool Value(Json *out, int depth) {
    if (depth > 64) return false;
    Space();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') {
      out->kind = Json::OBJECT;
      ++i_;
      Space();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        Space();
        std::string key;
        if (!String(&key)) return false;
        Space();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        Json value;
        if (!Value(&value, depth + 1)) return false;
        out->members.emplace_back(key, value);
        Space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        return i_ < s_.size() && s_[i_++] == '}';
      }
    }
    if (c == '[') {
      out->kind = Json::ARRAY;
      ++i_;
      Space();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        Json value;
        if (!Value(&value, depth + 1)) return false;
        out->items.push_back(value);
        Space();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        return i_ < s_.size() && s_[i_++] == ']';
      }
    }
    if (c == '"') {
      out->kind = Json::STRING;
      return String(&out->text);
    }
    if (Literal("true")) return out->kind = Json::BOOL, out->boolean = true, true;
    if (Literal("false")) return out->kind = Json::BOOL, true;
    if (Literal("null")) return out->kind = Json::NUL, true;
    out->kind = Json::NUMBER;
    return Number(&out->number);
  }
};

TEST(CliJsonReader, RefusesWhatIsNotJson) {
  for (const char *bad : {"{", "{\"a\":}", "[1,]", "\"\x01\"", "{\"a\" 1}", "01", "[1] x", "{'a':1}"}) {
    Json j;
    EXPECT_FALSE(JsonReader(bad).Read(&j)) << bad;
  }
  Json j;
  ASSERT_TRUE(JsonReader("{\"a\": [1, -2.5, \"\\u00e9\\ud83d\\ude00\"], \"b\": null}").Read(&j));
  EXPECT_EQ(j["a"][1].number, -2.5);
  EXPECT_EQ(j["a"][2].text, "\xC3\xA9\xF0\x9F\x98\x80");
}

// ---- The stand-in launcher and kbk in-process ----

struct Result {
  int code;
  std::string out, err;
};

int g_exitCalls;
int g_exitAnswer;
int FakeExitLauncher(void *) {
  ++g_exitCalls;
  return g_exitAnswer;
}

// Everything of the launcher a restore can change, as the launcher reports
// it: the options by name, and every field of every entry but its log id.
struct LauncherState {
  std::map<std::string, uint32_t> options;
  std::map<std::tuple<int, int, int>, std::string> fields;
  bool operator==(const LauncherState &o) const { return options == o.options && fields == o.fields; }
};

void PrintTo(const LauncherState &s, std::ostream *os) {
  for (const auto &o : s.options) *os << "\n  " << o.first << "=" << o.second;
  for (const auto &f : s.fields) {
    *os << "\n  " << std::get<0>(f.first) << "/" << std::get<1>(f.first) << "/" << std::get<2>(f.first) << "=";
    for (unsigned char c : f.second) *os << (c >= 0x20 && c < 0x7F ? std::string(1, (char)c) : "\\x" + std::to_string(c));
  }
}

const char *const kOptionNames[] = {"ActStyle", "SGroup",   "MaxGroup", "TipTextTime", "320,240",
                                    "400,300",  "512,384",  "640,480",  "800,600",     "1024,768",
                                    "1056,400", "1152,864", "1280,1024", "1600,1200",  "2048,1536"};

LauncherState CaptureLauncher() {
  static const int kFields[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22};
  LauncherState state;
  for (const char *name : kOptionNames) state.options[name] = GetOpDWORD(name);
  KBISET set = KBILoad(0, 1);
  int group = 0, item = 0;
  for (int index = 0;; ++index) {
    int rc = KBIFind(set, index, &group, &item);
    if (rc < 0) break;
    if (rc != 1) continue;
    for (int field : kFields) {
      char buf[1024];
      int n = KStubStoredField(group, item, field, buf, sizeof buf);
      if (n >= 0) state.fields[{group, item, field}] = std::string(buf, (size_t)n);
    }
  }
  KBIRelease(set);
  return state;
}

std::string U16(unsigned v) { return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

class CliTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string data = dir.File("data");
  // The converters' temporary files have fixed names: a folder of our own
  // keeps tests that run beside us out of them.
  std::string temp = MakeFolder(dir.File("temp"));
  TempFolderOverride tempOverride{temp};

  static std::string MakeFolder(const std::string &path) {
    OsMakeFolder(path.c_str());
    return path;
  }

  void SetUp() override {
    ASSERT_EQ(KStubReset(data.c_str(), KSTUB_SEED_EMPTY), 0);
    g_exitCalls = 0;
    g_exitAnswer = 0;
  }
  void TearDown() override {
    OsSetFaultHook(nullptr);
    KStubReset(nullptr, KSTUB_SEED_EMPTY);
  }

  Result Run(std::vector<std::string> args, bool progressBar = false) {
    args.insert(args.begin(), "kbk");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Result r;
    KbkIo io;
    io.out = &r.out;
    io.err = &r.err;
    io.progressBar = progressBar;
    io.exitLauncher = FakeExitLauncher;
    r.code = KbkRun((int)args.size(), argv.data(), &io);
    return r;
  }

  // A fixture copied into the scratch folder, so that it may be changed.
  std::string Copy(const std::string &fixture, const std::string &as) {
    std::string path = dir.File(as);
    WriteFileBytes(path, Fixture(fixture));
    return path;
  }

  // The launcher before a restore: a group and two buttons, and options
  // with the screen size 800,600 unset.
  void SeedLauncher() {
    KBISET set = KBICreate(0);
    ASSERT_NE(set, nullptr);
    auto text = [&](int g, int i, int f, const std::string &t) { KBISet(set, g, i, f, t.data(), (int)t.size()); };
    text(0, 0xFFFF, FIELD_GROUP_TITLE, "\x83\x5c\x81\x5b\x83\x58");  // ソース
    std::string flag = U32(5), hot = U16(0x0674);
    KBISet(set, 0, 0xFFFF, FIELD_GROUP_FLAG, flag.data(), 4);
    KBISet(set, 0, 0xFFFF, FIELD_GROUP_HOT_KEY, hot.data(), 2);
    text(0, 3, FIELD_TITLE, "\x83\x7c\x83\x5d");  // ポゾ
    text(0, 3, FIELD_FILE1, "C:\\\x83\x5c\\a.exe");
    text(0, 3, FIELD_PARAM2, "");
    std::string minus = U32(0xFFFFFFFFu);
    KBISet(set, 0, 3, FIELD_FLAG, minus.data(), 4);
    text(4, 17, FIELD_TITLE, "x");
    KBIRelease(set);
    SetOpDWORD("ActStyle", 7);
    SetOpDWORD("SGroup", 2);
    SetOpDWORD("MaxGroup", 10);
    SetOpDWORD("TipTextTime", 0);
    SetOpDWORD("640,480", 9);
  }

  std::vector<std::string> UndoFiles() {
    std::vector<std::string> names;
    ScratchDirList(data + kSep + "Undo", &names);
    return names;
  }

  static void ScratchDirList(const std::string &folder, std::vector<std::string> *names) {
    OsListFolder(folder.c_str(), [](const char *name, void *ctx) { ((std::vector<std::string> *)ctx)->push_back(name); },
                 names);
    std::sort(names->begin(), names->end());
  }

#ifdef _WIN32
  const std::string kSep = "\\";
#else
  const std::string kSep = "/";
#endif
};

std::string Replace(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// ---- The command line ----

TEST_F(CliTest, CommandLineErrorsAreUsageErrors) {
  std::string file = Copy("rich.kbk", "r.kbk");
  struct Row {
    std::vector<std::string> args;
    int code;
    const char *says;
  } rows[] = {
      {{}, KBK_EXIT_USAGE, "usage: kbk COMMAND"},
      {{"frob"}, KBK_EXIT_USAGE, "unknown command frob"},
      {{"show"}, KBK_EXIT_USAGE, "missing argument"},
      {{"show", file, file}, KBK_EXIT_USAGE, "too many arguments"},
      {{"show", "--bogus", file}, KBK_EXIT_USAGE, "unknown option --bogus"},
      {{"check", "-x", file}, KBK_EXIT_USAGE, "unknown option -x"},
      {{"restore", "--json", file}, KBK_EXIT_USAGE, "unknown option --json"},
      {{"backup", dir.path(), "--keep"}, KBK_EXIT_USAGE, "needs a value"},
      {{"backup", dir.path(), "--keep", "0"}, KBK_EXIT_USAGE, "at least 1"},
      {{"backup", dir.path(), "--keep=x"}, KBK_EXIT_USAGE, "at least 1"},
      {{"backup", dir.File("one.kbk"), "--keep", "2"}, KBK_EXIT_USAGE, "needs a folder"},
      {{"undo", "extra"}, KBK_EXIT_USAGE, "too many arguments"},
      {{"help", "frob"}, KBK_EXIT_USAGE, "unknown command"},
  };
  for (const Row &row : rows) {
    Result r = Run(row.args);
    EXPECT_EQ(r.code, row.code) << row.args.size();
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(FileExists(dir.File("one.kbk")));
  EXPECT_EQ(g_exitCalls, 0);
}

TEST_F(CliTest, HelpForEveryCommandListsTheExitCodes) {
  Result main = Run({"--help"});
  EXPECT_EQ(main.code, 0);
  for (const char *command : {"show", "diff", "check", "convert", "backup", "restore", "undo"}) {
    EXPECT_NE(main.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    Result r = Run({command, "--help"});
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_EQ(r.out.find(std::string("usage: kbk ") + command), 0u) << r.out;
    EXPECT_NE(r.out.find("  15  undo: there is no undo backup"), std::string::npos) << command;
    EXPECT_EQ(Run({"help", command}).out.find(std::string("usage: kbk ") + command), 0u);
  }
  for (int code = 0; code <= 15; ++code) {
    char row[8];
    snprintf(row, sizeof row, "\n  %2d  ", code);
    EXPECT_NE(main.out.find(row), std::string::npos) << code;
  }
}

// ---- show ----

TEST_F(CliTest, ShowPrintsEveryFieldAsTheGoldenFile) {
  std::string file = Copy("rich.kbk", "rich.kbk");
  Result r = Run({"show", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string shown = Replace(r.out, file, "<FILE>");
  EXPECT_EQ(shown, Golden("show_rich.txt", shown));
  EXPECT_EQ(ReadFileBytes(file), Fixture("rich.kbk"));
}

TEST_F(CliTest, ShowJsonReadsBack) {
  std::string file = Copy("rich.kbk", "rich.kbk");
  Result r = Run({"show", file, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json j;
  ASSERT_TRUE(JsonReader(r.out).Read(&j)) << r.out;
  EXPECT_EQ(j["file"].text, file);
  EXPECT_EQ(j["format"].text, "current");
  EXPECT_EQ(j["title"].text, Utf8("\x83\x5c\x83\x74\x83\x67\x90\xae\x97\x9d\x81\x5b[\x83\x7c]"));  // ソフト整理ー[ポ]
  EXPECT_EQ(j["buttonDataVersion"].number, 30);
  EXPECT_EQ(j["optionDataVersion"].number, 20);
  EXPECT_EQ(j["settings"]["ActStyle"].number, 1024);
  EXPECT_EQ(j["settings"]["1024,768"].number, -1);
  EXPECT_EQ(j["settings"]["AcHotKey"].number, 1652);
  EXPECT_FALSE(j["settings"].Has("320,240"));
  ASSERT_EQ(j["groups"].items.size(), 3u);
  const Json &g0 = j["groups"][0];
  EXPECT_EQ(g0["group"].number, 0);
  EXPECT_EQ(g0["flags"].number, 3);
  EXPECT_EQ(g0["hotKey"].number, 0x0674);
  EXPECT_EQ(g0["hotKeyText"].text, "Ctrl+Alt+F5");
  const Json &b = g0["buttons"][0];
  EXPECT_EQ(b["title"].text, Utf8("\x95\x5c\x8e\xa6\x83\x5c\x83\x74\x83\x67" "2"));  // the later key wins
  EXPECT_EQ(b["icon"].text, Utf8("C:\\\x95\x5c\x8e\xa6\\\x83\x5c\x83\x74\x83\x67.exe"));
  EXPECT_EQ(b["iconIndex"].number, 2);
  EXPECT_EQ(b["command1"]["parameters"].text, Utf8("/x \"\x83\x5d\x81\x5b\x83\x93\" a=b"));
  EXPECT_EQ(b["command2"]["path"].text, "");
  EXPECT_EQ(b["command2"]["parameters"].text, Utf8("|\x83\x7c|"));
  EXPECT_EQ(b["flags"].number, 66);
  EXPECT_EQ(b["hotKeyText"].text, "Ctrl+Alt+A");
  const Json &odd = g0["buttons"][1];
  EXPECT_EQ(odd["flags"].number, -1);
  EXPECT_EQ(odd["hotKey"].number, 70000 & 0xFFFF);  // stored as its low 16 bits
  EXPECT_FALSE(odd.Has("command1"));
  const Json &g1 = j["groups"][1];
  EXPECT_EQ(g1["buttons"][0]["item"].number, 5);
  EXPECT_EQ(g1["buttons"][0]["otherFields"]["GroupTitle"].text, "odd");
  EXPECT_EQ(g1["buttons"][0]["hotKeyText"].text, "F1 (extended)");
  const Json &g12 = j["groups"][2];
  EXPECT_EQ(g12["group"].number, 12);
  EXPECT_FALSE(g12["hasGroupEntry"].boolean);
  EXPECT_EQ(g12["buttons"][0]["iconIndex"].number, 1);
  ASSERT_EQ(j["ignoredKeys"].items.size(), 1u);
  EXPECT_EQ(j["ignoredKeys"][0].text, "Unknown");
}

TEST_F(CliTest, ShowReadsLegacyFilesWithoutTouchingThem) {
  LegacyBinaryBuilder legacy;
  legacy.title = "\x8b\x8c\x83\x5c";  // 旧ソ
  legacy.groupTitles[2] = "\x83\x4f\x83\x8b\x81\x5b\x83\x76";  // グループ
  LegacyButtonRecord button;
  button.group = 2;
  button.item = 7;
  button.title = "\x83\x7c\x83\x93\x83\x76";  // ポンプ
  button.icon = "C:\\\x83\x5c\\i.ico::4";
  button.option1 = 1;
  legacy.buttons.push_back(button);
  legacy.hotKeys.push_back(LegacyCode(0, 52, 0x0674));  // kind 1: the hot key of group 2
  std::string binary = dir.File("old.bin");
  WriteFileBytes(binary, legacy.Build());
  std::string keyed = Copy("keyed.kbk", "keyed.kbk");
  std::string before = ReadFileBytes(binary);

  Result r = Run({"show", "--json", binary});
  ASSERT_EQ(r.code, 0) << r.err;
  Json j;
  ASSERT_TRUE(JsonReader(r.out).Read(&j)) << r.out;
  EXPECT_EQ(j["format"].text, "legacy-binary");
  EXPECT_EQ(j["title"].text, Utf8(legacy.title));
  EXPECT_EQ(j["optionDataVersion"].kind, Json::NUL);
  const Json &g = j["groups"][0];
  EXPECT_EQ(g["group"].number, 2);
  EXPECT_EQ(g["title"].text, Utf8(legacy.groupTitles[2]));
  EXPECT_EQ(g["buttons"][0]["item"].number, 7);
  EXPECT_EQ(g["buttons"][0]["icon"].text, Utf8("C:\\\x83\x5c\\i.ico"));
  EXPECT_EQ(g["buttons"][0]["iconIndex"].number, 4);
  EXPECT_EQ(g["hotKeyText"].text, "Ctrl+Alt+F5");
  EXPECT_EQ(g["buttons"].items.size(), 1u);
  EXPECT_EQ(ReadFileBytes(binary), before);

  r = Run({"show", keyed});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("legacy keyed backup"), std::string::npos);
  EXPECT_NE(r.out.find("Button 000 \"" + Utf8("\x83\x81\x83\x82\x92\xa0\x83\x5c") + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Hot key    Ctrl+Alt+A (0x0641)"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(keyed), Fixture("keyed.kbk"));
}

TEST(CliHotKeys, CodesAreWrittenAsKeys) {
  struct Row {
    unsigned code;
    const char *text;
  } rows[] = {
      {0, "none"},           {0x0674, "Ctrl+Alt+F5"},       {0x0141, "Shift+A"},
      {0x0730, "Ctrl+Shift+Alt+0"}, {0x0870, "F1 (extended)"}, {0x0287, "Ctrl+F24"},
      {0x04DC, "Alt+\\"},    {0x0260, "Ctrl+Num 0"},         {0x0200, "Ctrl+(no key)"},
      {0x00FF, "Key 0xFF"},  {0x1170, "Shift+F1 (flags 0x10)"}, {0x10674, "Ctrl+Alt+F5"},
  };
  for (const Row &row : rows) EXPECT_EQ(HotKeyText(row.code), row.text) << std::hex << row.code;
}

// ---- check ----

TEST_F(CliTest, CheckShowAndRestoreAgreeOnEveryFile) {
  LegacyBinaryBuilder legacy;
  auto header = [](const std::string &keys) { return CrLf({"[KBKFileHeader]", keys}); };
  // check answers whether the file loads as it is; show reads a legacy or
  // too new file all the same; restore converts only when told to (no
  // terminal here, no --yes: declined). A file that none of them can read
  // gets the same answer from all three.
  struct Row {
    const char *name;
    std::string bytes;
    int check, show, restore;
    bool make = true;
  } rows[] = {
      {"rich.kbk", Fixture("rich.kbk"), KBK_EXIT_OK, KBK_EXIT_OK, KBK_EXIT_OK},
      {"missing.kbk", "", KBK_EXIT_NO_FILE, KBK_EXIT_NO_FILE, KBK_EXIT_NO_FILE, false},
      {"empty.kbk", "", KBK_EXIT_NOT_BACKUP, KBK_EXIT_NOT_BACKUP, KBK_EXIT_NOT_BACKUP},
      {"text.txt", "just some text, no header at all\r\n", KBK_EXIT_NOT_BACKUP, KBK_EXIT_NOT_BACKUP,
       KBK_EXIT_NOT_BACKUP},
      {"lower.kbk", "[kbkfileheader]\r\nBtnInfoVer=30\r\n", KBK_EXIT_NOT_BACKUP, KBK_EXIT_NOT_BACKUP,
       KBK_EXIT_NOT_BACKUP},
      {"malformed.kbk", Fixture("rich.kbk") + "[Option\r\nActStyle=1\r\n", KBK_EXIT_UNREADABLE,
       KBK_EXIT_UNREADABLE, KBK_EXIT_UNREADABLE},
      {"keyed.kbk", Fixture("keyed.kbk"), KBK_EXIT_LEGACY_KEYED, KBK_EXIT_OK, KBK_EXIT_DECLINED},
      {"binary.kbk", legacy.Build(), KBK_EXIT_LEGACY_BINARY, KBK_EXIT_OK, KBK_EXIT_DECLINED},
      {"edge.kbk", header("BtnInfoVer=39\r\nOpDataVer=29"), KBK_EXIT_OK, KBK_EXIT_OK, KBK_EXIT_OK},
      {"btn40.kbk", header("BtnInfoVer=40\r\nOpDataVer=20"), KBK_EXIT_TOO_NEW, KBK_EXIT_OK, KBK_EXIT_TOO_NEW},
      {"op30.kbk", header("BtnInfoVer=30\r\nOpDataVer=30"), KBK_EXIT_TOO_NEW, KBK_EXIT_OK, KBK_EXIT_TOO_NEW},
      {"negative.kbk", header("BtnInfoVer=-1"), KBK_EXIT_TOO_NEW, KBK_EXIT_OK, KBK_EXIT_TOO_NEW},
      {"ap0.kbk", header("BtnInfoVer=0\r\nApDataVer=0"), KBK_EXIT_OK, KBK_EXIT_OK, KBK_EXIT_OK},
      {"ap-1.kbk", header("ApDataVer=-1"), KBK_EXIT_OK, KBK_EXIT_OK, KBK_EXIT_OK},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = dir.File(row.name);
    if (row.make) WriteFileBytes(path, row.bytes);
    std::string before = ReadFileBytes(path);
    Result r = Run({"check", path});
    EXPECT_EQ(r.code, row.check) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(path), std::string::npos);
    r = Run({"show", path});
    EXPECT_EQ(r.code, row.show) << r.err;
    g_exitCalls = 0;
    r = Run({"restore", path});
    EXPECT_EQ(r.code, row.restore) << r.err;
    // Refused before the launcher is asked to exit, when it is sure to fail.
    bool refused = row.restore != KBK_EXIT_OK && row.restore != KBK_EXIT_DECLINED;
    EXPECT_EQ(g_exitCalls, refused ? 0 : 1);
    EXPECT_EQ(ReadFileBytes(path), before);
  }

  // A read that fails: the file cannot be read whole.
  OsSetFaultHook([](OsFileOp op, const char *path) { return op == OS_OP_READ && strstr(path, "rich.kbk") ? 1 : 0; });
  for (const char *command : {"check", "show", "restore"})
    EXPECT_EQ(Run({command, dir.File("rich.kbk")}).code, KBK_EXIT_UNREADABLE) << command;
  OsSetFaultHook(nullptr);

  // A part the launcher would not load is named.
  KStubSetButtonVersion(20);
  Result r = Run({"check", dir.File("rich.kbk")});
  EXPECT_EQ(r.code, KBK_EXIT_OK);
  EXPECT_NE(r.out.find("buttons:  data version 30 (level 3); not loaded, the launcher's level is 2"), std::string::npos)
      << r.out;
}

// ---- diff ----

TEST_F(CliTest, DiffAgainstTheLauncherAsTheGoldenFile) {
  ASSERT_EQ(RestoreBackupFile((kFixtures + "/base.kbk").c_str(), nullptr), RESTORE_DONE);
  std::string file = Copy("rich.kbk", "rich.kbk");
  Result r = Run({"diff", file});
  EXPECT_EQ(r.code, KBK_EXIT_DIFFERENT) << r.err;
  std::string shown = Replace(r.out, file, "<FILE>");
  EXPECT_EQ(shown, Golden("diff_rich.txt", shown));

  std::string base = Copy("base.kbk", "base.kbk");
  r = Run({"diff", base, file});
  EXPECT_EQ(r.code, KBK_EXIT_DIFFERENT);
  shown = Replace(Replace(r.out, file, "<FILE>"), base, "<BASE>");
  EXPECT_EQ(shown, Golden("diff_files.txt", shown));
  EXPECT_EQ(ReadFileBytes(file), Fixture("rich.kbk"));
}

TEST_F(CliTest, DiffOfTheLaunchersOwnBackupShowsNoChange) {
  SeedLauncher();
  std::string file = dir.File("now.kbk");
  ASSERT_EQ(Run({"backup", file}).code, 0);
  Result r = Run({"diff", file});
  EXPECT_EQ(r.code, KBK_EXIT_OK) << r.out;
  EXPECT_NE(r.out.find("No changes."), std::string::npos);
  EXPECT_EQ(Run({"diff", file, file}).code, KBK_EXIT_OK);

  // A file whose levels differ from the launcher's changes nothing.
  KStubSetOptionVersion(30);
  KStubSetButtonVersion(40);
  r = Run({"diff", Copy("rich.kbk", "rich.kbk")});
  EXPECT_EQ(r.code, KBK_EXIT_OK) << r.out;
  EXPECT_NE(r.out.find("(not loaded: the file's option data level is 2, the launcher's 3)"), std::string::npos);
  EXPECT_NE(r.out.find("(not loaded: the file's button data level is 3, the launcher's 4)"), std::string::npos);
}

TEST_F(CliTest, DiffSeesWhatTheRestoreWouldLoad) {
  SeedLauncher();
  // Defaults for missing fixed options; a zero screen size leaves the option.
  WriteFileBytes(dir.File("partial.kbk"),
                 CrLf({"[KBKFileHeader]", "OpDataVer=20", "[Option]", "SGroup=2", "640,480=0", "800,600=4"}));
  Result r = Run({"diff", dir.File("partial.kbk")});
  EXPECT_EQ(r.code, KBK_EXIT_DIFFERENT);
  EXPECT_NE(r.out.find("  ActStyle: 7 -> 1536\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SGroup"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("640,480"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  800,600: 0 -> 4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(the file holds no buttons; they stay)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 changes."), std::string::npos) << r.out;

  // Numbers compare as stored: 65537 is 1 in a 2-byte field.
  WriteFileBytes(dir.File("a.kbk"), CrLf({"[KBKFileHeader]", "[BtnInfo]", "01_001IconIndex=65537", "01_001Flag=+5x"}));
  WriteFileBytes(dir.File("b.kbk"), CrLf({"[KBKFileHeader]", "[BtnInfo]", "01_001IconIndex=1", "01_001Flag=5"}));
  EXPECT_EQ(Run({"diff", dir.File("a.kbk"), dir.File("b.kbk")}).code, KBK_EXIT_OK);

  EXPECT_EQ(Run({"diff", dir.File("missing.kbk")}).code, KBK_EXIT_NO_FILE);
  EXPECT_EQ(Run({"diff", dir.File("a.kbk"), dir.File("missing.kbk")}).code, KBK_EXIT_NO_FILE);
}

// ---- convert ----

TEST_F(CliTest, ConvertWritesTheCurrentLayoutAndKeepsTheOriginal) {
  LegacyBinaryBuilder legacy;
  legacy.title = "t";
  LegacyButtonRecord button;
  button.title = "\x83\x5c";
  legacy.buttons.push_back(button);
  std::string original = legacy.Build();
  std::string binary = dir.File("old.kbk");
  WriteFileBytes(binary, original);

  Result r = Run({"convert", binary, "-o", dir.File("out.kbk")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir.File("out.kbk") + "\n");
  EXPECT_EQ(ProbeBackupFile(dir.File("out.kbk").c_str()), PROBE_CURRENT);
  EXPECT_EQ(ReadFileBytes(binary), original);

  r = Run({"convert", binary});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(binary + ".bak"), original);
  EXPECT_EQ(ReadFileBytes(binary), ReadFileBytes(dir.File("out.kbk")));

  // A second in-place run finds the current layout and changes nothing.
  r = Run({"convert", binary});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("nothing to convert"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(binary + ".bak"), original);

  // An existing .bak is never overwritten.
  std::string keyed = Copy("keyed.kbk", "keyed.kbk");
  WriteFileBytes(keyed + ".bak", "precious");
  r = Run({"convert", keyed});
  EXPECT_EQ(r.code, KBK_EXIT_NOT_WRITTEN);
  EXPECT_EQ(ReadFileBytes(keyed), Fixture("keyed.kbk"));
  EXPECT_EQ(ReadFileBytes(keyed + ".bak"), "precious");

  // A file that cannot be replaced stays as it was, with no .bak left.
  std::string locked = Copy("keyed.kbk", "locked.kbk");
  SetReadOnly(locked, true);
  EXPECT_EQ(Run({"convert", locked}).code, KBK_EXIT_NOT_WRITTEN);
  SetReadOnly(locked, false);
  EXPECT_EQ(ReadFileBytes(locked), Fixture("keyed.kbk"));
  EXPECT_FALSE(FileExists(locked + ".bak"));

  r = Run({"convert", Copy("keyed.kbk", "k2.kbk")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir.File("k2.kbk.bak")), Fixture("keyed.kbk"));
  EXPECT_EQ(Run({"check", dir.File("k2.kbk")}).code, KBK_EXIT_OK);

  EXPECT_EQ(Run({"convert", dir.File("none.kbk")}).code, KBK_EXIT_NO_FILE);
  WriteFileBytes(dir.File("short.kbk"), original.substr(0, 100));
  EXPECT_EQ(Run({"convert", dir.File("short.kbk")}).code, KBK_EXIT_CONVERT_FAILED);
  EXPECT_FALSE(FileExists(dir.File("short.kbk.bak")));
}

// ---- backup ----

TEST_F(CliTest, BackupWritesTheNamedPartsAndTitle) {
  SeedLauncher();
  std::string file = dir.File("b.kbk");
#ifdef _WIN32
  std::string title = "\x83\x5c\x83\x74\x83\x67";  // the ANSI code page is 932
#else
  std::string title = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88";  // ソフト in UTF-8
#endif
  Result r = Run({"backup", file, "--buttons", "--title", title});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, file + "\n");
  std::string bytes = ReadFileBytes(file);
  EXPECT_NE(bytes.find("Comment=\x83\x5c\x83\x74\x83\x67\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("BtnInfoVer=30"), std::string::npos);
  EXPECT_EQ(bytes.find("OpDataVer"), std::string::npos);
  EXPECT_EQ(bytes.find("[Option]"), std::string::npos);

  ASSERT_EQ(Run({"backup", file, "--settings"}).code, 0);
  bytes = ReadFileBytes(file);
  EXPECT_EQ(bytes.find("BtnInfo"), std::string::npos);
  EXPECT_NE(bytes.find("ActStyle=7"), std::string::npos);

  // A long title is cut to 62 bytes, never inside a double-byte character.
#ifdef _WIN32
  std::string longTitle = "a" + std::string(40, '\0');
  for (int i = 0; i < 40; ++i) longTitle.replace(1 + 2 * (size_t)i, 2, "\x83\x5c");
  longTitle.resize(81);
#else
  std::string longTitle = "a";
  for (int i = 0; i < 40; ++i) longTitle += "\xE3\x82\xBD";
#endif
  r = Run({"backup", file, "--title=" + longTitle});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string comment = "Comment=a";
  for (int i = 0; i < 30; ++i) comment += "\x83\x5c";
  EXPECT_NE(ReadFileBytes(file).find(comment + "\r\n"), std::string::npos);
  EXPECT_NE(r.err.find("cut"), std::string::npos);
  // Single-byte titles: 62 bytes are kept whole, a longer one loses the rest.
  for (size_t length : {62, 63, 100}) {
    SCOPED_TRACE(length);
    r = Run({"backup", file, "--title", std::string(length, 't')});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(ReadFileBytes(file).find("\r\nComment=" + std::string(62, 't') + "\r\n"), std::string::npos);
    EXPECT_EQ(r.err.find("cut") != std::string::npos, length > 62) << r.err;
  }

  EXPECT_EQ(Run({"backup", dir.File("no") + kSep + "such" + kSep + "x.kbk"}).code, KBK_EXIT_NOT_WRITTEN);
}

TEST_F(CliTest, ScheduledBackupsKeepTheNewest) {
  SeedLauncher();
  std::string folder = dir.File("nightly");
  ASSERT_EQ(OsMakeFolder(folder.c_str()), 0);
  WriteFileBytes(folder + kSep + "notes.txt", "mine");
  WriteFileBytes(folder + kSep + "KBackup-old.kbk", "mine too");
  std::vector<std::string> written;
  const std::regex dated(".*KBackup-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.kbk\n");
  for (int run = 0; run < 6; ++run) {
    Result r = Run({"backup", folder, "--keep", "3", "--title", "nightly"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, dated)) << r.out;
    written.push_back(r.out.substr(0, r.out.size() - 1));
  }
  std::vector<std::string> names;
  ScratchDirList(folder, &names);
  ASSERT_EQ(names.size(), 5u);  // three backups and the two files that are not
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_TRUE(FileExists(written[i])) << written[i];
    EXPECT_EQ(ProbeBackupFile(written[i].c_str()), PROBE_CURRENT);
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(FileExists(written[i])) << written[i];
  EXPECT_EQ(ReadFileBytes(folder + kSep + "notes.txt"), "mine");
  EXPECT_EQ(ReadFileBytes(folder + kSep + "KBackup-old.kbk"), "mine too");
}

// ---- restore and undo ----

TEST_F(CliTest, RestoreThenUndoGivesBackTheDataFromBefore) {
  SeedLauncher();
  LauncherState before = CaptureLauncher();
  std::string cache = data + kSep + "BtnImg.che";
  WriteFileBytes(cache, "cache");
  std::string file = Copy("rich.kbk", "rich.kbk");

  Result r = Run({"restore", file}, true);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(g_exitCalls, 1);
  EXPECT_FALSE(FileExists(cache));
  EXPECT_NE(r.err.find(Utf8(ProgramString(9))), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("100%"), std::string::npos);
  LauncherState restored = CaptureLauncher();
  EXPECT_EQ(restored.options["ActStyle"], 1024u);
  EXPECT_EQ(restored.options["800,600"], 3u);
  EXPECT_EQ(restored.fields.count({4, 17, FIELD_TITLE}), 0u);
  ASSERT_EQ(UndoFiles().size(), 1u);
  std::string undo = data + kSep + "Undo" + kSep + UndoFiles()[0];
  EXPECT_NE(r.err.find("undo backup: " + undo), std::string::npos) << r.err;
  EXPECT_EQ(Run({"check", undo}).code, KBK_EXIT_OK);
  char title[64];
  ASSERT_EQ(ReadBackupTitle(undo.c_str(), title), 0);
  EXPECT_TRUE(std::regex_match(title, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"))) << title;

  WriteFileBytes(cache, "cache again");
  r = Run({"undo"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(FileExists(cache));
  EXPECT_EQ(CaptureLauncher(), before);  // 800,600 unset again, 4_017 back
  EXPECT_EQ(g_exitCalls, 2);

  // The undo was a restore as well: undoing it loads the restored data, as
  // far as a backup holds it (a group field stored on an item, from the
  // fixture's 01_005GroupTitle, is no field a backup reads).
  ASSERT_EQ(UndoFiles().size(), 2u);
  ASSERT_EQ(Run({"undo"}).code, 0);
  ASSERT_EQ(restored.fields.erase({1, 5, FIELD_GROUP_TITLE}), 1u);
  EXPECT_EQ(CaptureLauncher(), restored);
}

TEST_F(CliTest, UndoBackupsKeepTheNewestFive) {
  std::string file = Copy("base.kbk", "base.kbk");
  EXPECT_EQ(Run({"undo"}).code, KBK_EXIT_NO_UNDO);
  std::vector<std::string> written;  // as each restore names its undo backup
  for (int i = 0; i < 7; ++i) {
    Result r = Run({"restore", file});
    ASSERT_EQ(r.code, 0) << r.err;
    size_t at = r.err.find("undo backup: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    written.push_back(r.err.substr(at + 13, r.err.find(" (kbk undo", at) - at - 13));
  }
  EXPECT_EQ(UndoFiles().size(), (size_t)UNDO_KEEP);
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(FileExists(written[i]), i >= 2) << written[i];
  char newest[OS_MAX_PATH];
  ASSERT_EQ(FindNewestUndoBackup(newest, sizeof newest), 0);
  EXPECT_EQ(std::string(newest), written.back());

  // The oldest kept one can be loaded: the new undo backup written before it
  // does not push it out before the restore has read it.
  Result r = Run({"restore", written[2]});
  EXPECT_EQ(r.code, KBK_EXIT_OK) << r.err;
  EXPECT_EQ(UndoFiles().size(), (size_t)UNDO_KEEP);
  EXPECT_FALSE(FileExists(written[2]));  // then it is the oldest beyond five
}

int g_faultOp;
int FailInUndoFolder(OsFileOp op, const char *path) {
  return (int)op == g_faultOp && (strstr(path, "/Undo") || strstr(path, "\\Undo")) ? 1 : 0;
}

TEST_F(CliTest, NoUndoBackupNoRestore) {
  SeedLauncher();
  LauncherState before = CaptureLauncher();
  std::string cache = data + kSep + "BtnImg.che";
  WriteFileBytes(cache, "cache");
  std::string file = Copy("rich.kbk", "rich.kbk");
  const std::string told = Utf8(ProgramString(UNDO_FAILED_TEXT));
  ASSERT_FALSE(told.empty());
  // "Undo" taken by a file: no folder can be made there.
  WriteFileBytes(data + kSep + "Undo", "a file");
  EXPECT_EQ(Run({"restore", file}).code, KBK_EXIT_UNDO_FAILED);
  EXPECT_EQ(CaptureLauncher(), before);
  EXPECT_EQ(ReadFileBytes(data + kSep + "Undo"), "a file");
  OsDeleteFile((data + kSep + "Undo").c_str());

  for (int op : {OS_OP_MAKE_FOLDER, OS_OP_OPEN, OS_OP_WRITE, OS_OP_REPLACE}) {
    g_faultOp = op;
    OsSetFaultHook(FailInUndoFolder);
    Result r = Run({"restore", file});
    OsSetFaultHook(nullptr);
    EXPECT_EQ(r.code, KBK_EXIT_UNDO_FAILED) << op << r.err;
    EXPECT_NE(r.err.find(told.substr(0, told.find('\n'))), std::string::npos) << r.err;
    EXPECT_EQ(CaptureLauncher(), before) << op;
    EXPECT_TRUE(FileExists(cache)) << op;
    EXPECT_TRUE(UndoFiles().empty()) << op;  // nothing half-written, no .part left
  }
}

// A new launcher has stored no buttons: nothing to lose but its settings,
// which the undo backup keeps; the restore goes ahead.
TEST_F(CliTest, FreshLauncherRestoresWithSettingsOnlyUndo) {
  std::string fresh = dir.File("fresh");
  ASSERT_EQ(KStubReset(fresh.c_str(), KSTUB_SEED_FRESH), 0);
  KBISET none = KBILoad(0, 1);
  ASSERT_EQ(none, nullptr);
  SetOpDWORD("ActStyle", 7);
  std::string file = Copy("rich.kbk", "rich.kbk");
  Result r = Run({"restore", file});
  ASSERT_EQ(r.code, KBK_EXIT_OK) << r.err;
  KBISET set = KBILoad(0, 1);
  ASSERT_NE(set, nullptr);
  EXPECT_GT(KBIGetCount(set), 0);
  KBIRelease(set);
  std::vector<std::string> undos;
  ScratchDirList(fresh + kSep + "Undo", &undos);
  ASSERT_EQ(undos.size(), 1u);
  std::string undo = ReadFileBytes(fresh + kSep + "Undo" + kSep + undos[0]);
  EXPECT_NE(undo.find("\r\nActStyle=7\r\n"), std::string::npos) << undo;
  EXPECT_EQ(undo.find("BtnInfo"), std::string::npos) << undo;

  // A real write failure still refuses, fresh launcher or not.
  std::string other = dir.File("fresh2");
  ASSERT_EQ(KStubReset(other.c_str(), KSTUB_SEED_FRESH), 0);
  WriteFileBytes(other + kSep + "Undo", "a file");
  EXPECT_EQ(Run({"restore", file}).code, KBK_EXIT_UNDO_FAILED);
  none = KBILoad(0, 1);
  EXPECT_EQ(none, nullptr);  // nothing was restored
}

TEST_F(CliTest, RestoreRefusalsLeaveTheLauncherAlone) {
  SeedLauncher();
  LauncherState before = CaptureLauncher();
  LegacyBinaryBuilder legacy;
  LegacyButtonRecord button;
  button.title = "b";
  legacy.buttons.push_back(button);
  std::string binary = dir.File("old.kbk");
  WriteFileBytes(binary, legacy.Build());
  std::string original = ReadFileBytes(binary);
  WriteFileBytes(dir.File("new.kbk"), CrLf({"[KBKFileHeader]", "BtnInfoVer=40"}));

  struct Row {
    std::string file;
    int code;
    int exitCalls;
  } rows[] = {
      {dir.File("missing.kbk"), KBK_EXIT_NO_FILE, 0},  // refused before the launcher is closed
      {dir.File("new.kbk"), KBK_EXIT_TOO_NEW, 0},
      {binary, KBK_EXIT_DECLINED, 1},  // no terminal, no --yes: not converted
  };
  for (const Row &row : rows) {
    g_exitCalls = 0;
    Result r = Run({"restore", row.file});
    EXPECT_EQ(r.code, row.code) << row.file << r.err;
    EXPECT_EQ(g_exitCalls, row.exitCalls) << row.file;
    EXPECT_EQ(CaptureLauncher(), before) << row.file;
  }
  EXPECT_EQ(ReadFileBytes(binary), original);
  EXPECT_TRUE(UndoFiles().empty());

  g_exitAnswer = 1;
  EXPECT_EQ(Run({"restore", Copy("rich.kbk", "r.kbk")}).code, KBK_EXIT_LAUNCHER_RUNNING);
  EXPECT_EQ(CaptureLauncher(), before);
  g_exitAnswer = 0;

  KStubSetFailures(KSTUB_FAIL_KBICREATE);
  Result r = Run({"restore", dir.File("r.kbk")});
  EXPECT_EQ(r.code, KBK_EXIT_RESTORE_FAILED);
  EXPECT_NE(r.err.find("kbk undo loads it"), std::string::npos) << r.err;
  KStubSetFailures(0);

  // A keyed file converted for a launcher of a newer level is too new to load.
  std::string keyed = Copy("keyed.kbk", "keyed.kbk");
  before = CaptureLauncher();
  KStubSetButtonVersion(40);
  r = Run({"restore", keyed, "--yes"});
  EXPECT_EQ(r.code, KBK_EXIT_TOO_NEW) << r.err;
  EXPECT_NE(r.err.find(Utf8(ProgramString(7)).substr(0, 20)), std::string::npos) << r.err;
  KStubClearVersions();
  EXPECT_EQ(CaptureLauncher(), before);

  // With --yes the legacy file is converted in place and loaded.
  r = Run({"restore", binary, "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ProbeBackupFile(binary.c_str()), PROBE_CURRENT);
  char title[1024];
  ASSERT_EQ(KStubStoredField(0, 0, FIELD_TITLE, title, sizeof title), 1);
  EXPECT_EQ(title[0], 'b');
}

// ---- The undo module's names ----

TEST(CliUndoNames, DatedNamesParseAndOrder) {
  struct Row {
    const char *name;
    int ok;
    const char *stamp;
    unsigned number;
  } rows[] = {
      {"Undo-20240501-123456.kbk", 1, "20240501123456", 1},
      {"undo-20240501-123456-12.KBK", 1, "20240501123456", 12},
      {"Undo-20240501-123456-1.kbk", 0, "", 0},
      {"Undo-20240501-123456-02.kbk", 0, "", 0},
      {"Undo-20240501-123456.kbk.part", 0, "", 0},
      {"Undo-2024051-123456.kbk", 0, "", 0},
      {"Undo-20240501123456.kbk", 0, "", 0},
      {"KBackup-20240501-123456.kbk", 0, "", 0},
      {"Undo-20240501-123456-.kbk", 0, "", 0},
  };
  for (const Row &row : rows) {
    char stamp[15] = "";
    unsigned number = 0;
    EXPECT_EQ(ParseDatedBackupName(row.name, "Undo", stamp, &number), row.ok) << row.name;
    if (row.ok) {
      EXPECT_STREQ(stamp, row.stamp);
      EXPECT_EQ(number, row.number);
    }
  }

  ScratchDir dir;
  // A name from the future (a clock set back): the next name still orders after it.
  std::string future = dir.File("KBackup-99991231-235959.kbk");
  WriteFileBytes(future, "x");
  char path[OS_MAX_PATH];
  ASSERT_EQ(MakeDatedBackupPath(dir.path().c_str(), "KBackup", path, sizeof path), 0);
  EXPECT_EQ(std::string(path), dir.File("KBackup-99991231-235959-2.kbk"));
  WriteFileBytes(path, "y");
  WriteFileBytes(dir.File("KBackup-99991231-235959-10.kbk"), "z");
  char newest[OS_MAX_PATH];
  ASSERT_EQ(FindNewestDatedBackup(dir.path().c_str(), "KBackup", newest, sizeof newest), 0);
  EXPECT_EQ(std::string(newest), dir.File("KBackup-99991231-235959-10.kbk"));
  EXPECT_EQ(PruneDatedBackups(dir.path().c_str(), "KBackup", 1), 2);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"KBackup-99991231-235959-10.kbk"});
  EXPECT_EQ(PruneDatedBackups(dir.File("none").c_str(), "KBackup", 1), -1);
}

}  // namespace
