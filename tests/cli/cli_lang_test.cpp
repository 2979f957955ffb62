// kbk in the user's language: which one a run speaks (KBK_LANG, else the
// locale or Windows' UI language), and Japanese texts as the user's stream
// receives them, byte for byte (in UTF-8, as the capture holds them).
#include "cli_harness.h"

#include "cli/commands/commands.h"
#include "cli/terminal/lang.h"
#include "jtext.h"
#include "legacy_builder.h"
#include "res/resource.h"

#include <stdio.h>
#include <string.h>

#include <set>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace kbktest;

namespace {

class CliLangTest : public CliTest {
 protected:
  // The variables a case sets, put back afterwards.
  const char *const kNames[4] = {"KBK_LANG", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[4];
  bool had[4] = {};
  void SetUp() override {
    CliTest::SetUp();
    for (int i = 0; i < 4; ++i) {
      const char *v = getenv(kNames[i]);
      had[i] = v != nullptr;
      saved[i] = v != nullptr ? v : "";
    }
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) SetEnvironment(kNames[i], had[i] ? saved[i].c_str() : nullptr);
    CliTest::TearDown();
  }
  Result RunIn(const char *lang, std::vector<std::string> args) {
    language = lang;
    return Run(std::move(args));
  }
};

// The bytes of text beyond ASCII, for a message that must have none.
std::string NonAscii(const std::string &text) {
  std::string found;
  for (char c : text)
    if ((unsigned char)c >= 0x80) found += c;
  return found;
}

const std::vector<std::string> kCommandNames = {"show",     "diff",   "check",    "convert", "backup", "restore",
                                                "relocate", "import", "schedule", "undo",    "info"};

}  // namespace

TEST_F(CliLangTest, TheLanguageIsKbkLangElseTheLocaleElseEnglish) {
  struct Case {
    const char *kbkLang, *lcAll, *lcMessages, *lang;
    int expected;
  };
#ifndef _WIN32
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, KBK_LANG_EN},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", KBK_LANG_JA},
      {nullptr, nullptr, nullptr, "ja", KBK_LANG_JA},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", KBK_LANG_EN},
      {nullptr, nullptr, "ja_JP.eucJP", "en_US.UTF-8", KBK_LANG_JA},  // LC_MESSAGES before LANG
      {nullptr, "C.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", KBK_LANG_EN},  // LC_ALL before both
      {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", nullptr, KBK_LANG_JA},
      {nullptr, "", "", "ja_JP.UTF-8", KBK_LANG_JA},                   // empty is unset
      {"en", "ja_JP.UTF-8", nullptr, nullptr, KBK_LANG_EN},            // KBK_LANG first
      {"ja", "C", "C", "C", KBK_LANG_JA},
      {"fr", nullptr, nullptr, "ja_JP.UTF-8", KBK_LANG_JA},            // no such choice: the locale
  };
#else
  // Windows goes by the user's UI language, whatever the locale variables.
  const int ui = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? KBK_LANG_JA : KBK_LANG_EN;
  const Case cases[] = {
      {nullptr, "C", "C", "C", ui},
      {"en", nullptr, nullptr, nullptr, KBK_LANG_EN},
      {"ja", "en_US.UTF-8", nullptr, nullptr, KBK_LANG_JA},
      {"fr", nullptr, nullptr, nullptr, ui},
  };
