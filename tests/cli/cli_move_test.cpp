// Moving to a new PC with kbk: the buttons' paths relocated (in a file, or
// on the way into the launcher), and a restore of some groups only.
#include "cli_harness.h"
#include "engine/undo.h"

#include <cstring>
#include <set>

using namespace kbktest;

namespace {

// ソ and 表 end in the byte 5C ("\"); ア is 83 41 and ヂ 83 61, which a
// byte-wise case fold would take for the same character.
const std::string kSo = "\x83\x5c", kHyo = "\x95\x5c", kA = "\x83\x41", kDi = "\x83\x61", kShin = "\x90\x56";

std::string OneButton(const std::string &file1) {
  return CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "[BtnInfo]", "00_000Title=t", "00_000File1=" + file1});
}

TEST_F(CliTest, RelocateMovesWholeFoldersAtTheStartOfAPath) {
  struct Row {
    std::string from, to, value, want;  // code page 932; want "" leaves the value
    bool matches = true;                // false: the path is not in the folder
  } rows[] = {
      {"D:\\Tools", "E:\\Apps", "D:\\Tools\\x.exe", "E:\\Apps\\x.exe"},
      {"D:\\Tools", "E:\\Apps", "D:\\Tools", "E:\\Apps"},  // the folder itself
      {"D:\\Tools", "E:\\Apps", "D:\\Toolsmith\\y.exe", "", false},
      {"D:\\Tools", "E:\\Apps", "C:\\D:\\Tools\\x.exe", "", false},  // only at the start
      {"d:\\TOOLS", "E:\\Apps", "D:\\tools\\x.exe", "E:\\Apps\\x.exe"},
      {"D:\\Tools\\", "E:\\", "D:\\Tools\\x.exe", "E:\\x.exe"},  // no doubled separator
      {"D:\\Tools", "E:\\", "D:\\Tools", "E:\\"},
      {"D:\\Tools", "E:\\Apps", "D:/Tools/x.exe", "E:\\Apps/x.exe"},
      {"C:\\" + kSo, "D:\\" + kShin, "C:\\" + kSo + "\\a.exe", "D:\\" + kShin + "\\a.exe"},
      {"C:\\" + kSo, "D:\\" + kShin, "C:\\" + kSo + "\\", "D:\\" + kShin + "\\"},
      {"C:\\" + kSo, "D:\\" + kShin, "C:\\" + kSo + kHyo + "\\a.exe", "", false},  // 5C of ソ is no boundary
      {"C:\\" + kHyo, "D:", "C:\\" + kHyo + "\\" + kSo + ".exe", "D:\\" + kSo + ".exe"},
      {"C:\\" + kA, "D:\\x", "C:\\" + kDi + "\\a.exe", "", false},  // 83 41 is not 83 61
      {"C:\\" + kA, "D:\\x", "c:\\" + kA + "\\a.exe", "D:\\x\\a.exe"},
      {"C:\\Apps", "C:\\Apps", "C:\\Apps\\x.exe", ""},  // moved onto itself: no change
  };
  for (const Row &row : rows) {
    std::string file = dir.File("one.kbk"), out = dir.File("out.kbk");
    WriteFileBytes(file, OneButton(row.value));
    std::string want = row.want.empty() ? row.value : row.want;
    // Into OUT first (written even when a matched path stays), then in place.
    for (bool toOut : {true, false}) {
      OsDeleteFile(out.c_str());
      std::vector<std::string> args = {"relocate", file, "--from", Native(row.from), "--to", Native(row.to)};
      if (toOut) args.insert(args.end(), {"-o", out});
      Result r = Run(args);
      if (!row.matches) {
        // A folder that matches nothing may be a typo: no success, nothing written.
        EXPECT_EQ(r.code, KBK_EXIT_NO_MATCH) << Utf8(row.value) << r.err;
        EXPECT_NE(r.err.find("no path in the file is in the folder " + Utf8(row.from) + "; nothing was written"),
                  std::string::npos) << r.err;
        EXPECT_FALSE(FileExists(out));
        EXPECT_EQ(ReadFileBytes(file), OneButton(row.value));
        EXPECT_EQ(r.out, "");
        args.push_back("--dry-run");
        EXPECT_EQ(Run(args).code, KBK_EXIT_NO_MATCH);
        continue;
      }
      ASSERT_EQ(r.code, 0) << Utf8(row.value) << r.err;
      EXPECT_EQ(ReadFileBytes(toOut ? out : file), OneButton(want)) << Utf8(row.value) << " -> " << Utf8(want);
      if (toOut) {
        EXPECT_EQ(ReadFileBytes(file), OneButton(row.value));
      }
      EXPECT_NE(r.out.find(row.want.empty() ? "0 paths changed." : "1 path changed."), std::string::npos) << r.out;
    }
  }
}

