// What kbk says of the files it writes is what happened to them: a replace
// whose folder could not be pushed to disk is reported as such (exit 20) and
// keeps the original it replaced; one that did not happen leaves the file
// as it was; two dated backups of one second get a file each; --keep
// removes only backup files.
#include "cli_harness.h"
#include "engine/undo.h"
#include "legacy_builder.h"

#include <cstring>
#include <functional>

using namespace kbktest;

namespace {

// Fails every `op` from the n-th on.
OsFileOp g_op;
int g_from, g_seen;
int FailFrom(OsFileOp op, const char *) { return op == g_op && ++g_seen >= g_from ? 1 : 0; }

class CliSaveTest : public CliTest {
 protected:
  std::string Binary() {
    LegacyBinaryBuilder legacy;
    legacy.title = "t";
    LegacyButtonRecord button;
    button.title = "\x83\x5c";
    legacy.buttons.push_back(button);
    return legacy.Build();
  }
};

// A command that replaces a file: how to ready its files, what it runs, the
// file it writes and, for a conversion in place, where the original goes.
struct Replacing {
  const char *name;
  std::function<void()> prepare;
  std::vector<std::string> args;  // "@" stands for the scratch folder
  std::string target;             // in the scratch folder
  std::string kept;               // the original's copy (convert in place), or ""
};

TEST_F(CliSaveTest, AReplaceSaysWhichOfThreeThingsHappened) {
  const std::string old = "old bytes\r\n";
  auto write = [this](const std::string &name, const std::string &bytes) { WriteFileBytes(dir.File(name), bytes); };
  const std::vector<Replacing> commands = {
    {"backup", [&] { SeedLauncher(); write("b.kbk", old); }, {"backup", "@b.kbk", "--title", "t"},
     "b.kbk", ""},
    {"convert keyed", [&] { write("k.kbk", Fixture("keyed.kbk")); }, {"convert", "@k.kbk"}, "k.kbk",
     "k.kbk.bak"},
    {"convert binary", [&] { write("b.kbk", Binary()); }, {"convert", "@b.kbk"}, "b.kbk",
     "b.kbk.bak"},
    {"convert -o", [&] { write("k.kbk", Fixture("keyed.kbk")); write("o.kbk", old); },
     {"convert", "@k.kbk", "-o", "@o.kbk"}, "o.kbk", ""},
    {"relocate", [&] { write("r.kbk", Fixture("rich.kbk")); },
     {"relocate", "@r.kbk", "--from", "C:\\", "--to", "D:\\"}, "r.kbk", ""},
    {"import", [&] {
       write("j.json", Run({"show", "--json", kFixtures + "/rich.kbk"}).out);
       write("o.kbk", old);
     }, {"import", "@j.json", "-o", "@o.kbk"}, "o.kbk", ""},
    // New files: nothing before them to come back.
    {"backup, a new file", [&] { SeedLauncher(); }, {"backup", "@n.kbk"}, "n.kbk", ""},
    {"relocate -o, a new file", [&] { write("r.kbk", Fixture("rich.kbk")); },
     {"relocate", "@r.kbk", "--from", "C:\\", "--to", "D:\\", "-o", "@n.kbk"}, "n.kbk", ""},
    {"import, a new file", [&] { write("j.json", Run({"show", "--json", kFixtures + "/rich.kbk"}).out); },
     {"import", "@j.json", "-o", "@n.kbk"}, "n.kbk", ""},
  };
#ifdef _WIN32
  const OsFileOp ops[] = {OS_OP_REPLACE};  // a write-through replace: there is no folder push apart
#else
  const OsFileOp ops[] = {OS_OP_SYNC_FOLDER, OS_OP_REPLACE};
#endif
  for (const Replacing &c : commands) {
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
      if (a[0] == '@') a = dir.File(a.substr(1));
    const std::string target = dir.File(c.target), kept = c.kept.empty() ? "" : dir.File(c.kept);
    auto reset = [&] {
      for (const std::string &name : dir.List())
        if (!OsIsFolder(dir.File(name).c_str())) std::remove(dir.File(name).c_str());
      KStubReset(data.c_str(), KSTUB_SEED_EMPTY);
      c.prepare();
    };
    reset();
    const bool existed = FileExists(target);
    const std::string original = ReadFileBytes(target);
    Result fresh = Run(args);
    ASSERT_EQ(fresh.code, 0) << c.name << ": " << fresh.err;
    const std::string written = ReadFileBytes(target);
    ASSERT_NE(written, original) << c.name;
    for (OsFileOp op : ops) {
      int doubtful = 0, refused = 0;
      for (int from = 1;; ++from) {
        SCOPED_TRACE(testing::Message() << c.name << ": op " << op << " failing from call " << from);
        ASSERT_LT(from, 50) << "runaway";
        reset();
        g_op = op;
        g_from = from;
        g_seen = 0;
        OsSetFaultHook(FailFrom);
        Result r = Run(args);
        OsSetFaultHook(nullptr);
        const std::string now = ReadFileBytes(target);
        bool changed = now != original;
        if (r.code == KBK_EXIT_OK) {
          EXPECT_EQ(now, written);
        } else if (r.code == KBK_EXIT_NOT_DURABLE) {
          ++doubtful;
          EXPECT_EQ(now, written) << "a replace told as done but not on disk must be in place";
          EXPECT_NE(r.err.find("could not be pushed to disk"), std::string::npos) << r.err;
          EXPECT_NE(r.err.find(existed ? "could still bring back the file it replaced" : "could still lose the new file"),
                    std::string::npos)
              << r.err;
        } else {
          ++refused;
          // A conversion may fail before its result is in place (12).
          EXPECT_TRUE(r.code == KBK_EXIT_NOT_WRITTEN || (!kept.empty() && r.code == KBK_EXIT_CONVERT_FAILED) ||
                      (c.target == "o.kbk" && r.code == KBK_EXIT_CONVERT_FAILED))
              << r.code << ": " << r.err;
          EXPECT_FALSE(changed) << "a replace that happened, told as failed: " << r.err;
        }
        // What is told unchanged is unchanged, and an original replaced is
        // kept.
        if (changed) {
          EXPECT_EQ(r.err.find("unchanged"), std::string::npos) << r.err;
        }
        if (!kept.empty() && changed) {
          EXPECT_EQ(ReadFileBytes(kept), original) << "the original is lost";
        }
        if (!kept.empty() && !changed) {
          EXPECT_FALSE(FileExists(kept)) << r.err;
        }
        for (const std::string &name : dir.List()) EXPECT_EQ(name.find("~kbk"), std::string::npos) << name;
        if (g_seen < from) break;  // nothing failed: every step is covered
      }
      if (op == OS_OP_SYNC_FOLDER) {
        EXPECT_GT(doubtful, 0) << c.name << ": no folder push failure was told apart";
      } else {
        EXPECT_GT(refused, 0) << c.name << ": no failed replace";
      }
    }
  }
}

// Another program saves the file while kbk converts it in place: its save
// is kept, not lost under the conversion, and kbk says so. (Windows may
// refuse that save while kbk reads the file; the conversion then goes on.)
std::string g_file, g_other;
bool g_changed, g_landed;
int ChangeTheFileOnce(OsFileOp op, const char *path) {
  if (op == OS_OP_WRITE && !g_changed && strstr(path, "~kbk") != nullptr) {
    g_changed = true;
    FILE *f = fopen(g_file.c_str(), "wb");
    g_landed = f != nullptr && fwrite(g_other.data(), 1, g_other.size(), f) == g_other.size();
    if (f != nullptr) g_landed = fclose(f) == 0 && g_landed;
  }
  return 0;
}

TEST_F(CliSaveTest, AConversionKeepsAnotherProgramsSaveMadeMeanwhile) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "keyed");
    g_file = dir.File(binary ? "b.kbk" : "k.kbk");
    WriteFileBytes(g_file, binary ? Binary() : Fixture("keyed.kbk"));
    g_other = "[KBKFileHeader]\r\nComment=saved meanwhile\r\n";
    g_changed = g_landed = false;
    OsSetFaultHook(ChangeTheFileOnce);
    Result r = Run({"convert", g_file});
    OsSetFaultHook(nullptr);
    ASSERT_TRUE(g_changed);