#endif
  for (const Case &c : cases) {
    const char *values[4] = {c.kbkLang, c.lcAll, c.lcMessages, c.lang};
    for (int i = 0; i < 4; ++i) SetEnvironment(kNames[i], values[i]);
    EXPECT_EQ(KbkChooseLanguage(), c.expected)
        << (c.kbkLang ? c.kbkLang : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
#ifndef _WIN32
  // And a run speaks it: the locale's Japanese without KBK_LANG.
  SetEnvironment("LC_ALL", nullptr);
  SetEnvironment("LC_MESSAGES", nullptr);
  SetEnvironment("LANG", "ja_JP.UTF-8");
  Result r = RunIn(nullptr, {"nosuch"});
  EXPECT_EQ(r.err, u8"kbk: nosuch というコマンドはありません (「kbk --help」を参照してください)\n");
  SetEnvironment("LANG", "en_US.UTF-8");
  r = RunIn(nullptr, {"nosuch"});
  EXPECT_EQ(r.err, "kbk: unknown command nosuch (see kbk --help)\n");
#endif
}

// Japanese as the user reads it, with the values in their places; the same
// runs in English say what they said before.
TEST_F(CliLangTest, JapaneseMessagesAreTheTablesWithTheirValues) {
  SeedLauncher();
  const int kFolderCode = KBK_EXIT_NO_FILE;
  std::string missing = dir.File("none.kbk"), noFolder = dir.File("no") + kSep + "x.kbk";
  std::string rich = Copy("rich.kbk", "rich.kbk");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string en, ja;  // the error stream
  };
  const Case cases[] = {
      {{"nosuch"}, KBK_EXIT_USAGE, "kbk: unknown command nosuch (see kbk --help)\n",
       u8"kbk: nosuch というコマンドはありません (「kbk --help」を参照してください)\n"},
      {{"check", "a", "b"}, KBK_EXIT_USAGE, "kbk: check: too many arguments (b) (see kbk check --help)\n",
       u8"kbk: check: 引数が多すぎます (b) (「kbk check --help」を参照してください)\n"},
      {{"show", "--bogus", "x"}, KBK_EXIT_USAGE, "kbk: unknown option --bogus for show (see kbk show --help)\n",
       u8"kbk: show に --bogus というオプションはありません (「kbk show --help」を参照してください)\n"},
      // A file that is not there, and a folder given for a file.
      {{"check", missing}, KBK_EXIT_NO_FILE, "kbk: " + missing + ": there is no such file\n",
       "kbk: " + missing + u8": そのファイルはありません\n"},
      {{"show", dir.path()}, kFolderCode, "kbk: " + dir.path() + ": it is a folder, not a file\n",
       "kbk: " + dir.path() + u8": フォルダです。ファイルではありません\n"},
      {{"relocate", dir.path(), "--from", "C:\\", "--to", "D:\\"}, kFolderCode,
       "kbk: " + dir.path() + ": it is a folder, not a file\n",
       "kbk: " + dir.path() + u8": フォルダです。ファイルではありません\n"},
      {{"backup", noFolder}, KBK_EXIT_NOT_WRITTEN,
       "kbk: " + noFolder + ": could not be written: the folder it goes in does not exist\n",
       "kbk: " + noFolder + u8": 書き込めませんでした: 保存先のフォルダがありません\n"},
      {{"relocate", rich, "--from", "Q:\\none", "--to", "R:\\"}, KBK_EXIT_NO_MATCH,
       "kbk: " + rich + ": no path in the file is in the folder Q:\\none; nothing was written\n",
       "kbk: " + rich + u8": フォルダ Q:\\none にあるパスがファイルに一つもありません。何も書き込んでいません\n"},
      {{"backup", dir.File("b.kbk"), "--keep", "0"}, KBK_EXIT_USAGE,
       "kbk: backup: --keep needs a whole number of at least 1 (see kbk backup --help)\n",
       u8"kbk: backup: --keep には 1 以上の整数を指定してください (「kbk backup --help」を参照してください)\n"},
  };
  for (const Case &c : cases) {
    Result en = RunIn("en", c.args), ja = RunIn("ja", c.args);
    EXPECT_EQ(en.code, c.code) << c.args[0];
    EXPECT_EQ(ja.code, c.code) << c.args[0];
    EXPECT_EQ(en.err, c.en);
    EXPECT_EQ(ja.err, c.ja);
  }
  // A result on the output stream, and the data levels in a check.
  Result ja = RunIn("ja", {"check", rich});
  EXPECT_EQ(ja.code, KBK_EXIT_OK);
  // The labels padded by their width in code page 932 (a character two bytes).
  EXPECT_EQ(ja.out, rich + u8": このまま読み込めます\n"
                           u8"  ボタン:   データのバージョン 30 (レベル 3)\n"
                           u8"  設定:     データのバージョン 20 (レベル 2)\n");
}

