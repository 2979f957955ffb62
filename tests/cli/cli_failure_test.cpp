// A file kbk could not write is named with what the system said: a missing
// folder, access denied, a name not allowed, a full disk, a file in use;
// real refusals where the system gives them to anyone (root included), the
// fault hook's reason for the rest. Exit codes stay as they were.
#include "cli_harness.h"

#include <cstring>
#include <functional>
#ifdef _WIN32
#include <windows.h>
#endif

using namespace kbktest;

namespace {

const std::string kWritten = ": could not be written";
const std::string kNoFolder = kWritten + ": the folder it goes in does not exist";
const std::string kAccess = kWritten + ": access is denied (a read-only file, another file or folder of that name, "
                                       "or a folder you may not write in)";
const std::string kDiskFull = kWritten + ": the disk is full (or the disk quota is used up)";
const std::string kInUse = kWritten + ": it is in use by another program";
const std::string kBadName = kWritten + ": the system does not allow this name (a character such as < > : \" | ? *, "
                                        "a name such as CON or NUL, or too long a path)";

// Fails `op` with `reason` on the paths that begin with `prefix` (or are
// exactly `exact`).
OsFileOp g_op;
int g_reason;
std::string g_prefix, g_exact;
int FailThere(OsFileOp op, const char *path) {
  bool there = g_exact.empty() ? strncmp(path, g_prefix.c_str(), g_prefix.size()) == 0 : g_exact == path;
  return op == g_op && there ? g_reason : 0;
}

struct Injected {
  OsFileOp op;
  OsFailure reason;
  std::string where;  // "@" for the scratch folder, "%" for the temporary folder; a trailing "*": a prefix
};

struct SaveCase {
  const char *name;
  std::function<void()> prepare;
  std::vector<std::string> args;  // "@" stands for the scratch folder
  std::string message;            // the whole line after "kbk: ", "@" and "%" as in args
  std::string same;               // a file left as it was, or ""
  std::string gone;               // a file that must not be there, or ""
  Injected fault;                 // fault.where empty: a real failure
};

class CliFailureTest : public CliTest {
 protected:
  std::string base;  // the case's own folder, for "@"
  std::string At(const std::string &s) { return Replace(Replace(s, "@", base + kSep), "/", kSep); }
};

}  // namespace

