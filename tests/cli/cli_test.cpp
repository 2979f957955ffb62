// kbk, run in-process on the stand-in launcher: every command's exit codes
// and output, golden output of show and diff, JSON read back, scheduled
// backups with --keep, restores with their undo backups.
#include "engine/schedule.h"
#include "cli/model.h"
#include "cli_harness.h"
#include "engine/undo.h"
#include "legacy_builder.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <regex>

using namespace kbktest;
using Json = nlohmann::json;

namespace {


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
      {{"relocate", file, "--from", "C:\\"}, KBK_EXIT_USAGE, "--from OLD and --to NEW are both needed"},
      {{"relocate", file, "--from", "\\", "--to", "D:"}, KBK_EXIT_USAGE, "names no folder"},
      {{"relocate", file, "--from", "C:", "--to", ""}, KBK_EXIT_USAGE, "the new folder is empty"},
      {{"import", file}, KBK_EXIT_USAGE, "-o OUT names the backup file"},
      {{"import", dir.File("missing.json"), "-o", dir.File("one.kbk")}, KBK_EXIT_NO_FILE, "missing.json: there is no such file"},
      {{"restore", file, "--relocate", "C:"}, KBK_EXIT_USAGE, "--relocate takes OLD=NEW"},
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

// The exit codes a help text lists, in order.
std::vector<int> ListedCodes(const std::string &help) {
  // Stays empty when the help has no "exit codes:" heading, so a help text without that section
  // fails the comparison with an expected list instead of ending the test early.
  std::vector<int> codes;
  size_t at = help.find("exit codes:\n");
  if (at == std::string::npos) return codes;
  // A row is a line break, two spaces, the code right-aligned in two columns, then two spaces.
  // Code 3 is captured as " 3", and stoi skips the blank.
  std::regex row("\n  ([ 0-9][0-9])  ");
  // Starting at the heading leaves out numbers earlier in the help, and keeps the heading's own
  // line break, which the first row needs to match. The copy must have a name and outlive the
  // loop, since the regex iterators point into it.
  std::string rest = help.substr(at);
  for (std::sregex_iterator it(rest.begin(), rest.end(), row), end; it != end; ++it)
    codes.push_back(std::stoi((*it)[1].str()));
  return codes;
}

TEST_F(CliTest, HelpForEveryCommandListsItsOwnExitCodes) {
  Result main = Run({"--help"});
  EXPECT_EQ(main.code, 0);
  std::vector<int> every;
  for (int code = 0; code <= KBK_EXIT_CUT_OFF; ++code) every.push_back(code);
  EXPECT_EQ(ListedCodes(main.out), every);
  // Each command lists the codes it can return, none of another's.
  struct Row {
    const char *command;
    std::vector<int> codes;
  } rows[] = {
      {"show", {0, 2, 3, 4, 5, 12, 16}},
      {"diff", {0, 1, 2, 3, 4, 5, 12, 16}},
      {"check", {0, 2, 3, 4, 5, 6, 7, 8, 24, 26}},
      {"convert", {0, 2, 3, 4, 5, 9, 12, 16, 20}},
      {"backup", {0, 2, 9, 16, 20}},
      {"restore", {0, 2, 3, 4, 5, 8, 10, 11, 12, 13, 14, 16, 17, 19, 24, 26}},
      {"undo", {0, 2, 3, 4, 5, 8, 10, 13, 14, 15, 16, 24, 26}},
      {"relocate", {0, 2, 3, 4, 5, 6, 7, 8, 9, 17, 20, 25}},
      {"import", {0, 2, 3, 4, 9, 18, 20, 24}},
      {"schedule", {0, 2, 9, 16, 21, 22, 23}},
      {"info", {0, 2, 16}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_NE(main.out.find(std::string("  ") + row.command + " "), std::string::npos);
    Result r = Run({row.command, "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find(std::string("usage: kbk ") + row.command), 0u) << r.out;
    EXPECT_EQ(ListedCodes(r.out), row.codes) << r.out;
    EXPECT_EQ(Run({"help", row.command}).out, r.out);
  }
  // Help on help itself, however it is asked for.
  for (const char *ask : {"--help", "-h", "help"}) {
    Result r = Run({"help", ask});
    EXPECT_EQ(r.code, 0) << ask << r.err;
    EXPECT_EQ(r.out.find("usage: kbk help [COMMAND]"), 0u) << ask << r.out;
    EXPECT_EQ(ListedCodes(r.out), (std::vector<int>{0, 2})) << ask;
  }
}

// ---- show ----

TEST_F(CliTest, ShowPrintsEveryFieldAsTheGoldenFile) {
  std::string file = Copy("rich.kbk", "rich.kbk");
  Result r = Run({"show", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The scratch path would make the output differ from the stored text, so it is replaced by a
  // fixed mark before the comparison.
  std::string shown = Replace(r.out, file, "<FILE>");
  EXPECT_EQ(shown, Golden("show_rich.txt", shown));
  EXPECT_EQ(ReadFileBytes(file), Fixture("rich.kbk"));
}

TEST_F(CliTest, ShowJsonReadsBack) {
  std::string file = Copy("rich.kbk", "rich.kbk");
  Result r = Run({"show", file, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // With the third argument false the parser returns a discarded value instead of throwing, so the
  // next check can print the output that failed to parse.
  Json j = Json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.out;
  EXPECT_EQ(j["file"], file);
  EXPECT_EQ(j["format"], "current");
  // In these double-byte characters the second byte can be 0x5C, 0x5B or 0x7C, which alone would
  // be a backslash, an opening bracket or a bar. Reading the title back shows that such bytes were
  // not taken for separators or section marks.
  EXPECT_EQ(j["title"], Utf8("\x83\x5c\x83\x74\x83\x67\x90\xae\x97\x9d\x81\x5b[\x83\x7c]"));  // ソフト整理ー[ポ]
  EXPECT_EQ(j["buttonDataVersion"], 30);
  EXPECT_EQ(j["optionDataVersion"], 20);
  EXPECT_EQ(j["settings"]["ActStyle"], 1024);
  EXPECT_EQ(j["settings"]["1024,768"], -1);
  // Decimal 1652 is 0x0674, the same code that group 0 has as its hot key below.
  EXPECT_EQ(j["settings"]["AcHotKey"], 1652);
  EXPECT_FALSE(j["settings"].contains("320,240"));
  ASSERT_EQ(j["groups"].size(), 3u);
  const Json &g0 = j["groups"][0];
  EXPECT_EQ(g0["group"], 0);
  EXPECT_EQ(g0["flags"], 3);
  EXPECT_EQ(g0["hotKey"], 0x0674);
  EXPECT_EQ(g0["hotKeyText"], "Ctrl+Alt+F5");
  const Json &b = g0["buttons"][0];
  EXPECT_EQ(b["title"], Utf8("\x95\x5c\x8e\xa6\x83\x5c\x83\x74\x83\x67" "2"));  // the later key wins
  EXPECT_EQ(b["icon"], Utf8("C:\\\x95\x5c\x8e\xa6\\\x83\x5c\x83\x74\x83\x67.exe"));
  EXPECT_EQ(b["iconIndex"], 2);
  // The value keeps its inner quotes and its own equals sign: the key ends at the first equals
  // sign and the rest of the line belongs to the value.
  EXPECT_EQ(b["command1"]["parameters"], Utf8("/x \"\x83\x5d\x81\x5b\x83\x93\" a=b"));
  // A command with parameters but an empty path is still put out. The next button has no command1
  // member at all, so readers of the JSON must test for the member first.
  EXPECT_EQ(b["command2"]["path"], "");
  EXPECT_EQ(b["command2"]["parameters"], Utf8("|\x83\x7c|"));
  EXPECT_EQ(b["flags"], 66);
  EXPECT_EQ(b["hotKeyText"], "Ctrl+Alt+A");
  const Json &odd = g0["buttons"][1];
  EXPECT_EQ(odd["flags"], -1);
  // 70000 - 65536 = 4464, which is 0x1170, a code whose text CodesAreWrittenAsKeys checks as well.
  EXPECT_EQ(odd["hotKey"], 70000 & 0xFFFF);  // stored as its low 16 bits
  EXPECT_FALSE(odd.contains("command1"));
  const Json &g1 = j["groups"][1];
  EXPECT_EQ(g1["buttons"][0]["item"], 5);
  // The fixture stores a group field on an item, under the key 01_005GroupTitle. It is reported
  // with the button it was found on, and does not become the title of group 1.
  EXPECT_EQ(g1["buttons"][0]["otherFields"]["GroupTitle"], "odd");
  EXPECT_EQ(g1["buttons"][0]["hotKeyText"], "F1 (extended)");
  // The array index is a position and not a group number: the third element is group 12. Group 12
  // has a button but no entry for the group itself, hence hasGroupEntry is false.
  const Json &g12 = j["groups"][2];
  EXPECT_EQ(g12["group"], 12);
  EXPECT_EQ(g12["hasGroupEntry"], false);
  EXPECT_EQ(g12["buttons"][0]["iconIndex"], 1);
  ASSERT_EQ(j["ignoredKeys"].size(), 1u);
  EXPECT_EQ(j["ignoredKeys"][0], "Unknown");
  // The file it came from, line by line.
  ASSERT_EQ(j["lines"].size(), 39u);
  EXPECT_EQ(j["lines"][0], "; kbk fixture: every field");
  // The last line of the fixture sets 00_000Title a second time, which is where the title expected
  // above for the first button comes from.
  EXPECT_EQ(j["lines"][38], Utf8("00_000Title=\x95\x5c\x8e\xa6\x83\x5c\x83\x74\x83\x67" "2"));
}

TEST_F(CliTest, ShowReadsLegacyFilesWithoutTouchingThem) {
  LegacyBinaryBuilder legacy;
  legacy.title = "\x8b\x8c\x83\x5c";  // 旧ソ
  legacy.groupTitles[2] = "\x83\x4f\x83\x8b\x81\x5b\x83\x76";  // グループ
  LegacyButtonRecord button;
  button.group = 2;
  button.item = 7;
  button.title = "\x83\x7c\x83\x93\x83\x76";  // ポンプ
  // The legacy form keeps the icon number behind the path, after "::". It must come back split, as
  // the path ending in i.ico and iconIndex 4.
  button.icon = "C:\\\x83\x5c\\i.ico::4";
  button.option1 = 1;
  legacy.buttons.push_back(button);
  legacy.hotKeys.push_back(LegacyCode(0, 52, 0x0674));  // kind 1: the hot key of group 2
  std::string binary = dir.File("old.bin");
  WriteFileBytes(binary, legacy.Build());
  std::string keyed = Copy("keyed.kbk", "keyed.kbk");
  // Taken from the disk before the run. Showing a legacy file goes through a conversion, and the
  // comparison after the run proves that the result was not written over the source.
  std::string before = ReadFileBytes(binary);

  Result r = Run({"show", "--json", binary});
  ASSERT_EQ(r.code, 0) << r.err;
  Json j = Json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.out;
  EXPECT_EQ(j["format"], "legacy-binary");
  EXPECT_EQ(j["title"], Utf8(legacy.title));
  // The legacy file gives no option data version, and the JSON says so with null, which a reader
  // can tell from a real version 0.
  EXPECT_TRUE(j["optionDataVersion"].is_null());
  // Group 2 comes first in the array, so the groups before it, which have neither a title nor a
  // button here, are left out.
  const Json &g = j["groups"][0];
  EXPECT_EQ(g["group"], 2);
  EXPECT_EQ(g["title"], Utf8(legacy.groupTitles[2]));
  EXPECT_EQ(g["buttons"][0]["item"], 7);
  EXPECT_EQ(g["buttons"][0]["icon"], Utf8("C:\\\x83\x5c\\i.ico"));
  EXPECT_EQ(g["buttons"][0]["iconIndex"], 4);
  EXPECT_EQ(g["hotKeyText"], "Ctrl+Alt+F5");
  // The hot key entry added for group 2 must end up on the group; a second button here would mean
  // that it was read as an item.
  EXPECT_EQ(g["buttons"].size(), 1u);
  EXPECT_EQ(ReadFileBytes(binary), before);

  r = Run({"show", keyed});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("legacy keyed backup"), std::string::npos);
  // The title ends in a character whose second byte is 0x5C, so a closing quote mistaken for an
  // escaped one would show up here.
  EXPECT_NE(r.out.find("Button 000 \"" + Utf8("\x83\x81\x83\x82\x92\xa0\x83\x5c") + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Hot key    Ctrl+Alt+A (0x0641)"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(keyed), Fixture("keyed.kbk"));
}

// The low byte is the key and the next byte holds the modifiers: 1 Shift, 2 Ctrl, 4 Alt, 8
// extended key. 0x0674 splits into 6 = 2 + 4, Ctrl+Alt, and 0x74, F5. Bits that have no name are
// printed as flags, a key without a name as its number, and what lies above 16 bits is dropped, so
// 0x10674 reads like 0x0674.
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
  // Prints the failing code in hexadecimal, the form used in the table.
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
      // Loadable in layout, but nothing in them is at the launcher's level.
      {"ap0.kbk", header("BtnInfoVer=0\r\nApDataVer=0"), KBK_EXIT_NOTHING_LOADABLE, KBK_EXIT_OK,
       KBK_EXIT_NOTHING_LOADABLE},
      {"ap-1.kbk", header("ApDataVer=-1"), KBK_EXIT_NOTHING_LOADABLE, KBK_EXIT_OK, KBK_EXIT_NOTHING_LOADABLE},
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
    // Refused before the launcher is asked to exit, a declined conversion too.
    bool refused = row.restore != KBK_EXIT_OK;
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

// A part is loaded only at the launcher's level: check names each part that
// would be left out, with both versions, and refuses a file of which nothing
// would be loaded. A part the file does not hold is not named.
TEST_F(CliTest, CheckComparesEachPartWithTheLaunchersLevel) {
  auto header = [](const std::string &keys) { return CrLf({"[KBKFileHeader]", keys}); };
  const char *kButtonsAt2 = "buttons:  data version 30 (level 3); not loaded, the launcher's level is 2 (its button "
                            "data version is 20)\n";
  const char *kButtonsAt4 = "buttons:  data version 30 (level 3); not loaded, the launcher's level is 4 (its button "
                            "data version is 40)\n";
  const char *kSettingsAt3 = "settings: data version 20 (level 2); not loaded, the launcher's level is 3 (its option "
                             "data version is 30)\n";
  const char *kNothing = ": no part of the file is at the launcher's data level: nothing would be loaded\n";
  struct Row {
    const char *name;
    std::string bytes;
    int buttons, options;  // the launcher's versions
    int code;
    std::vector<std::string> says, never;
  } rows[] = {
      {"both", Fixture("rich.kbk"), 30, 20, KBK_EXIT_OK, {": can be loaded as it is\n"}, {"not loaded"}},
      // What is left out is said in the first line, not only beneath it.
      {"both, buttons skipped", Fixture("rich.kbk"), 20, 20, KBK_EXIT_OK,
       {": can be loaded; only its settings would be loaded, not its buttons\n", kButtonsAt2},
       {"settings: data version 20 (level 2);", "as it is"}},
      {"both, settings skipped", Fixture("rich.kbk"), 30, 30, KBK_EXIT_OK,
       {": can be loaded; only its buttons would be loaded, not its settings\n", kSettingsAt3},
       {"buttons:  data version 30 (level 3);", "as it is"}},
      {"both, both skipped", Fixture("rich.kbk"), 40, 30, KBK_EXIT_NOTHING_LOADABLE, {kNothing, kButtonsAt4, kSettingsAt3},
       {"can be loaded"}},
      {"buttons only, skipped", header("BtnInfoVer=30"), 40, 20, KBK_EXIT_NOTHING_LOADABLE,
       {kNothing, kButtonsAt4, "settings: not in this file\n"}, {"option data version"}},
      {"buttons only, settings' level differs", header("BtnInfoVer=30"), 30, 30, KBK_EXIT_OK,
       {": can be loaded as it is\n", "settings: not in this file\n"}, {"not loaded"}},
      {"settings only, loaded", header("OpDataVer=20"), 40, 20, KBK_EXIT_OK, {"buttons:  not in this file\n"},
       {"not loaded"}},
      {"neither", header("Comment=x"), 30, 20, KBK_EXIT_NOTHING_LOADABLE,
       {": the file holds neither buttons nor settings: nothing would be loaded\n"}, {"can be loaded"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = dir.File("f.kbk");
    WriteFileBytes(path, row.bytes);
    KStubSetButtonVersion(row.buttons);
    KStubSetOptionVersion(row.options);
    Result r = Run({"check", path});
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    for (const std::string &text : row.says) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    for (const std::string &text : row.never) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// Away from the launcher (kbk.exe without KStdLib.dll beside it), a backup
// file can still be looked at, checked, relocated and made from JSON; only
// what calls the launcher asks for it, and gives up without it.
TEST_F(CliTest, OnlyWhatCallsTheLauncherNeedsIt) {
  std::string rich = Copy("rich.kbk", "rich.kbk"), keyed = Copy("keyed.kbk", "keyed.kbk");
  std::string json = dir.File("rich.json"), out = dir.File("out.kbk");
  WriteFileBytes(json, Run({"show", "--json", rich}).out);
  prepareLauncher = NoLauncher;
  struct Row {
    std::vector<std::string> args;
    int code;
    bool asks;
    const char *says;  // in the error stream
    bool refused = asks;  // the launcher's refusal is passed on
  } rows[] = {
      {{"show", rich}, KBK_EXIT_OK, false, nullptr},
      {{"show", "--json", rich}, KBK_EXIT_OK, false, nullptr},
      {{"diff", rich, rich}, KBK_EXIT_OK, false, nullptr},
      {{"convert", rich, "-o", out}, KBK_EXIT_OK, false, nullptr},
      {{"relocate", rich, "--from", "C:\\", "--to", "D:\\", "-o", out}, KBK_EXIT_OK, false, nullptr},
      {{"import", json, "-o", out}, KBK_EXIT_OK, false, nullptr},
      {{"check", keyed}, KBK_EXIT_LEGACY_KEYED, false, nullptr},
      // The check does without: it says what it did not compare, and no more.
      {{"check", rich}, KBK_EXIT_OK, true, "were not compared with the launcher's", false},
      // A legacy file's conversion writes the launcher's data version.
      {{"show", keyed}, KBK_EXIT_NO_LAUNCHER, true, "read through its conversion, which takes the launcher's"},
      {{"diff", rich, keyed}, KBK_EXIT_NO_LAUNCHER, true, "read through its conversion"},
      {{"convert", keyed}, KBK_EXIT_NO_LAUNCHER, true, "conversion takes the launcher's button data version"},
      {{"diff", rich}, KBK_EXIT_NO_LAUNCHER, true, nullptr},
      {{"backup", out}, KBK_EXIT_NO_LAUNCHER, true, nullptr},
      {{"restore", rich}, KBK_EXIT_NO_LAUNCHER, true, nullptr},
      {{"undo"}, KBK_EXIT_NO_LAUNCHER, true, nullptr},
      {{"info"}, KBK_EXIT_NO_LAUNCHER, true, nullptr},
      {{"schedule", "daily", "--dry-run"}, KBK_EXIT_NO_LAUNCHER, true, "nothing was registered"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1 % row.args.size()]);
    OsDeleteFile(out.c_str());
    g_launcherAsked = 0;
    Result r = Run(row.args);
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    EXPECT_EQ(g_launcherAsked != 0, row.asks);
    EXPECT_EQ(r.err.find("KStdLib.dll is missing") != std::string::npos, row.refused) << r.err;
    if (row.says != nullptr) {
      EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    if (row.code == KBK_EXIT_NO_LAUNCHER) {
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(FileExists(out));
    }
  }
  EXPECT_EQ(ReadFileBytes(keyed), Fixture("keyed.kbk"));
  EXPECT_FALSE(FileExists(keyed + ".bak"));
  EXPECT_EQ(g_exitCalls, 0);
  // The check still judges the file, and says what it could not compare.
  Result r = Run({"check", rich});
  EXPECT_NE(r.out.find(": can be loaded as it is\n  buttons:  data version 30 (level 3); not compared with the "
                       "launcher's (no launcher)\n"),
            std::string::npos)
      << r.out;
  WriteFileBytes(dir.File("none.kbk"), CrLf({"[KBKFileHeader]", "Comment=x"}));
  EXPECT_EQ(Run({"check", dir.File("none.kbk")}).code, KBK_EXIT_NOTHING_LOADABLE);
}

// ---- diff ----

TEST_F(CliTest, DiffAgainstTheLauncherAsTheGoldenFile) {
  // Loads a known state straight through the engine, so the stored diff text depends on the two
  // fixtures and not on the seeded data.
  ASSERT_EQ(RestoreBackupFile((kFixtures + "/base.kbk").c_str(), nullptr), RESTORE_DONE);
  std::string file = Copy("rich.kbk", "rich.kbk");
  Result r = Run({"diff", file});
  EXPECT_EQ(r.code, KBK_EXIT_DIFFERENT) << r.err;
  std::string shown = Replace(r.out, file, "<FILE>");
  EXPECT_EQ(shown, Golden("diff_rich.txt", shown));

  std::string base = Copy("base.kbk", "base.kbk");
  // With two files the launcher is left out of the comparison: the first file takes its place as
  // the side that would change.
  r = Run({"diff", base, file});
  EXPECT_EQ(r.code, KBK_EXIT_DIFFERENT);
  shown = Replace(Replace(r.out, file, "<FILE>"), base, "<BASE>");
  EXPECT_EQ(shown, Golden("diff_files.txt", shown));
  EXPECT_EQ(ReadFileBytes(file), Fixture("rich.kbk"));
}

TEST_F(CliTest, DiffOfTheLaunchersOwnBackupShowsNoChange) {
  SeedLauncher();
  std::string file = dir.File("now.kbk");
  // Backup and diff must agree on how a value is written and read. A value that one of them
  // rounds, cuts or drops would show up as a change here.
  ASSERT_EQ(Run({"backup", file}).code, 0);
  Result r = Run({"diff", file});
  EXPECT_EQ(r.code, KBK_EXIT_OK) << r.out;
  EXPECT_NE(r.out.find("No changes."), std::string::npos);
  EXPECT_EQ(Run({"diff", file, file}).code, KBK_EXIT_OK);

  // A file whose levels differ from the launcher's changes nothing.
  KStubSetOptionVersion(30);
  KStubSetButtonVersion(40);
  r = Run({"diff", Copy("rich.kbk", "rich.kbk")});
  // Both levels differ, 2 against 3 and 3 against 4, so a restore would load nothing. The diff
  // therefore reports no difference, and gives the reason for each part.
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
  // The file has no ActStyle. A restore would write the default for a missing fixed option, so the
  // diff shows the launcher's 7 going to 1536 and does not pass over the key.
  EXPECT_NE(r.out.find("  ActStyle: 7 -> 1536\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("SGroup"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("640,480"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  800,600: 0 -> 4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(the file holds no buttons; they stay)"), std::string::npos) << r.out;
  // ActStyle and 800,600 are the two. SGroup gives no change, and the zero for 640,480 leaves the
  // stored option as it is.
  EXPECT_NE(r.out.find("2 changes."), std::string::npos) << r.out;

  // Numbers compare as stored: 65537 is 1 in a 2-byte field.
  WriteFileBytes(dir.File("a.kbk"), CrLf({"[KBKFileHeader]", "[BtnInfo]", "01_001IconIndex=65537", "01_001Flag=+5x"}));
  WriteFileBytes(dir.File("b.kbk"), CrLf({"[KBKFileHeader]", "[BtnInfo]", "01_001IconIndex=1", "01_001Flag=5"}));
  // 65537 - 65536 is 1, and "+5x" is read as 5 up to the first character that is no digit. The
  // texts differ but the stored numbers are equal, so the files count as the same.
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

  // An existing .bak is never overwritten: the original goes to the next
  // free name, which is told; one taken too is passed over.
  std::string keyed = Copy("keyed.kbk", "keyed.kbk");
  WriteFileBytes(keyed + ".bak", "precious");
  WriteFileBytes(keyed + ".bak.2", "precious too");
  r = Run({"convert", keyed});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(keyed + ".bak"), "precious");
  EXPECT_EQ(ReadFileBytes(keyed + ".bak.2"), "precious too");
  EXPECT_EQ(ReadFileBytes(keyed + ".bak.3"), Fixture("keyed.kbk"));
  EXPECT_NE(r.err.find(keyed + ".bak.3"), std::string::npos) << r.err;
  EXPECT_EQ(ClassifyBackupFile(keyed.c_str(), nullptr), BACKUP_FILE_LOADABLE);

  // A killed conversion's copy (FILE and FILE.bak both the original) is
  // taken as the copy: no second one, and no refusal.
  std::string again = Copy("keyed.kbk", "again.kbk");
  WriteFileBytes(again + ".bak", Fixture("keyed.kbk"));
  r = Run({"convert", again});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(again + ".bak"), Fixture("keyed.kbk"));
  EXPECT_FALSE(FileExists(again + ".bak.2"));
  EXPECT_NE(r.err.find(again + ".bak"), std::string::npos) << r.err;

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
  // The title arrives in the encoding of the command line and is stored in code page 932: the
  // three UTF-8 characters of three bytes each become three of two bytes.
  EXPECT_NE(bytes.find("Comment=\x83\x5c\x83\x74\x83\x67\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("BtnInfoVer=30"), std::string::npos);
  EXPECT_EQ(bytes.find("OpDataVer"), std::string::npos);
  EXPECT_EQ(bytes.find("[Option]"), std::string::npos);

  ASSERT_EQ(Run({"backup", file, "--settings"}).code, 0);
  bytes = ReadFileBytes(file);
  // The same path now holds the other part. The backup replaces the file as a whole, so nothing of
  // the buttons written before may remain.
  EXPECT_EQ(bytes.find("BtnInfo"), std::string::npos);
  EXPECT_NE(bytes.find("ActStyle=7"), std::string::npos);

  // A long title is cut to 62 bytes, never inside a double-byte character.
#ifdef _WIN32
  std::string longTitle = "a" + std::string(40, '\0');
  // Puts 40 double-byte characters behind the "a", 1 + 2 * 40 = 81 bytes. From i = 20 on the
  // position equals the length of the string, and replace then appends, so the string grows to the
  // full size.
  for (int i = 0; i < 40; ++i) longTitle.replace(1 + 2 * (size_t)i, 2, "\x83\x5c");
  longTitle.resize(81);
#else
  std::string longTitle = "a";
  for (int i = 0; i < 40; ++i) longTitle += "\xE3\x82\xBD";
#endif
  r = Run({"backup", file, "--title=" + longTitle});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string comment = "Comment=a";
  // One byte for the "a" and 30 characters of two bytes make 61. A 31st character would end at
  // byte 63, beyond the limit of 62, so it is left out whole and one byte stays unused.
  for (int i = 0; i < 30; ++i) comment += "\x83\x5c";
  EXPECT_NE(ReadFileBytes(file).find(comment + "\r\n"), std::string::npos);
  EXPECT_NE(r.err.find("cut"), std::string::npos);
  // Single-byte titles: 62 bytes are kept whole, a longer one loses the rest.
  for (size_t length : {62, 63, 100}) {
    SCOPED_TRACE(length);
    r = Run({"backup", file, "--title", std::string(length, 't')});
    ASSERT_EQ(r.code, 0) << r.err;
    // The line breaks on both sides make this an exact match: exactly 62 characters are stored,
    // whether 62, 63 or 100 were given.
    EXPECT_NE(ReadFileBytes(file).find("\r\nComment=" + std::string(62, 't') + "\r\n"), std::string::npos);
    EXPECT_EQ(r.err.find("cut") != std::string::npos, length > 62) << r.err;
  }

  // The folders on the way are missing. The backup does not create them, it fails as not written.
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
    // From the fourth on, each run removes one older backup and says so.
    EXPECT_EQ(r.err.find("removed 1 older backup") != std::string::npos, run >= 3) << r.err;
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

// A file that only has the last dated name there is (empty, or garbage)
// neither stops a dated backup, nor a restore's undo backup, nor is taken
// for the newest undo backup.
TEST_F(CliTest, LookalikesStopNoSave) {
  SeedLauncher();
  LauncherState before = CaptureLauncher();
  std::string folder = dir.File("nightly"), undoFolder = data + kSep + "Undo";
  ASSERT_EQ(OsMakeFolder(folder.c_str()), 0);
  ASSERT_EQ(OsMakeFolder(undoFolder.c_str()), 0);
  const std::string last = "-99991231-235959-999999.kbk";
  for (const char *bytes : {"", "garbage\r\n"}) {
    WriteFileBytes(folder + kSep + "KBackup" + last, bytes);
    WriteFileBytes(undoFolder + kSep + "Undo" + last, bytes);
    Result r = Run({"backup", folder, "--keep", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string written = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(ProbeBackupFile(written.c_str()), PROBE_CURRENT) << written;
    r = Run({"restore", Copy("rich.kbk", "rich.kbk"), "--yes"});
    ASSERT_EQ(r.code, 0) << r.err;
    char newest[OS_MAX_PATH];
    ASSERT_EQ(FindNewestUndoBackup(newest, sizeof newest), 0);
    EXPECT_EQ(ProbeBackupFile(newest), PROBE_CURRENT) << newest;
    r = Run({"undo"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(CaptureLauncher(), before);
    // Left as they are.
    EXPECT_EQ(ReadFileBytes(folder + kSep + "KBackup" + last), bytes);
    EXPECT_EQ(ReadFileBytes(undoFolder + kSep + "Undo" + last), bytes);
  }
}

// A file far beyond any backup: check tells why, restore refuses it, and
// neither reads it whole.
TEST_F(CliTest, AFileFarTooLargeIsRefusedUnread) {
  SeedLauncher();
  LauncherState before = CaptureLauncher();
  std::string file = Copy("rich.kbk", "huge.kbk");
  std::filesystem::resize_file(file, (uintmax_t)BACKUP_FILE_SIZE_MAX + 1);
  Result r = Run({"check", file});
  EXPECT_EQ(r.code, KBK_EXIT_UNREADABLE);
  EXPECT_NE(r.err.find(file + ": the file is far larger than any backup file (over 256 MB) and is not read"),
            std::string::npos)
      << r.err;
  r = Run({"restore", file, "--yes"});
  EXPECT_EQ(r.code, KBK_EXIT_UNREADABLE) << r.err;
  EXPECT_EQ(CaptureLauncher(), before);
  EXPECT_TRUE(UndoFiles().empty());
}

// Two runs of backup --keep into one folder: neither removes the backup the
// other has just written and named, whatever order their steps take.
TEST(CliUndoNames, KeepRemovesOnlyWhatWasThereBefore) {
  ScratchDir dir;
  const std::string backup = "[KBKFileHeader]\r\nComment=x\r\n";
  WriteFileBytes(dir.File("KBackup-20240101-000000.kbk"), backup);
  char before[OS_MAX_PATH];
  ASSERT_EQ(FindNewestDatedBackup(dir.path().c_str(), "KBackup", before, sizeof before), 0);
  // Another run's backup lands, then this run's own, newer one.
  WriteFileBytes(dir.File("KBackup-20240101-000001.kbk"), backup);
  WriteFileBytes(dir.File("KBackup-20240101-000002.kbk"), backup);
  EXPECT_EQ(PruneDatedBackupFiles(dir.path().c_str(), "KBackup", 1, before, nullptr, nullptr), 1);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"KBackup-20240101-000001.kbk", "KBackup-20240101-000002.kbk"}));
  // The other run prunes last: its own is older than this run's, and stays.
  EXPECT_EQ(PruneDatedBackupFiles(dir.path().c_str(), "KBackup", 1, before, nullptr, nullptr), 0);
  EXPECT_EQ(dir.List().size(), 2u);
  // Nothing there before: nothing is removed; a later run takes them.
  EXPECT_EQ(PruneDatedBackupFiles(dir.path().c_str(), "KBackup", 1, "", nullptr, nullptr), 0);
  EXPECT_EQ(PruneDatedBackupFiles(dir.path().c_str(), "KBackup", 1, dir.File("KBackup-20240101-000001.kbk").c_str(),
                                  nullptr, nullptr),
            1);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"KBackup-20240101-000002.kbk"}));
}

// ---- restore and undo ----

// The dialog's texts as kbk says them in English.
const std::string kLoaded = "kbk: The backup file was loaded successfully.\n";
const std::string kTooNew = "kbk: The file given is a backup file in a newer format.\nThis version cannot load it.\n";
const std::string kNoUndoBackup =
    "kbk: The backup for going back to the state before the load could not be made.\nThe backup file was not loaded.\n";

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
  EXPECT_NE(r.err.find(kLoaded), std::string::npos) << r.err;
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
    // "undo backup: " is 13 characters long. The path runs from there to the " (kbk undo" hint, so
    // the length is the position of the hint minus the start minus 13.
    written.push_back(r.err.substr(at + 13, r.err.find(" (kbk undo", at) - at - 13));
  }
  EXPECT_EQ(UndoFiles().size(), (size_t)UNDO_KEEP);
  // Seven restores write seven undo backups and five are kept, so the first two, index 0 and 1,
  // must be gone.
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(FileExists(written[i]), i >= 2) << written[i];
  char newest[OS_MAX_PATH];
  ASSERT_EQ(FindNewestUndoBackup(newest, sizeof newest), 0);
  EXPECT_EQ(std::string(newest), written.back());

  // The oldest kept one can be loaded: the new undo backup written before it
  // does not push it out before the restore has read it.
  Result r = Run({"restore", written[2]});
  EXPECT_EQ(r.code, KBK_EXIT_OK) << r.err;
  // The restore wrote an eighth undo backup and then pruned to five again. The order matters: the
  // file being restored is the next one due for removal and has to be read first.
  EXPECT_EQ(UndoFiles().size(), (size_t)UNDO_KEEP);
  EXPECT_FALSE(FileExists(written[2]));  // then it is the oldest beyond five
}

int g_faultOp;
// Fails one kind of operation, and just for paths with the undo folder in them, so reading the
// backup file still works. Both separators are tested to cover either platform.
int FailInUndoFolder(OsFileOp op, const char *path) {
  return (int)op == g_faultOp && (strstr(path, "/Undo") || strstr(path, "\\Undo")) ? 1 : 0;
}

TEST_F(CliTest, NoUndoBackupNoRestore) {
  SeedLauncher();
  LauncherState before = CaptureLauncher();
  std::string cache = data + kSep + "BtnImg.che";
  WriteFileBytes(cache, "cache");
  std::string file = Copy("rich.kbk", "rich.kbk");
  // "Undo" taken by a file: no folder can be made there.
  WriteFileBytes(data + kSep + "Undo", "a file");
  Result refused = Run({"restore", file});
  EXPECT_EQ(refused.code, KBK_EXIT_UNDO_FAILED);
  // Where, and what the system said.
  EXPECT_NE(refused.err.find("no undo backup could be written in " + data + kSep + "Undo: access is denied"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(CaptureLauncher(), before);
  EXPECT_EQ(ReadFileBytes(data + kSep + "Undo"), "a file");
  OsDeleteFile((data + kSep + "Undo").c_str());

  for (int op : {OS_OP_MAKE_FOLDER, OS_OP_OPEN, OS_OP_WRITE, OS_OP_REPLACE}) {
    g_faultOp = op;
    OsSetFaultHook(FailInUndoFolder);
    Result r = Run({"restore", file});
    OsSetFaultHook(nullptr);
    EXPECT_EQ(r.code, KBK_EXIT_UNDO_FAILED) << op << r.err;
    EXPECT_NE(r.err.find(kNoUndoBackup), std::string::npos) << r.err;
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
  // A launcher that has stored no buttons returns null instead of an empty set. The undo backup
  // must take this as nothing to save and not as a failure.
  KBISET none = KBILoad(0, 1);
  ASSERT_EQ(none, nullptr);
  // Gives the settings a known value, which is then looked for in the undo backup.
  SetOpDWORD("ActStyle", 7);
  std::string file = Copy("rich.kbk", "rich.kbk");
  Result r = Run({"restore", file});
  ASSERT_EQ(r.code, KBK_EXIT_OK) << r.err;
  KBISET set = KBILoad(0, 1);
  ASSERT_NE(set, nullptr);
  EXPECT_GT(KBIGetCount(set), 0);
  // The set returned by KBILoad has to be released by its caller; the null results in this test
  // need no release.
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
  // The undo folder is blocked by a file, so even the settings cannot be saved. Missing buttons
  // excuse a smaller undo backup, not a missing one.
  EXPECT_EQ(Run({"restore", file}).code, KBK_EXIT_UNDO_FAILED);
  none = KBILoad(0, 1);
  EXPECT_EQ(none, nullptr);  // nothing was restored
}

// A part of the file at another level than the launcher's is not loaded,
// and said so; a file that the launcher's levels load nothing of is refused
// before the launcher is asked to exit.
TEST_F(CliTest, RestoreTellsThePartsTheLaunchersLevelsSkip) {
  SeedLauncher();
  LauncherState before = CaptureLauncher();
  std::string file = Copy("rich.kbk", "rich.kbk");
  KStubSetButtonVersion(40);
  KStubSetOptionVersion(30);
  g_exitCalls = 0;
  Result r = Run({"restore", file});
  EXPECT_EQ(r.code, KBK_EXIT_NOTHING_LOADABLE) << r.err;
  EXPECT_EQ(g_exitCalls, 0);
  EXPECT_NE(r.err.find("the buttons are not loaded: their data version is 30 (level 3), the launcher's 40 (level 4)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the settings are not loaded: their data version is 20 (level 2), the launcher's 30 (level 3)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(kLoaded), std::string::npos) << "no success: " << r.err;
  EXPECT_EQ(CaptureLauncher(), before);
  EXPECT_TRUE(UndoFiles().empty());

  // The buttons load, the settings do not: done, and told.
  KStubSetButtonVersion(30);
  r = Run({"restore", file});
  EXPECT_EQ(r.code, KBK_EXIT_OK) << r.err;
  EXPECT_NE(r.err.find("the settings are not loaded: their data version is 20 (level 2), the launcher's 30 (level 3)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("the buttons are not loaded"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(kLoaded), std::string::npos) << r.err;
  EXPECT_EQ(CaptureLauncher().options, before.options);
  KStubClearVersions();
}

// No new log list or item set: the buttons are not loaded, with no button
// given log id 0, and the message says what was.
TEST_F(CliTest, RestoreWithoutANewListOrSetSaysWhatWasLoaded) {
  SeedLauncher();
  std::string file = Copy("rich.kbk", "rich.kbk");
  for (int failure : {KSTUB_FAIL_KBLCREATE, KSTUB_FAIL_KBICREATE}) {
    SCOPED_TRACE(failure);
    KStubSetFailures(failure);
    Result r = Run({"restore", file});
    KStubSetFailures(0);
    EXPECT_EQ(r.code, KBK_EXIT_RESTORE_FAILED) << r.err;
    EXPECT_NE(r.err.find("the buttons were not restored; the settings were"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kbk undo loads it"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kLoaded), std::string::npos) << r.err;
  }
}

// The backup file is opened a bounded number of times: once to classify it,
// once for the restore job (and no more for --groups or --relocate).
OsFileOp g_countOp = OS_OP_OPEN;
std::string g_counted;
int g_opens;
void CountOpens(const OsTraceEvent *e) {
  // An event may come without a path, so that is tested before the comparison. The path must match
  // exactly, which keeps the undo backup and other files out of the count.
  if (e->op == g_countOp && e->path != nullptr && g_counted == e->path) ++g_opens;
}

TEST_F(CliTest, RestoreOpensTheFileAFewTimesOnly) {
  SeedLauncher();
  std::string file = Copy("rich.kbk", "rich.kbk");
  g_counted = file;
  const std::vector<std::vector<std::string>> runs = {
      {"restore", file}, {"restore", file, "--groups", "0"}, {"restore", file, "--groups", "0", "--relocate", "C:=D:"}};
  for (const auto &args : runs) {
    g_opens = 0;
    OsSetTraceHook(CountOpens);
    Result r = Run(args);
    OsSetTraceHook(nullptr);
    EXPECT_EQ(r.code, KBK_EXIT_OK) << r.err;
    EXPECT_LE(g_opens, 4) << args.size();
    // The lower bound proves that the hook saw the file. If the path were spelled differently in
    // the trace, the count would stay 0 and the upper bound alone would pass.
    EXPECT_GE(g_opens, 1);
  }
}

// A file cut off (a copy that stopped part way): check says so with its own
// code, restore refuses it before the launcher is closed, --yes is no leave
// to load it, --force is.
TEST_F(CliTest, AFileCutOffIsRefusedUnlessForced) {
  SeedLauncher();
  const std::string whole = CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[Option]", "ActStyle=7",
                                  "[BtnInfo]", "00GroupTitle=first", "00_000Title=a", "01GroupTitle=\x83\x5c\x83\x5c"});
  struct Row {
    const char *name;
    std::string bytes;
    const char *says;
  } rows[] = {
      {"mid-line", whole.substr(0, whole.size() - 6), "seems cut off: its last line has no line end"},
      {"inside a character", whole.substr(0, whole.size() - 3), "seems cut off: it ends inside a double-byte character"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = dir.File("cut.kbk");
    WriteFileBytes(path, row.bytes);
    Result r = Run({"check", path});
    EXPECT_EQ(r.code, KBK_EXIT_CUT_OFF);
    EXPECT_EQ(r.out, path + ": " + row.says + "\n");
    LauncherState before = CaptureLauncher();
    for (const char *yes : {"", "--yes"}) {
      g_exitCalls = 0;
      r = Run(*yes ? std::vector<std::string>{"restore", path, yes} : std::vector<std::string>{"restore", path});
      EXPECT_EQ(r.code, KBK_EXIT_CUT_OFF) << r.err;
      EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
      EXPECT_EQ(g_exitCalls, 0);
      EXPECT_EQ(CaptureLauncher(), before);
    }
    EXPECT_TRUE(UndoFiles().empty());
    r = Run({"restore", path, "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("--force: loaded all the same"), std::string::npos) << r.err;
    char title[64];
    ASSERT_EQ(KStubStoredField(0, 0, FIELD_TITLE, title, sizeof title), 1);
    EXPECT_EQ(title[0], 'a');
    // The whole file: check and restore as ever.
    WriteFileBytes(path, whole);
    EXPECT_EQ(Run({"check", path}).code, 0);
    for (const std::string &f : UndoFiles()) OsDeleteFile((data + kSep + "Undo" + kSep + f).c_str());
  }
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
      {binary, KBK_EXIT_DECLINED, 0},  // no terminal, no --yes: not converted, the launcher left running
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
  EXPECT_NE(r.err.find(kTooNew), std::string::npos) << r.err;
  KStubClearVersions();
  EXPECT_EQ(CaptureLauncher(), before);

  // With --yes the legacy file is converted in place and loaded; its
  // original is kept under a free name (FILE.bak is another file's), which
  // is told.
  WriteFileBytes(binary + ".bak", "precious");
  r = Run({"restore", binary, "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ProbeBackupFile(binary.c_str()), PROBE_CURRENT);
  EXPECT_EQ(ReadFileBytes(binary + ".bak"), "precious");
  EXPECT_EQ(ReadFileBytes(binary + ".bak.2"), original);
  EXPECT_NE(r.err.find(binary + ".bak.2"), std::string::npos) << r.err;
  char title[1024];
  ASSERT_EQ(KStubStoredField(0, 0, FIELD_TITLE, title, sizeof title), 1);
  EXPECT_EQ(title[0], 'b');
}

// The task's definition is well-formed XML whatever the folder holds, and
// the folder stays one argument: a backslash before the closing quote is
// doubled, the second byte of a double-byte character (0x5C in 表, ソ and
// 能) is no backslash.
TEST(CliSchedule, TheFolderIsOneArgumentOfAWellFormedDefinition) {
  const struct {
    std::string folder;
    std::string arguments;  // the definition's, escaped
    std::string commandLine;  // after the program
  } rows[] = {
      {"D:\\R&D", "backup &quot;D:\\R&amp;D&quot; --keep 10", "backup \"D:\\R&D\" --keep 10"},
      {"D:\\<a>'b'", "backup &quot;D:\\&lt;a&gt;&apos;b&apos;&quot; --keep 10", "backup \"D:\\<a>'b'\" --keep 10"},
      {"D:\\backups\\", "backup &quot;D:\\backups\\\\&quot; --keep 10", "backup \"D:\\backups\\\\\" --keep 10"},
      {"D:\\\x95\x5c", "backup &quot;D:\\\x95\x5c&quot; --keep 10", "backup \"D:\\\x95\x5c\" --keep 10"},
      {"D:\\\x83\x5c", "backup &quot;D:\\\x83\x5c&quot; --keep 10", "backup \"D:\\\x83\x5c\" --keep 10"},
      {"D:\\\x94\x5c\\", "backup &quot;D:\\\x94\x5c\\\\&quot; --keep 10", "backup \"D:\\\x94\x5c\\\\\" --keep 10"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.folder);
    ScheduledBackup backup;
    backup.date = "2024-05-01";
    backup.user = "PC\\me";
    backup.program = "C:\\kbk\\kbkw.exe";
    backup.folder = row.folder;
    const std::string xml = ScheduleTaskXml(backup, "UTF-16");
    size_t at = xml.find("<Arguments>"), end = xml.find("</Arguments>");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    at += strlen("<Arguments>");
    EXPECT_EQ(xml.substr(at, end - at), row.arguments);
    for (size_t amp = xml.find('&'); amp != std::string::npos; amp = xml.find('&', amp + 1)) {
      bool entity = false;
      for (const char *e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        entity = entity || xml.compare(amp, strlen(e), e) == 0;
      EXPECT_TRUE(entity) << xml.substr(amp, 8);
    }
    EXPECT_EQ(ScheduleCommandLine(backup), "\"C:\\kbk\\kbkw.exe\" " + row.commandLine);
  }
}

}  // namespace