// A file with a little of everything around the paths that move.
std::string MixedFile(const std::string &tools) {
  return "; D:\\Tools in a comment\r\n"
         "[KBKFileHeader]\r\n"
         "Comment=D:\\Tools\r\n"
         "BtnInfoVer=30\n"  // a bare LF
         "[Option]\r\n"
         "ActStyle=1536\r\n"
         "[BtnInfo]\r\n"
         "00GroupTitle=D:\\Tools\r\n"
         "00_001Title=" + kSo + "\r\n"
         "00_001Icon=" + tools + "\\i.ico\r\n"
         "00_001File1=" + tools + "\\a.exe\r\n"
         "00_001Path1=" + tools + "\r\n"
         "00_001Param1=D:\\Tools\\p.txt\r\n"
         "00_001File2=" + tools + "\\b.exe\r\n"
         "00_001Path2=" + tools + "\r\x01kept\r\n"  // the store reads up to the lone CR
         "Unknown=D:\\Tools\\u\r\n"
         "\r\n"
         "02_003File1=" + tools + "\\old.exe\r\n"
         "02_003File1=" + tools + "\\new.exe";  // no line end
}

TEST_F(CliTest, RelocateKeepsEveryOtherByte) {
  std::string file = dir.File("mixed.kbk");
  WriteFileBytes(file, MixedFile("D:\\Tools"));
  const std::string moved = MixedFile("E:\\" + kShin);

  Result r = Run({"relocate", file, "--from", "D:\\Tools", "--to", Native("E:\\" + kShin), "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(file), MixedFile("D:\\Tools"));
  EXPECT_NE(r.out.find("7 paths would change (dry run: nothing was written)."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("button 00_001 \"" + Utf8(kSo) + "\"  Command 1 file: \"D:\\Tools\\a.exe\" -> \"" +
                       Utf8("E:\\" + kShin) + "\\a.exe\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("button 02_003  Command 1 file: \"D:\\Tools\\old.exe\""), std::string::npos) << r.out;

  std::string out = dir.File("out.kbk");
  r = Run({"relocate", file, "--from", "D:\\Tools", "--to", Native("E:\\" + kShin), "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(file), MixedFile("D:\\Tools"));
  EXPECT_EQ(ReadFileBytes(out), moved);

  r = Run({"relocate", file, "--from", "D:\\Tools", "--to", Native("E:\\" + kShin)});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("7 paths changed."), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(file), moved);
}

TEST_F(CliTest, RelocateRefusesAPathTooLongBeforeWriting) {
  const std::string value = "D:\\T\\" + std::string(250, 'a');  // 255 bytes
  struct Row {
    const char *to;
    int code;
  } rows[] = {
      {"D:\\TTTTT", KBK_EXIT_OK},        // 259 bytes
      {"D:\\TTTTTT", KBK_EXIT_TOO_LONG},  // 260
  };
  for (const Row &row : rows) {
    std::string file = dir.File("long.kbk"), out = dir.File("long-out.kbk");
    WriteFileBytes(file, OneButton(value));
    OsDeleteFile(out.c_str());
    Result r = Run({"relocate", file, "--from", "D:\\T", "--to", row.to, "-o", out});
    EXPECT_EQ(r.code, row.code) << row.to << r.err;
    EXPECT_EQ(ReadFileBytes(file), OneButton(value));
    EXPECT_EQ(FileExists(out), row.code == KBK_EXIT_OK) << row.to;
    if (row.code != KBK_EXIT_OK) {
      EXPECT_NE(r.err.find("button 00_000 \"t\": Command 1 file would be 260 bytes long"), std::string::npos) << r.err;
      EXPECT_EQ(Run({"relocate", file, "--from", "D:\\T", "--to", row.to}).code, KBK_EXIT_TOO_LONG);
      EXPECT_EQ(ReadFileBytes(file), OneButton(value));
    }
  }
  // A legacy file is converted first; it is not touched here.
  std::string keyed = Copy("keyed.kbk", "keyed.kbk");
  Result r = Run({"relocate", keyed, "--from", "C:", "--to", "D:"});
  EXPECT_EQ(r.code, KBK_EXIT_LEGACY_KEYED);
  EXPECT_NE(r.err.find("kbk convert"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(keyed), Fixture("keyed.kbk"));
}

TEST_F(CliTest, RestoreRelocatesOnTheWayInAndLeavesTheFile) {
  std::string file = Copy("rich.kbk", "rich.kbk");
  const std::string display = "C:\\\x95\x5c\x8e\xa6";  // C:\表示
  const std::string fresh = "D:\\\x90\x56";            // D:\新
  auto stored = [](int group, int item, int field) {
    char buf[1024];
    int n = KStubStoredField(group, item, field, buf, sizeof buf);
    return n < 0 ? std::string("(none)") : std::string(buf, (size_t)n);
  };
  struct Row {
    std::vector<std::string> rules;
    std::string file1, path1, file2;
  } rows[] = {
      {{Native(display) + "=" + Native(fresh)}, fresh + "\\\x83\x5c\x83\x74\x83\x67.exe", fresh, "notepad.exe"},
      // The first rule that matches a path wins.
      {{Native(display) + "=X:\\one", "C:=Y:", "notepad.exe=Z:"}, "X:\\one\\\x83\x5c\x83\x74\x83\x67.exe", "X:\\one",
       "Z:"},
  };
  for (const Row &row : rows) {
    std::vector<std::string> args = {"restore", file};
    for (const std::string &rule : row.rules) args.insert(args.end(), {"--relocate", rule});
    Result r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(stored(0, 0, FIELD_FILE1), row.file1);
    EXPECT_EQ(stored(0, 0, FIELD_PATH1), row.path1);
    EXPECT_EQ(stored(0, 0, FIELD_FILE2), row.file2);
    EXPECT_EQ(stored(0, 0, FIELD_ICON), row.file1);
    EXPECT_EQ(ReadFileBytes(file), Fixture("rich.kbk"));
  }
  EXPECT_EQ(Run({"undo"}).code, 0);
  EXPECT_EQ(stored(0, 0, FIELD_FILE1), fresh + "\\\x83\x5c\x83\x74\x83\x67.exe");  // as after the first row

  // Too long: refused before the launcher is asked to exit.
  LauncherState before = CaptureLauncher();
  size_t undos = UndoFiles().size();
  g_exitCalls = 0;
  Result r = Run({"restore", file, "--relocate", Native(display) + "=D:\\" + std::string(260, 'x')});
  EXPECT_EQ(r.code, KBK_EXIT_TOO_LONG) << r.err;
  EXPECT_EQ(g_exitCalls, 0);
  EXPECT_EQ(CaptureLauncher(), before);
  EXPECT_EQ(UndoFiles().size(), undos);
}

// The paths told as relocated are those the restore loads: with --groups,
// only the listed groups' paths.
TEST_F(CliTest, RestoreCountsThePathsItRelocatesWhereItLoads) {
  SeedLauncher();
  std::string file = dir.File("two.kbk");
  WriteFileBytes(file, CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "[BtnInfo]", "00GroupTitle=a", "00_000Title=x",
                             "00_000File1=C:\\a\\x.exe", "01GroupTitle=b", "01_000Title=y", "01_000File1=C:\\a\\y.exe",
                             "01_001Title=z", "01_001File1=C:\\a\\z.exe"}));
  struct Row {
    std::vector<std::string> groups;
    std::string told;
  } rows[] = {{{}, "3 paths relocated on the way in"}, {{"--groups", "1"}, "2 paths relocated on the way in"},
              {{"--groups", "0"}, "1 path relocated on the way in"}};
  for (const Row &row : rows) {
    std::vector<std::string> args = {"restore", file, "--relocate", "C:\\a=D:\\b"};
    args.insert(args.end(), row.groups.begin(), row.groups.end());
    Result r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(row.told), std::string::npos) << r.err;
  }
}

// ---- Restoring some groups ----

// The stand-in's stored lines ("group item field :bytes") of each group.
std::map<int, std::string> StoredLinesByGroup(const std::string &data) {
  std::string text = ReadFileBytes(data + "/StandIn.buttons");
  std::map<int, std::string> groups;
  size_t start = text.find('\n') + 1;  // past the file's first line
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start + 1);
    groups[atoi(line.c_str())] += line;
    start = end + 1;
  }
  return groups;
}