// show, diff and relocate name a button's fields alike, and a hot key of
// none, in the user's language; the JSON keeps its own words.
TEST_F(CliLangTest, FieldsAndHotKeysAreNamedAsShowNamesThem) {
  auto file = [](const std::string &folder) {
    return CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "[BtnInfo]", "00_000Title=t", "00_000File1=" + folder + "\\x.exe",
                 "00_000Path2=" + folder, "00_000HotKey=0"});
  };
  std::string a = dir.File("a.kbk"), b = dir.File("b.kbk");
  WriteFileBytes(a, file("C:\\a"));
  WriteFileBytes(b, file("C:\\b"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> en, ja;  // in the output stream
  } cases[] = {
      {{"show", a},
       {"      Command 1  file \"C:\\a\\x.exe\"\n", "      Hot key    none (0x0000)\n"},
       {u8"      コマンド1  ファイル \"C:\\a\\x.exe\"\n", u8"      ホットキー なし (0x0000)\n"}},
      {{"diff", a, b},
       {"      Command 1 file: \"C:\\a\\x.exe\" -> \"C:\\b\\x.exe\"\n", "      Command 2 path: \"C:\\a\" -> \"C:\\b\"\n"},
       {u8"      コマンド1 ファイル: \"C:\\a\\x.exe\" -> \"C:\\b\\x.exe\"\n",
        u8"      コマンド2 作業フォルダ: \"C:\\a\" -> \"C:\\b\"\n"}},
      {{"relocate", a, "--from", "C:\\a", "--to", "D:\\", "--dry-run"},
       {"button 00_000 \"t\"  Command 1 file: \"C:\\a\\x.exe\" -> \"D:\\x.exe\"\n"},
       {u8"ボタン 00_000 \"t\"  コマンド1 ファイル: \"C:\\a\\x.exe\" -> \"D:\\x.exe\"\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result en = RunIn("en", c.args), ja = RunIn("ja", c.args);
    for (const std::string &line : c.en) EXPECT_NE(en.out.find(line), std::string::npos) << line << en.out;
    for (const std::string &line : c.ja) EXPECT_NE(ja.out.find(line), std::string::npos) << line << ja.out;
    for (const char *raw : {"File1", "Path2", "HotKey"}) EXPECT_EQ(ja.out.find(raw), std::string::npos) << ja.out;
  }
  EXPECT_NE(RunIn("ja", {"show", "--json", a}).out.find("\"hotKeyText\": \"none\""), std::string::npos);
}

// Every command's help and the exit codes it lists, in both languages.
TEST_F(CliLangTest, EveryHelpTextIsThereInBothLanguages) {
  std::vector<std::string> topics = kCommandNames;
  topics.push_back("help");
  for (const std::string &name : topics) {
    Result en = RunIn("en", {"help", name}), ja = RunIn("ja", {"help", name});
    EXPECT_EQ(en.code, KBK_EXIT_OK) << name;
    EXPECT_EQ(ja.code, KBK_EXIT_OK) << name;
    EXPECT_EQ(en.out.rfind("usage: kbk " + name, 0), 0u) << en.out;
    EXPECT_EQ(ja.out.rfind(u8"使い方: kbk " + name, 0), 0u) << ja.out;
    // Code 0 in the command's own words.
    const char *zeroEn = name == "diff" ? "nothing would change\n" : name == "check" ? "the file can be loaded (" : "done\n";
    const char *zeroJa = name == "diff" ? u8"変わるところなし\n" : name == "check" ? u8"読み込めるファイル (" : u8"成功\n";
    EXPECT_NE(en.out.find(std::string("\nexit codes:\n   0  ") + zeroEn), std::string::npos) << en.out;
    EXPECT_NE(ja.out.find(std::string(u8"\n終了コード:\n   0  ") + zeroJa), std::string::npos) << ja.out;
    // Each code in the words of this command's cases: no other command is
    // named there ("check: ...", "restore、undo、check: ...").
    for (const Result *r : {&en, &ja}) {
      std::string codes = r->out.substr(r->out.find(r == &en ? "exit codes:" : u8"終了コード:"));
      for (const std::string &other : kCommandNames) {
        if (other == name) continue;
        for (const char *after : {":", u8"、"})
          EXPECT_EQ(codes.find(" " + other + after), std::string::npos) << name << ": " << other << "\n" << codes;
      }
    }
    // The same codes, each with its text.
    auto codes = [](const std::string &text) {
      std::vector<std::string> numbers;  // of the lines "  NN  text"; a text's further lines are indented more
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.size() > 6 && line.compare(0, 2, "  ") == 0 && line[3] >= '0' && line[3] <= '9' &&
            line.compare(4, 2, "  ") == 0 && line[6] != ' ')
          numbers.push_back(line.substr(2, 2));
      }
      return numbers;
    };
    EXPECT_EQ(codes(ja.out.substr(ja.out.find(u8"終了コード"))), codes(en.out.substr(en.out.find("exit codes"))))
        << name;
    // --help says the same as help COMMAND.
    if (name != "help") {
      EXPECT_EQ(RunIn("ja", {name, "--help"}).out, ja.out) << name;
    }
  }
  // The overview names KBK_LANG in both.
  Result en = RunIn("en", {"--help"}), ja = RunIn("ja", {"--help"});
  EXPECT_NE(en.out.find("KBK_LANG=en or KBK_LANG=ja"), std::string::npos);
  EXPECT_NE(ja.out.find(u8"環境変数 KBK_LANG=ja または"), std::string::npos);
  EXPECT_NE(ja.out.find(u8"\n  25  relocate: 移動元のフォルダに合うパスがない。何も書き込んでいない\n"), std::string::npos);
}