TEST_F(CliFailureTest, AFileNotWrittenIsNamedWithTheSystemsReason) {
  auto write = [this](const std::string &name, const std::string &bytes) { WriteFileBytes(At("@" + name), bytes); };
  auto readOnly = [this](const std::string &name) { SetReadOnly(At("@" + name), true); };
  auto keyed = [&] { write("k.kbk", Fixture("keyed.kbk")); };
  auto rich = [&] { write("r.kbk", Fixture("rich.kbk")); };
  auto json = [&] { write("j.json", Run({"show", "--json", kFixtures + "/rich.kbk"}).out); };
  auto out = [&] { MakeFolder(At("@out")); };
  const std::vector<std::string> relocate = {"relocate", "@r.kbk", "--from", "C:\\", "--to", "D:\\"};
  auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<SaveCase> cases = {
    // A missing folder, for every command that saves.
    {"backup", [&] { SeedLauncher(); }, {"backup", "@no/x.kbk"}, "@no/x.kbk" + kNoFolder, "", "", {}},
    {"convert -o", keyed, {"convert", "@k.kbk", "-o", "@no/x.kbk"}, "@no/x.kbk" + kNoFolder, "k.kbk", "", {}},
    {"relocate -o", rich, plus(relocate, {"-o", "@no/x.kbk"}), "@no/x.kbk" + kNoFolder, "r.kbk", "", {}},
    {"import -o", json, {"import", "@j.json", "-o", "@no/x.kbk"}, "@no/x.kbk" + kNoFolder, "", "", {}},
    // A folder where the file would go; a file where its folder would be.
    {"convert -o a folder", [&] { keyed(); out(); }, {"convert", "@k.kbk", "-o", "@out"}, "@out" + kAccess, "", "", {}},
    {"backup under a file", [&] { SeedLauncher(); write("f", "f"); }, {"backup", "@f/x.kbk"}, "@f/x.kbk" + kNoFolder,
     "f", "", {}},
    // A read-only file: written over, relocated and converted in place.
    {"backup over read-only", [&] { SeedLauncher(); write("b.kbk", "old"); readOnly("b.kbk"); }, {"backup", "@b.kbk"},
     "@b.kbk" + kAccess, "b.kbk", "", {}},
    {"relocate read-only", [&] { rich(); readOnly("r.kbk"); }, relocate, "@r.kbk" + kAccess + "; the file is unchanged",
     "r.kbk", "", {}},
    {"convert read-only", [&] { keyed(); readOnly("k.kbk"); }, {"convert", "@k.kbk"},
     "@k.kbk" + kAccess + "; the file is unchanged", "k.kbk", "k.kbk.bak", {}},
    // What no test can make the disk do, told by the fault hook.
    {"backup, disk full", [&] { SeedLauncher(); out(); }, {"backup", "@out/b.kbk"}, "@out/b.kbk" + kDiskFull, "", "",
     {OS_OP_WRITE, OS_FAILURE_DISK_FULL, "@out/*"}},
    {"convert, the copy of the original", [&] { out(); write("out/k.kbk", Fixture("keyed.kbk")); },
     {"convert", "@out/k.kbk"}, "@out/k.kbk.bak" + kDiskFull + "; the file is unchanged", "out/k.kbk", "out/k.kbk.bak",
     {OS_OP_WRITE, OS_FAILURE_DISK_FULL, "@out/*"}},
    {"convert, the replace", keyed, {"convert", "@k.kbk"}, "@k.kbk" + kInUse + "; the file is unchanged", "k.kbk",
     "k.kbk.bak", {OS_OP_REPLACE, OS_FAILURE_IN_USE, "@k.kbk"}},
    {"convert -o, its temporary file", keyed, {"convert", "@k.kbk", "-o", "@o.kbk"}, kDiskFull + "; @k.kbk is unchanged",
     "k.kbk", "o.kbk", {OS_OP_WRITE, OS_FAILURE_DISK_FULL, "%*"}},
    {"relocate, disk full", rich, relocate, "@r.kbk" + kDiskFull + "; the file is unchanged", "r.kbk", "",
     {OS_OP_WRITE, OS_FAILURE_DISK_FULL, "@*"}},
    {"import, in use", [&] { json(); write("o.kbk", "old"); }, {"import", "@j.json", "-o", "@o.kbk"},
     "@o.kbk" + kInUse, "o.kbk", "", {OS_OP_REPLACE, OS_FAILURE_IN_USE, "@o.kbk"}},
#ifdef _WIN32
    // Names Windows does not allow.
    {"backup a<b", [&] { SeedLauncher(); }, {"backup", "@a<b.kbk"}, "@a<b.kbk" + kBadName, "", "", {}},
    {"import a|b", json, {"import", "@j.json", "-o", "@a|b.kbk"}, "@a|b.kbk" + kBadName, "", "", {}},
    {"convert -o CON", keyed, {"convert", "@k.kbk", "-o", "@CON"}, "@CON" + kBadName, "k.kbk", "", {}},
    {"relocate -o nul.kbk", rich, plus(relocate, {"-o", "@nul.kbk"}), "@nul.kbk" + kBadName, "r.kbk", "", {}},
#endif
  };
  int index = 0;
  for (const SaveCase &c : cases) {
    SCOPED_TRACE(c.name);
    base = MakeFolder(dir.File("case" + std::to_string(++index)));
    KStubReset(data.c_str(), KSTUB_SEED_EMPTY);
    c.prepare();
    std::vector<std::string> args;
    for (const std::string &a : c.args) args.push_back(a[0] == '@' ? At(a) : a);
    const std::string before = c.same.empty() ? "" : ReadFileBytes(At("@" + c.same));
    if (!c.fault.where.empty()) {
      std::string where = Replace(c.fault.where, "%", temp + kSep);
      bool prefix = where.back() == '*';
      if (prefix) where.pop_back();
      g_prefix = prefix ? At(where) : "";
      g_exact = prefix ? "" : At(where);
      g_op = c.fault.op;
      g_reason = c.fault.reason;
      OsSetFaultHook(FailThere);
    }
    Result r = Run(args);
    OsSetFaultHook(nullptr);
    EXPECT_EQ(r.code, KBK_EXIT_NOT_WRITTEN) << r.err;
    // Nothing is listed as done (relocate's changes) when it was not.
    EXPECT_EQ(r.out, "");
    std::string want = At(c.message);
    if (c.message[0] == ':') {
      // A temporary file's name is the seam's own: the line says where it was.
      EXPECT_EQ(r.err.find("kbk: " + temp + kSep), 0u) << r.err;
      EXPECT_EQ(r.err.find(temp + kSep + kSep), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(kSep + "~kbk"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(want + "\n"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("kbk: " + want + "\n"), std::string::npos) << "wanted: " << want << "\n" << r.err;
    }
    if (!c.same.empty()) {
      EXPECT_EQ(ReadFileBytes(At("@" + c.same)), before);
    }
    if (!c.gone.empty()) {
      EXPECT_FALSE(FileExists(At("@" + c.gone)));
    }
    for (const std::string &name : ListFolder(base)) SetReadOnly(base + kSep + name, false);  // for the cleanup
  }
}

// With no reason known (a refusal of the fault hook's own, or of the seam),
// the line names the file all the same.
TEST_F(CliFailureTest, AFileNotWrittenForAnUnknownReasonIsNamedAllTheSame) {
  SeedLauncher();
  g_op = OS_OP_REPLACE;
  g_reason = 1;  // OS_FAILURE_OTHER, no number
  g_prefix = dir.path();
  g_exact = "";
  OsSetFaultHook(FailThere);
  Result r = Run({"backup", dir.File("b.kbk")});
  OsSetFaultHook(nullptr);
  EXPECT_EQ(r.code, KBK_EXIT_NOT_WRITTEN);
  EXPECT_EQ(r.err, "kbk: " + dir.File("b.kbk") + kWritten + "\n");
}

// The folder a scheduled backup goes into is made before the task is
// registered: one that cannot be made is named with the reason, and nothing
// is registered.
TEST_F(CliFailureTest, AScheduledBackupsFolderNotMadeIsNamedWithTheReason) {
  WriteFileBytes(dir.File("plain"), "p");
  const struct {
    std::string folder, reason;
  } cases[] = {
    {dir.File("no") + kSep + "backups", "the folder it goes in does not exist"},
    {dir.File("plain"), "access is denied (a read-only file, another file or folder of that name, or a folder you "
                        "may not write in)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    Result r = Run({"schedule", "daily", "--folder", c.folder});
    EXPECT_EQ(r.code, KBK_EXIT_NOT_WRITTEN);
    EXPECT_EQ(r.err, "kbk: " + c.folder + ": the folder could not be made: " + c.reason + "; nothing was registered\n");
  }
}