class PartialRestoreTest : public CliTest {
 protected:
  std::string backup = dir.File("old-pc.kbk");
  std::string buttonsOnly = dir.File("buttons-only.kbk");
  std::string later = dir.File("later.kbk");
  LauncherState atBackup;

  void SetUp() override {
    CliTest::SetUp();
    // The old PC: groups 0 and 4 (SeedLauncher) and group 2.
    SeedLauncher();
    ASSERT_EQ(Run({"backup", backup}).code, 0);
    WriteFileBytes(backup, ReadFileBytes(backup) + CrLf({"02GroupTitle=two", "02_000Title=b", "02_001Title=c"}));
    ASSERT_EQ(RestoreBackupFile(backup.c_str(), nullptr), RESTORE_DONE);
    atBackup = CaptureLauncher();
    ASSERT_EQ(Run({"backup", buttonsOnly, "--buttons"}).code, 0);
    // Since then: group 0 changed (a button changed, one added), group 2
    // lost a button, group 7 was added, and the settings changed.
    std::string text = ReadFileBytes(backup);
    text = Replace(text, "00_003Title=\x83\x7c\x83\x5d", "00_003Title=new");
    text = Replace(text, "02_001Title=c\r\n", "");
    text += CrLf({"00_009Title=added", "07GroupTitle=seven", "07_000Title=s", "07_000File1=C:\\s.exe"});
    text = Replace(text, "ActStyle=7", "ActStyle=8");
    WriteFileBytes(later, text);
  }