// kbk import's refusals of a JSON text: whole sentences of the table, the
// place first, the values (member names, numbers, the parser's words) in
// their slots, in both languages.
TEST_F(CliLangTest, ImportRefusalsAreWholeSentencesInEitherLanguage) {
  struct Case {
    std::string json, en, ja;  // the error stream after "kbk: FILE: "
  };
  const Case cases[] = {
      {"{\"groups\": [{\"group\": 1, \"buttons\": [{\"item\": 3, \"bogus\": 1}]}]}",
       "line 1, column 50: unknown member \"bogus\" in a button (kbk show prints item, title, icon, iconIndex, "
       "command1, command2, flags, hotKey, hotKeyText, otherFields); nothing was written\n",
       u8"1 行目、50 文字目: ボタンに \"bogus\" というメンバーはありません (kbk show が出力するのは item, title, "
       u8"icon, iconIndex, command1, command2, flags, hotKey, hotKeyText, otherFields です)。何も書き込んでいません\n"},
      {"{\"groups\": [{\"group\": 2, \"buttons\": [{\"item\": 3, \"title\": \"a\"},\n {\"item\": 3, \"title\": \"b\"}]}]}",
       "line 2, column 11: button 3 of group 2 is given twice; nothing was written\n",
       u8"2 行目、11 文字目: グループ 2 のボタン 3 が2回指定されています。何も書き込んでいません\n"},
      {"{\"title\": \"" + std::string(63, 'a') + "\"}",
       "line 1, column 11: the title is 63 bytes long in Shift_JIS, more than the 62 it can hold; nothing was written\n",
       u8"1 行目、11 文字目: タイトルが Shift_JIS で 63 バイトあり、入れられる 62 バイトを超えています。"
       u8"何も書き込んでいません\n"},
      {"{\"x\": tru}",
       "line 1, column 10: syntax error while parsing value - invalid literal; last read: '\"x\": tru}'; nothing was "
       "written\n",
       u8"1 行目、10 文字目: JSON の書式が正しくありません (syntax error while parsing value - invalid literal; "
       u8"last read: '\"x\": tru}')。何も書き込んでいません\n"},
  };
  std::string in = dir.File("in.json"), out = dir.File("out.kbk");
  for (const Case &c : cases) {
    WriteFileBytes(in, c.json);
    Result en = RunIn("en", {"import", in, "-o", out}), ja = RunIn("ja", {"import", in, "-o", out});
    EXPECT_EQ(en.code, KBK_EXIT_BAD_JSON) << c.json;
    EXPECT_EQ(ja.code, KBK_EXIT_BAD_JSON) << c.json;
    EXPECT_EQ(en.err, "kbk: " + in + ": " + c.en);
    EXPECT_EQ(ja.err, "kbk: " + in + ": " + c.ja);
  }
  EXPECT_FALSE(FileExists(out));
}

#ifndef _WIN32
// Where there is no Task Scheduler, the reason given in it is the user's
// language too.
TEST_F(CliLangTest, NoTaskSchedulerSaysWhyInEitherLanguage) {
  Result en = RunIn("en", {"schedule"}), ja = RunIn("ja", {"schedule"});
  EXPECT_EQ(en.code, KBK_EXIT_NO_SCHEDULER);
  EXPECT_EQ(ja.code, KBK_EXIT_NO_SCHEDULER);
  EXPECT_EQ(en.err, "kbk: schedule: there is no Task Scheduler to register with (not Windows); automatic backups "
                    "need Windows with the Task Scheduler service running\n");
  EXPECT_EQ(ja.err, u8"kbk: schedule: 登録先のタスク スケジューラがありません (Windows ではありません)。"
                    u8"自動バックアップには、タスク スケジューラ サービスが動いている Windows が必要です\n");
}
#endif