#ifndef _WIN32
    EXPECT_TRUE(g_landed);
#endif
    if (!g_landed) {
      EXPECT_EQ(r.code, KBK_EXIT_OK) << r.err;
      continue;
    }
    EXPECT_EQ(r.code, KBK_EXIT_NOT_WRITTEN) << r.err;
    EXPECT_NE(r.err.find("changed by another program"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(g_file), g_other);
    EXPECT_FALSE(FileExists(g_file + ".bak"));
  }
}

// Another program saves the file right after relocate has read it: the
// file is opened to be classified, then read, and the save lands before the
// next file is opened. It is kept, and kbk says so.
int g_opens;
int ChangeTheFileAfterItsRead(OsFileOp op, const char *path) {
  if (op != OS_OP_OPEN || g_changed) return 0;
  if (g_opens == 2) {
    g_changed = true;
    WriteFileBytes(g_file, g_other);
  }
  if (g_file == path) ++g_opens;
  return 0;
}

TEST_F(CliSaveTest, ARelocationKeepsAnotherProgramsSaveMadeAfterItsRead) {
  g_file = dir.File("r.kbk");
  WriteFileBytes(g_file, Fixture("rich.kbk"));
  g_other = "[KBKFileHeader]\r\nComment=saved meanwhile\r\n";
  g_changed = false;
  g_opens = 0;
  OsSetFaultHook(ChangeTheFileAfterItsRead);
  Result r = Run({"relocate", g_file, "--from", "C:\\", "--to", "D:\\"});
  OsSetFaultHook(nullptr);
  ASSERT_TRUE(g_changed);
  EXPECT_EQ(r.code, KBK_EXIT_NOT_WRITTEN) << r.err;
  EXPECT_NE(r.err.find("changed by another program"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(g_file), g_other);
  for (const std::string &name : dir.List()) EXPECT_EQ(name.find("~kbk"), std::string::npos) << name;
}

// Another backup takes the dated name meanwhile (a scheduled run and one by
// hand, two PCs into one folder): each keeps its own file, and the name
// printed is the file written. The undo backups are named the same way.
std::string g_taken;
int TakeTheNameFirst(OsFileOp op, const char *path) {
  if (op != OS_OP_REPLACE || !g_taken.empty() || strstr(path, ".kbk") == nullptr) return 0;
  g_taken = path;
  WriteFileBytes(g_taken, "[KBKFileHeader]\r\nComment=the other one\r\n");
  return 0;
}

TEST_F(CliSaveTest, TwoDatedBackupsOfOneSecondKeepAFileEach) {
  SeedLauncher();
  std::string folder = dir.File("nightly");
  ASSERT_EQ(OsMakeFolder(folder.c_str()), 0);
  g_taken.clear();
  OsSetFaultHook(TakeTheNameFirst);
  Result r = Run({"backup", folder, "--title", "mine"});
  OsSetFaultHook(nullptr);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_FALSE(g_taken.empty());
  std::string printed = r.out.substr(0, r.out.size() - 1);
  EXPECT_NE(printed, g_taken);
  EXPECT_EQ(ReadFileBytes(g_taken), "[KBKFileHeader]\r\nComment=the other one\r\n");
  EXPECT_NE(ReadFileBytes(printed).find("Comment=mine\r\n"), std::string::npos);
  std::vector<std::string> names;
  ScratchDirList(folder, &names);
  EXPECT_EQ(names.size(), 2u);

  // The undo backup of a restore, the same way.
  std::string undo = data + kSep + "Undo";
  ASSERT_EQ(OsMakeFolder(data.c_str()), 0);
  g_taken.clear();
  OsSetFaultHook(TakeTheNameFirst);
  r = Run({"restore", Copy("rich.kbk", "rich.kbk"), "--yes"});
  OsSetFaultHook(nullptr);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_NE(g_taken.find("Undo-"), std::string::npos) << g_taken;
  EXPECT_EQ(ReadFileBytes(g_taken), "[KBKFileHeader]\r\nComment=the other one\r\n");
  std::vector<std::string> undos = UndoFiles();
  ASSERT_EQ(undos.size(), 2u);
  for (const std::string &name : undos) {
    if (undo + kSep + name != g_taken) {
      EXPECT_NE(ReadFileBytes(undo + kSep + name).find("BtnInfoVer="), std::string::npos) << name;
    }
  }
}

// A file named like a dated backup that is none (the user's notes) is
// neither counted nor removed by --keep, and is named once.
TEST_F(CliSaveTest, KeepRemovesOnlyBackups) {
  SeedLauncher();
  std::string folder = dir.File("nightly");
  ASSERT_EQ(OsMakeFolder(folder.c_str()), 0);
  std::string notes = folder + kSep + "KBackup-20000101-000000.kbk";
  WriteFileBytes(notes, "my notes");
  std::string oldest = folder + kSep + "KBackup-20000101-000001.kbk";
  WriteFileBytes(oldest, "[KBKFileHeader]\r\nComment=old\r\n");
  Result r = Run({"backup", folder, "--keep", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(notes), "my notes");
  EXPECT_FALSE(FileExists(oldest));
  size_t named = 0;
  for (size_t at = r.err.find("KBackup-20000101-000000.kbk"); at != std::string::npos;
       at = r.err.find("KBackup-20000101-000000.kbk", at + 1))
    ++named;
  EXPECT_EQ(named, 1u) << r.err;
  std::vector<std::string> names;
  ScratchDirList(folder, &names);
  EXPECT_EQ(names.size(), 2u);
}

// --keep says why an older backup stays, as a file not written is told.
TEST_F(CliSaveTest, KeepSaysWhyAnOlderBackupCouldNotBeRemoved) {
  SeedLauncher();
  std::string folder = dir.File("nightly");
  ASSERT_EQ(OsMakeFolder(folder.c_str()), 0);
  std::string oldest = folder + kSep + "KBackup-20000101-000001.kbk";
  WriteFileBytes(oldest, "[KBKFileHeader]\r\nComment=old\r\n");
  OsSetFaultHook([](OsFileOp op, const char *path) {
    return op == OS_OP_DELETE && strstr(path, "20000101") != nullptr ? (int)OS_FAILURE_IN_USE : 0;
  });
  Result r = Run({"backup", folder, "--keep", "1"});
  OsSetFaultHook(nullptr);
  EXPECT_EQ(r.code, KBK_EXIT_OK) << r.err;
  EXPECT_TRUE(FileExists(oldest));
  EXPECT_NE(r.err.find("kbk: " + folder + ": some older backups could not be removed: it is in use by another program\n"),
            std::string::npos)
      << r.err;
}

#ifndef _WIN32
// An undo backup whose folder could not be pushed to disk may not outlast a
// power cut: no way back, so no restore, and the file is named.
int FailUndoFolderPush(OsFileOp op, const char *path) {
  return op == OS_OP_SYNC_FOLDER && strstr(path, "Undo") != nullptr ? 1 : 0;
}

TEST_F(CliSaveTest, AnUndoBackupThatMayNotLastStopsTheRestore) {
  SeedLauncher();
  const LauncherState before = CaptureLauncher();
  OsSetFaultHook(FailUndoFolderPush);
  Result r = Run({"restore", Copy("rich.kbk", "rich.kbk"), "--yes"});
  OsSetFaultHook(nullptr);
  EXPECT_EQ(r.code, KBK_EXIT_UNDO_FAILED) << r.err;
  EXPECT_NE(r.err.find("could not be pushed to disk"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was restored"), std::string::npos) << r.err;
  EXPECT_EQ(CaptureLauncher(), before);
  EXPECT_EQ(UndoFiles().size(), 1u);  // written, and kept: it is a whole backup
}
#endif

// A launcher that has stored no buttons gives no item set: kbk never hands
// that missing set back to it (the real KStdLib.dll need not take null).
TEST_F(CliSaveTest, ABackupOfALauncherWithoutButtonsReleasesNothingItDidNotTake) {
  ASSERT_EQ(KStubReset(dir.File("fresh").c_str(), KSTUB_SEED_FRESH), 0);
  KStubClearRecords();
  Result r = Run({"backup", dir.File("s.kbk"), "--settings"});
  EXPECT_EQ(r.code, 0) << r.err;
  // An earlier backup of that name is not replaced by one without buttons.
  WriteFileBytes(dir.File("b.kbk"), "earlier");
  r = Run({"backup", dir.File("b.kbk")});
  EXPECT_EQ(r.code, KBK_EXIT_NOT_WRITTEN) << r.err;  // no set: no backup that would clear the buttons
  EXPECT_NE(r.err.find("the buttons could not be read from the Kavel launcher, so no backup file was made; to back "
                       "up the settings alone, give --settings"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileBytes(dir.File("b.kbk")), "earlier");
  KStubCounts counts;
  KStubGetCounts(&counts);
  EXPECT_EQ(counts.badReleases, 0);
  EXPECT_EQ(counts.liveSets, 0);
}

}  // namespace
