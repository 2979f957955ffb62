// kbk import, the way back from kbk show --json: the round trip byte for
// byte, edits that change only their lines, and JSON that is refused.
#include "cli_harness.h"

#include <nlohmann/json.hpp>

using namespace kbktest;
using Json = nlohmann::ordered_json;

namespace {

class ImportTest : public CliTest {
 protected:
  // show --json of a file, parsed.
  Json Show(const std::string &file) {
    Result r = Run({"show", "--json", file});
    EXPECT_EQ(r.code, 0) << r.err;
    Json j = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
  }
  // The file that kbk import makes of the JSON text ("" when it refused).
  std::string Import(const std::string &json, Result *result = nullptr) {
    std::string in = dir.File("in.json"), out = dir.File("out.kbk");
    WriteFileBytes(in, json);
    OsDeleteFile(out.c_str());
    Result r = Run({"import", in, "-o", out});
    if (result != nullptr) *result = r;
    EXPECT_EQ(r.code == 0, FileExists(out)) << r.err;
    return ReadFileBytes(out);
  }
};

// Lines of code page 932 text that no conversion to UTF-8 brings back as
// they were, and line ends the store would not write.
std::string OddFile() {
  return "before any section\r\n"
         "[KBKFileHeader]\r\n"
         "Comment=\xed\x40\x87\x54\r\n"  // an NEC-selected IBM character, and NEC's Roman one
         "BtnInfoVer=30\n"
         "[BtnInfo]\r\n"
         "00_000Title=\x80 \xfd\r\n"  // no characters at all
         "00_000File1=C:\\a\r\x01\r\n"
         "\r\n"
         "00_000Param1=\x83";  // a lead byte without its second byte, and no line end
}

TEST_F(ImportTest, TheRoundTripGivesTheFileBackByteForByte) {
  SeedLauncher();
  std::string written = dir.File("written.kbk");
  ASSERT_EQ(Run({"backup", written, "--title", "t"}).code, 0);
  std::string odd = dir.File("odd.kbk");
  WriteFileBytes(odd, OddFile());
  std::string keyed = Copy("keyed.kbk", "keyed.kbk"), converted = dir.File("converted.kbk");
  ASSERT_EQ(Run({"convert", keyed, "-o", converted}).code, 0);
  struct Row {
    std::string file, expected;
  } rows[] = {
      {Copy("rich.kbk", "rich.kbk"), Fixture("rich.kbk")},
      {Copy("base.kbk", "base.kbk"), Fixture("base.kbk")},
      {written, ReadFileBytes(written)},
      {odd, OddFile()},
      {keyed, ReadFileBytes(converted)},  // a legacy file comes back converted
  };
  for (const Row &row : rows) EXPECT_EQ(Import(Show(row.file).dump()), row.expected) << row.file;

  // Without "lines" the values alone make the file, as the writer lays it out.
  Json j = Show(written);
  j.erase("lines");
  EXPECT_EQ(Import(j.dump(2)), ReadFileBytes(written));
  EXPECT_EQ(ReadFileBytes(keyed), Fixture("keyed.kbk"));
}

TEST_F(ImportTest, EditsChangeOnlyTheLinesOfTheirValues) {
  const std::string rich = Fixture("rich.kbk");
  struct Row {
    const char *what;
    void (*edit)(Json &);
    std::vector<std::pair<std::string, std::string>> lines;  // (old, new) lines of the file; "" none
  } rows[] = {
      {"title", [](Json &j) { j["title"] = "new"; },
       {{"Comment=\x83\x5c\x83\x74\x83\x67\x90\xae\x97\x9d\x81\x5b[\x83\x7c]", "Comment=new"}}},
      {"the loaded one of two titles",
       [](Json &j) { j["groups"][0]["buttons"][0]["title"] = "x"; },
       {{"00_000Title=\x95\x5c\x8e\xa6\x83\x5c\x83\x74\x83\x67" "2", "00_000Title=x"}}},
      {"a path, a hot key (the text dropped) and a flag",
       [](Json &j) {
         Json &b = j["groups"][0]["buttons"][0];
         b["command1"]["path"] = "D:\\p";
         b["hotKey"] = 0x0642;
         b.erase("hotKeyText");
         j["groups"][0]["flags"] = -2;
       },
       {{"00_000Path1=C:\\\x95\x5c\x8e\xa6", "00_000Path1=D:\\p"},
        {"00_000HotKey=1601", "00_000HotKey=1602"},
        {"00GroupFlag=3", "00GroupFlag=-2"}}},
      {"a button removed", [](Json &j) { j["groups"][0]["buttons"].erase(1); },
       {{"00_001Title=\x8b\xf3", ""}, {"00_001Flag=-1", ""}, {"00_001HotKey=70000", ""}}},
      {"settings changed, removed, added",
       [](Json &j) {
         j["settings"]["SGroup"] = 4294967295u;
         j["settings"].erase("AcHotKey");
         j["settings"]["640,480"] = 5;
       },
       {{"SGroup=1", "SGroup=-1"}, {"AcHotKey=1652", "640,480=5"}}},
      {"members left out keep what the lines hold",
       [](Json &j) {
         for (const char *member : {"title", "buttonDataVersion", "optionDataVersion", "settings", "groups"})
           j.erase(member);
       },
       {}},
      {"null and empty values remove them",
       [](Json &j) {
         j["title"] = nullptr;
         j["settings"] = Json::object();
         j["groups"].erase(2);
       },
       {{"Comment=\x83\x5c\x83\x74\x83\x67\x90\xae\x97\x9d\x81\x5b[\x83\x7c]", ""},
        {"ActStyle=1024", ""}, {"SGroup=1", ""}, {"MaxGroup=12", ""}, {"TipTextTime=196608500", ""},
        {"800,600=3", ""}, {"1024,768=-1", ""}, {"AcHotKey=1652", ""},
        {"12_100Title=\x83\x5d", ""}, {"12_100IconIndex=65537", ""}}},
      {"a field and a group added",
       [](Json &j) {
         j["groups"][1]["buttons"][0]["iconIndex"] = 3;
         j["groups"].push_back(Json::parse(R"({"group": 30, "title": "g", "buttons": [{"item": 0, "title": "b"}]})"));
       },
       {{"01_005GroupTitle=odd", "01_005GroupTitle=odd\r\n01_005IconIndex=3"},
        {"00_000Title=\x95\x5c\x8e\xa6\x83\x5c\x83\x74\x83\x67" "2",
         "00_000Title=\x95\x5c\x8e\xa6\x83\x5c\x83\x74\x83\x67" "2\r\n30GroupTitle=g\r\n30_000Title=b"}}},
  };
  std::string file = Copy("rich.kbk", "rich.kbk");
  for (const Row &row : rows) {
    Json j = Show(file);
    row.edit(j);
    std::string want = rich;
    for (const auto &line : row.lines) {
      std::string from = line.first + "\r\n", to = line.second.empty() ? "" : line.second + "\r\n";
      ASSERT_NE(want.rfind(from), std::string::npos) << row.what << ": " << Utf8(line.first);
      want.replace(want.rfind(from), from.size(), to);
    }
    EXPECT_EQ(Utf8(Import(j.dump(1))), Utf8(want)) << row.what;
  }
}

TEST_F(ImportTest, WhatShowDoesNotPrintIsRefusedWithItsPlace) {
  struct Row {
    std::string json;
    const char *place;
    const char *says;
  } rows[] = {
      {"", "line 1, column 1", "unexpected end of input"},
      {"{\n  \"title\": \n}", "line 3, column 1", "syntax error"},
      {"{\"title\": \"x\"} x", "line 1, column 16", "syntax error"},
      {"{\"title\": \"\xff\"}", "line 1, column 12", "invalid"},
      {"[]", "line 1, column 1", "must be an object"},
      {"{\n  \"titel\": \"x\"\n}", "line 2, column 3", "unknown member \"titel\""},
      {"{\"title\": \"a\", \"title\": \"b\"}", "line 1, column 16", "given twice"},
      {"{\"title\": 5}", "line 1, column 11", "title must be a string"},
      {"{\"title\": \"\xf0\x9f\x98\x80\"}", "line 1, column 11", "Shift_JIS cannot hold"},
      {"{\"title\": \"" + std::string(63, 'a') + "\"}", "line 1, column 11", "more than the 62"},
      {"{\"settings\": {\"A=B\": 1}}", "line 1, column 15", "cannot be the name of a setting"},
      {"{\"groups\": [{\"group\": 1, \"buttons\": [{\"item\": 3, \"hotKey\": 70000}]}]}", "line 1, column 60",
       "from 0 to 65535"},
      {"{\"groups\": [{\"group\": 1, \"buttons\": [{\"item\": 3, \"flags\": 1.5}]}]}", "line 1, column 59",
       "whole number"},
      {"{\"groups\": [{\"group\": 1, \"hotKey\": 1601, \"hotKeyText\": \"Ctrl+B\"}]}", "line 1, column 56",
       "does not name hotKey 1601 (\"Ctrl+Alt+A\")"},
      {"{\"groups\": [{\"group\": 1, \"buttons\": [{\"item\": 3}]}]}", "line 1, column 38", "has no field"},
      {"{\"groups\": [{\"group\": 1, \"title\": \"a\"}, {\"group\": 1, \"title\": \"b\"}]}", "line 1, column 51",
       "group 1 is given twice"},
      {"{\"groups\": [{\"group\": 1, \"otherFields\": {\"GroupFlag\": 1}}]}", "line 1, column 42",
       "no field that otherFields holds here"},
      {"{\"groups\": [{\"group\": 1, \"buttons\": [{\"item\": 0, \"title\": \"a\\nb\"}]}]}", "line 1, column 59",
       "line break"},
      {"{\"lines\": [\"[Option]\", \"a=1\"]}", "line 1, column 11", "no backup file"},
      {"{\"groups\": [{\"group\": 0, \"buttons\": [{\"item\": 0, \"icon\": \"" + std::string(260, 'i') + "\"}]}]}",
       "line 1, column 58", "more than the 259"},
      {"{\"lines\": [{\"bytes\": \"610a62\"}]}", "line 1, column 22", "a line holds no line feed"},
      {"{\"lines\": [{\"text\": \"a\", \"end\": \"\"}, \"b\"]}", "line 1, column 33", "end is"},
      {"{\"groups\": [{\"group\": 1}]}", "line 1, column 13", "group 1 holds nothing"},
      // Item 65535 would be the group's own entry.
      {"{\"groups\": [{\"group\": 1, \"buttons\": [{\"item\": 65535, \"title\": \"a\"}]}]}", "line 1, column 47",
       "from 0 to 65534"},
      {"{\"settings\": {\"ActStyle\": 1, \"actstyle\": 2}}", "line 1, column 30", "the setting actstyle is given twice"},
      {"{\"settings\": {\"" + std::string(256, 's') + "\": 1}}", "line 1, column 15", "cannot be the name of a setting"},
  };
  for (const Row &row : rows) {
    Result r;
    EXPECT_EQ(Import(row.json, &r), "") << row.json;
    EXPECT_EQ(r.code, KBK_EXIT_BAD_JSON) << row.json << r.err;
    EXPECT_NE(r.err.find(std::string(": ") + row.place + ": "), std::string::npos) << row.json << "\n" << r.err;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << row.json << "\n" << r.err;
  }
}

// JSON that leaves the file with neither data version would give a file of
// which no restore loads anything: refused, nothing written.
TEST_F(ImportTest, NothingToLoadIsRefused) {
  Json noVersions = Show(Copy("rich.kbk", "rich.kbk"));
  noVersions["buttonDataVersion"] = nullptr;
  noVersions["optionDataVersion"] = nullptr;
  for (const std::string &json :
       {std::string("{}"), std::string("{\"title\": \"x\"}"),
        std::string("{\"groups\": [{\"group\": 1, \"buttons\": [{\"item\": 0, \"title\": \"a\"}]}]}"),
        std::string("{\"settings\": {\"ActStyle\": 1}}"), noVersions.dump()}) {
    Result r;
    EXPECT_EQ(Import(json, &r), "") << json;
    EXPECT_EQ(r.code, KBK_EXIT_NOTHING_LOADABLE) << json << r.err;
    EXPECT_NE(r.err.find(": the JSON holds nothing to load: the file would hold neither buttons nor settings"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; nothing was written\n"), std::string::npos) << r.err;
  }
  // One data version is enough: that part is loaded.
  Result r;
  EXPECT_NE(Import("{\"optionDataVersion\": 20}", &r), "");
  EXPECT_EQ(r.code, 0) << r.err;
}

// What a refusal quotes of the JSON reaches the console as characters:
// bytes that are no character and control characters as escapes, never as
// they are.
TEST_F(ImportTest, RefusalsQuoteOnlyPrintableText) {
  struct Row {
    std::string json;
    const char *shows;
  } rows[] = {
      {"{\"title\": \"\x82\"}", "\\x82"},                          // a lone Shift_JIS lead byte
      {"{\"title\": \"\x83\x5c\"}", "\\x83"},                      // Shift_JIS, not UTF-8
      {"{\"t\xe3\x82\": 1}", "\\xE3\\x82"},                         // a cut UTF-8 sequence
      {"{\"\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab\": 1}", "\"\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab\""},  // タイトル: shown
      {"{\"x\\u001b[31m\": 1}", "\"x\\x1B[31m\""},                     // a terminal's escape
      {"{\"\xc3\xa9\xf0\x9f\x98\x80\": 1}", "\\u00E9\\U0001F600"},  // no Shift_JIS form
  };
  for (const Row &row : rows) {
    Result r;
    EXPECT_EQ(Import(row.json, &r), "");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(row.shows), std::string::npos) << r.err;
    // Captured as UTF-8: nothing was left that is no character, nothing below a space but the line end.
    EXPECT_EQ(r.err.find("\xef\xbf\xbd"), std::string::npos) << r.err;
    for (char c : r.err) EXPECT_TRUE((unsigned char)c >= 0x20 || c == '\n') << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

// Values at the edges of what show prints, taken and written as they are.
TEST_F(ImportTest, ValuesAtTheEdgesAreWritten) {
  struct Row {
    std::string json;
    std::string file;
  } rows[] = {
      {"{\"buttonDataVersion\": 0}", CrLf({"[KBKFileHeader]", "BtnInfoVer=0"})},
      {"{\"buttonDataVersion\": 30, \"groups\": [{\"group\": 65535, \"buttons\": [{\"item\": 0, \"title\": \"a\"}]}]}",
       CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "[BtnInfo]", "65535_000Title=a"})},
  };
  for (const Row &row : rows) {
    Result r;
    EXPECT_EQ(Import(row.json, &r), row.file) << row.json;
    EXPECT_EQ(r.code, 0) << row.json << r.err;
  }
}

}  // namespace