// The dialog's texts that kbk says too: in Japanese the dialog's own, byte
// for byte, its values where the dialog puts them; in English English, with
// the same values.
TEST_F(CliLangTest, TheDialogsTextsAreTheDialogsInJapaneseAndEnglishElsewhere) {
  struct Case {
    int id;
    std::string dialog;  // the dialog's text, printf's form (code page 932)
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {KM_DLG_NOT_READ, ProgramString(IDS_NOT_READ), {}},
      {KM_DLG_CONVERT, ProgramString(IDS_CONVERT), {}},
      {KM_DLG_TOO_NEW, ProgramString(IDS_TOO_NEW), {}},
      {KM_DLG_RESTORE_DONE, ProgramString(IDS_RESTORE_DONE), {}},
      {KM_DLG_UNDO_FAILED, ProgramString(IDS_UNDO_FAILED), {}},
      {KM_DLG_CONVERTING, JT_CONVERTING, {}},
      {KM_DLG_DLL_MISSING, ProgramString(IDS_DLL_MISSING), {"KavelDlg.dll"}},
      {KM_DLG_DLL_OTHER_ARCH, ProgramString(IDS_DLL_OTHER_ARCH), {"KStdLib.dll", "64", "x86", "x64"}},
      {KM_DLG_DLL_NO_OPERATION, ProgramString(IDS_DLL_NO_OPERATION), {"KStdLib.dll", "KBIFind"}},
      {KM_DLG_DLL_NOT_LOADED, ProgramString(IDS_DLL_NOT_LOADED), {"KavelDlg.dll", "193"}},
  };
  std::set<std::string> english;
  for (const Case &c : cases) {
    ASSERT_FALSE(c.dialog.empty()) << c.id;
    std::vector<std::string> v = c.values;
    v.resize(4);
    char filled[1024];
    snprintf(filled, sizeof filled, Replace(c.dialog, "%lu", "%s").c_str(), v[0].c_str(), v[1].c_str(), v[2].c_str(),
             v[3].c_str());
    KbkSetLanguage(KBK_LANG_JA);
    EXPECT_EQ(KbkText(TEXT_DATA, c.id, {v[0], v[1], v[2], v[3]}), std::string(filled)) << c.id;
    KbkSetLanguage(KBK_LANG_EN);
    std::string en = KbkText(TEXT_NATIVE, c.id, {v[0], v[1], v[2], v[3]});
    EXPECT_EQ(NonAscii(en), "") << en;
    for (const std::string &value : c.values) EXPECT_NE(en.find(value), std::string::npos) << en;
    EXPECT_TRUE(english.insert(en).second) << "twice: " << en;
  }

  // The launcher's DLLs refused, each way, as kbk.exe says it.
  const std::string own = sizeof(void *) == 4 ? "x86" : "x64", other = sizeof(void *) == 4 ? "x64" : "x86";
  struct Refusal {
    LauncherBindResult result;
    std::string ja;  // the dialog's text, filled
  };
  char ja[4][1024];
  snprintf(ja[0], sizeof ja[0], ProgramString(IDS_DLL_MISSING).c_str(), "KStdLib.dll");
  snprintf(ja[1], sizeof ja[1], ProgramString(IDS_DLL_OTHER_ARCH).c_str(), "KavelDlg.dll",
           sizeof(void *) == 4 ? "64" : "32", own.c_str(), other.c_str());
  snprintf(ja[2], sizeof ja[2], ProgramString(IDS_DLL_NO_OPERATION).c_str(), "KStdLib.dll", "KBILoad");
  snprintf(ja[3], sizeof ja[3], ProgramString(IDS_DLL_NOT_LOADED).c_str(), "KavelDlg.dll", 1114UL);
  const Refusal refusals[] = {
      {{LAUNCHER_DLL_MISSING, "KStdLib.dll", nullptr, 0, 0}, ja[0]},
      {{LAUNCHER_DLL_OTHER_ARCH, "KavelDlg.dll", nullptr, sizeof(void *) == 4 ? 64 : 32, 0}, ja[1]},
      {{LAUNCHER_NO_OPERATION, "KStdLib.dll", "KBILoad", 0, 0}, ja[2]},
      {{LAUNCHER_DLL_NOT_LOADED, "KavelDlg.dll", nullptr, 0, 1114}, ja[3]},
  };
  for (const Refusal &r : refusals) {
    KbkSetLanguage(KBK_LANG_JA);
    EXPECT_EQ(NativeToUtf8(LauncherRefusal(r.result)), Cp932ToUtf8(r.ja)) << r.result.status;
    KbkSetLanguage(KBK_LANG_EN);
    std::string en = LauncherRefusal(r.result);
    EXPECT_EQ(NonAscii(en), "") << en;
    EXPECT_NE(en.find(r.result.dll), std::string::npos) << en;
  }
  KbkSetLanguage(KBK_LANG_EN);
  EXPECT_NE(LauncherRefusal(refusals[1].result).find("(" + own + " build)"), std::string::npos);
  EXPECT_NE(LauncherRefusal(refusals[3].result).find("(error 1114)"), std::string::npos);
}