  // The launcher as it is on the new PC now.
  void LoadLater() {
    ASSERT_EQ(RestoreBackupFile(later.c_str(), nullptr), RESTORE_DONE);
    KStubClearRecords();
  }
};

std::map<std::tuple<int, int, int>, std::string> FieldsOfGroup(const LauncherState &s, int group) {
  std::map<std::tuple<int, int, int>, std::string> out;
  for (const auto &f : s.fields)
    if (std::get<0>(f.first) == group) out.insert(f);
  return out;
}

TEST_F(PartialRestoreTest, OnlyTheListedGroupsChange) {
  struct Row {
    const std::string &file;
    std::vector<std::string> args;
    std::set<int> listed;
  } rows[] = {
      {backup, {"--groups", "0"}, {0}},
      {backup, {"--groups", "0,2", "--settings"}, {0, 2}},
      {backup, {"--groups=2-2"}, {2}},
      {buttonsOnly, {"--groups", "0"}, {0}},  // no settings in the file, none asked for
  };
  for (const Row &row : rows) {
    LoadLater();
    LauncherState before = CaptureLauncher();
    std::map<int, std::string> lines = StoredLinesByGroup(data);
    std::vector<std::string> args = {"restore", row.file};
    args.insert(args.end(), row.args.begin(), row.args.end());
    Result r = Run(args);
    ASSERT_EQ(r.code, 0) << row.file << r.err;
    LauncherState after = CaptureLauncher();
    std::map<int, std::string> linesAfter = StoredLinesByGroup(data);
    for (int group : {0, 2, 4, 7}) {
      if (row.listed.count(group)) {
        EXPECT_EQ(FieldsOfGroup(after, group), FieldsOfGroup(atBackup, group)) << group;
      } else {
        EXPECT_EQ(linesAfter[group], lines[group]) << group;  // every field, the log ids too
      }
    }
    bool settings = std::find(row.args.begin(), row.args.end(), "--settings") != row.args.end();
    EXPECT_EQ(after.options, settings ? atBackup.options : before.options);
    // Fresh log ids for the restored buttons, none shared with those kept.
    std::set<std::string> ids;
    size_t count = 0;
    for (const auto &g : linesAfter)
      for (size_t at = g.second.find(" 12 :"); at != std::string::npos; at = g.second.find(" 12 :", at + 1)) {
        ids.insert(g.second.substr(at, g.second.find('\n', at) - at));
        ++count;
      }
    EXPECT_EQ(ids.size(), count);
    EXPECT_EQ(Run({"undo"}).code, 0);
    EXPECT_EQ(CaptureLauncher(), before);
  }
}

TEST_F(PartialRestoreTest, WhatTheFileLacksIsRefusedBeforeAnythingChanges) {
  struct Row {
    std::vector<std::string> args;
    int code;
    const char *says;
  } rows[] = {
      {{backup, "--groups", "9"}, KBK_EXIT_NOT_IN_FILE, "group 09 is not in the file"},
      {{backup, "--groups", "0,3-4"}, KBK_EXIT_NOT_IN_FILE, "group 03 is not in the file"},
      {{buttonsOnly, "--groups", "0", "--settings"}, KBK_EXIT_NOT_IN_FILE, "no settings the launcher can load"},
      {{backup, "--groups", "0,x"}, KBK_EXIT_USAGE, "--groups takes"},
      {{backup, "--groups", "5-3"}, KBK_EXIT_USAGE, "--groups takes"},
      {{backup, "--groups", "65536"}, KBK_EXIT_USAGE, "--groups takes"},
      {{backup, "--settings"}, KBK_EXIT_USAGE, "--settings goes with --groups"},
  };
  LoadLater();
  std::string stored = ReadFileBytes(data + "/StandIn.buttons");
  for (const Row &row : rows) {
    std::vector<std::string> args = {"restore"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    Result r = Run(args);
    EXPECT_EQ(r.code, row.code) << row.args.back() << r.err;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(data + "/StandIn.buttons"), stored);
  }
  EXPECT_EQ(g_exitCalls, 0);
  EXPECT_TRUE(UndoFiles().empty());

  // The launcher's data level differs from the file's: its buttons cannot be
  // loaded, and a partial restore says so instead of doing nothing.
  KStubSetButtonVersion(40);
  Result r = Run({"restore", backup, "--groups", "0"});
  EXPECT_EQ(r.code, KBK_EXIT_NOT_IN_FILE);
  EXPECT_NE(r.err.find("the file's buttons cannot be loaded (their data level is 3, the launcher's 4)"),
            std::string::npos)
      << r.err;
  KStubClearVersions();

  // No set to build: nothing changes, and the undo backup says where the
  // data from before is.
  KStubSetFailures(KSTUB_FAIL_KBICREATE);
  r = Run({"restore", backup, "--groups", "0", "--settings"});
  KStubSetFailures(0);
  EXPECT_EQ(r.code, KBK_EXIT_RESTORE_FAILED);
  EXPECT_NE(r.err.find("nothing was restored"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(data + "/StandIn.buttons"), stored);
  EXPECT_EQ(GetOpDWORD("ActStyle"), 8u);
}

}  // namespace