// A restore and its undo in English say nothing in Japanese: the question
// before a conversion, the conversion, the success, a file too new, an undo
// backup not written. In Japanese the same runs say the dialog's words.
TEST_F(CliLangTest, RestoreAndUndoInEnglishSayNothingInJapanese) {
  SeedLauncher();
  LegacyBinaryBuilder legacy;
  LegacyButtonRecord button;
  button.title = "b";
  legacy.buttons.push_back(button);
  std::string binary = dir.File("old.kbk"), tooNew = dir.File("new.kbk"), rich = dir.File("rich.kbk");
  ASSERT_EQ(NonAscii(binary), "") << "the scratch folder's name is to be ASCII";
  WriteFileBytes(tooNew, CrLf({"[KBKFileHeader]", "BtnInfoVer=40"}));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string ja;  // a dialog's text the Japanese run says
  };
  const Case cases[] = {
      {{"restore", binary}, KBK_EXIT_DECLINED, ProgramString(IDS_CONVERT)},  // no terminal: answered no
      {{"restore", binary, "--yes"}, KBK_EXIT_OK, JT_CONVERTING},
      {{"restore", rich}, KBK_EXIT_OK, ProgramString(IDS_RESTORE_DONE)},
      {{"restore", tooNew}, KBK_EXIT_TOO_NEW, ProgramString(IDS_TOO_NEW)},
      {{"restore", dir.File("none.kbk")}, KBK_EXIT_NO_FILE, ProgramString(IDS_NOT_READ)},
      {{"undo"}, KBK_EXIT_OK, ProgramString(IDS_RESTORE_DONE)},
  };
  for (const char *lang : {"ja", "en"}) {
    WriteFileBytes(binary, legacy.Build());
    WriteFileBytes(rich, Fixture("rich.kbk"));
    for (const Case &c : cases) {
      Result r = RunIn(lang, c.args);
      EXPECT_EQ(r.code, c.code) << lang << " " << c.args.back() << r.err;
      if (std::string(lang) == "en") {
        EXPECT_EQ(NonAscii(r.err + r.out), "") << c.args.back() << ":\n" << r.err;
      } else {
        // The dialog's line breaks are kept, a question's lines indented.
        std::string said = Replace(r.err, "\n     ", "\n");
        EXPECT_NE(said.find(Utf8(c.ja)), std::string::npos) << c.args.back() << ":\n" << r.err;
      }
    }
  }
  // No undo backup: its file cannot be written.
  OsSetFaultHook([](OsFileOp op, const char *path) {
    return op == OS_OP_OPEN && (strstr(path, "/Undo") || strstr(path, "\\Undo")) ? 1 : 0;
  });
  Result en = RunIn("en", {"restore", rich}), jaRun = RunIn("ja", {"restore", rich});
  OsSetFaultHook(nullptr);
  EXPECT_EQ(en.code, KBK_EXIT_UNDO_FAILED);
  EXPECT_EQ(NonAscii(en.err), "") << en.err;
  EXPECT_NE(en.err.find("kbk: The backup for going back to the state before the load could not be made.\n"),
            std::string::npos)
      << en.err;
  EXPECT_NE(jaRun.err.find(Utf8(ProgramString(IDS_UNDO_FAILED))), std::string::npos) << jaRun.err;
}
