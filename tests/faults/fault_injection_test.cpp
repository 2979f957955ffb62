// Every file operation of a backup over an existing file, a restore, and both
// conversions (the binary one through the load check's replace, the keyed
// one alone and through the check) is made to fail in turn, once and from
// then on. After every failure the file being replaced is byte for byte the
// old one or the complete new one, no temporary file is left in its folder,
// the temporary folder or the current folder, the launcher's data is
// unchanged or completely restored, the job reported failure, and no message
// was shown twice.
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "engine/undo.h"
#include "fault_sweep.h"
#include "launcher/KStdLib.h"
#include "launcher/stub/kstdlib/KStdStub.h"
#include "legacy/legacy.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

using namespace kbktest;

namespace {

// Shift_JIS with trail bytes that are "\", "]", "[" and "|".
const std::string kSo = "\x83\x5c", kZo = "\x83\x5d", kCho = "\x81\x5b", kPo = "\x83\x7c";
const std::string kJapanese = "\x83\x81\x83\x82" + kSo + kZo + kCho + kPo;
const OsWindow kOwner = (OsWindow)0x5150;

std::string OldBackup() {
  return CrLf({"[KBKFileHeader]", "Comment=old " + kJapanese, "BtnInfoVer=30", "OpDataVer=20", "[Option]",
               "ActStyle=3", "[BtnInfo]", "00GroupTitle=" + kSo, "00_000Title=" + kZo, "00_000File1=C:\\" + kSo + "\\a.exe",
               "00_000Flag=2"});
}

std::string LegacyBinary() {
  LegacyBinaryBuilder b;
  b.title = "legacy " + kJapanese;
  b.groupTitles[0] = kJapanese;
  b.groupTitles[3] = "G" + kZo;
  for (int i = 0; i < 4; ++i) {
    LegacyButtonRecord r;
    r.group = i % 2;
    r.item = i;
    r.title = "T" + std::to_string(i) + kSo;
    r.icon = "C:\\" + kZo + ".ico::" + std::to_string(i);
    r.file1 = "C:\\" + kSo + "\\a.exe";
    r.path1 = "C:\\";
    r.param1 = "-x " + kPo;
    r.file2 = i == 2 ? "b.exe" : "";
    r.option1 = 1;
    r.option2 = i % 4;
    b.buttons.push_back(r);
  }
  b.hotKeys = {LegacyCode(100, 51, 577), LegacyCode(0, 0, 65), LegacyCode(0, 100, 0x741), 0};
  return b.Build();
}

std::string LegacyKeyed() {
  return CrLf({"[KBKFileHeader]", "Comment=keyed " + kJapanese, "ApDataVer=1", "OpDataVer=1", "HotKeyDataVer=1",
               "[Option]", "ActStyle=1536", "AcHotKey=0", "800,600=1", "GM=3", "GM[000000]=AQMA",
               "[AP]", "Group00=" + kJapanese, "Flg0000=1", "AT0000=" + kSo, "AI0000=C:\\" + kZo + ".ico::3",
               "AP0000=C:\\a.exe", "APP0000=C:\\", "PA0000=" + kPo, "OP0000=1", "2OP0000=3",
               "Flg0102=1", "AT0102=second",
               "[HotKey]", "0=" + std::to_string(LegacyCode(100, 51, 577)), "1=" + std::to_string(LegacyCode(0, 0, 65)),
               "2=" + std::to_string(LegacyCode(0, 100, 0x741))});
}

// kRestoreJob: the restore as both front ends run it, the preparation and
// then the job, with its own read, its undo backup, the prune of the undo
// backups and the deletion of the button-image cache.
enum class JobKind { kBackup, kRestore, kRestoreJob, kBinaryCheck, kKeyed, kKeyedCheck };

struct JobCase {
  const char *name;
  JobKind kind;
  FaultMode mode;
};

class FaultSweepTest : public ::testing::TestWithParam<JobCase> {
 protected:
  void SetUp() override {
    work_ = dir_.File("work");
    temp_ = dir_.File("tmp");
    launcher_ = dir_.File("launcher");
    WriteFolder(work_, {});
    WriteFolder(temp_, {});
    WriteFolder(launcher_, {});
    tempOverride_.reset(new TempFolderOverride(temp_));
    ASSERT_EQ(KStubReset(launcher_.c_str(), KSTUB_SEED_DEMO), 0);
    cwdBefore_ = Names(ReadFolder("."));
  }
  void TearDown() override {
    recorder_.reset();
    tempOverride_.reset();
    KStubReset(nullptr, KSTUB_SEED_EMPTY);
  }

  // The launcher a restore starts from: other buttons and settings than the
  // demo launcher that the backup holds.
  void ChangeLauncher() {
    KBISET set = KBICreate(0);
    ASSERT_NE(set, nullptr);
    const std::string title = "before " + kSo;
    KBISet(set, 7, 1, FIELD_TITLE, title.data(), (int)title.size());
    KBIRelease(set);
    SetOpDWORD("ActStyle", 1);
    SetOpDWORD("640,480", 5);
  }

  void PutBack() {
    recorder_.reset();  // before the files: nothing of the last run is recorded
    WriteFolder(work_, {{file_, before_}});
    WriteFolder(temp_, {});
    WriteFolder(launcher_, launcherBefore_);
    if (GetParam().kind == JobKind::kRestoreJob) WriteFolder(undo_, undoBefore_);
    ASSERT_EQ(KStubReset(launcher_.c_str(), KSTUB_SEED_DEMO), 0);
    recorder_.reset(new OsRecorder);
    recorder_->defaultAnswer = OS_IDYES;
  }

  int Run() {
    std::string path = work_ + (work_.find('\\') != std::string::npos ? "\\" : "/") + file_;
    switch (GetParam().kind) {
      case JobKind::kBackup:
        return CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, ("new " + kJapanese).c_str(), nullptr);
      case JobKind::kRestore:
        return RestoreBackupFile(path.c_str(), nullptr);
      case JobKind::kRestoreJob: {
        RestoreRequest request = {};
        request.path = path.c_str();
        RestorePlan plan;
        int prepared = PrepareRestore(&request, &plan);
        if (prepared != PREPARE_READY) return -200 - prepared;
        request.classified = &plan.info;
        return RunRestoreJob(&request, &report_);
      }
      case JobKind::kBinaryCheck:
      case JobKind::kKeyedCheck:
        return CheckBackupFile(kOwner, path.c_str());
      case JobKind::kKeyed:
        return ConvertKeyedBackup(path.c_str());
    }
    return -100;
  }

  int SuccessResult() const {
    switch (GetParam().kind) {
      case JobKind::kRestore:
      case JobKind::kRestoreJob: return RESTORE_DONE;
      case JobKind::kKeyed: return 1;
      default: return 0;
    }
  }

  // The launcher's own files; its undo folder is looked at apart.
  FolderBytes LauncherFolder() const {
    FolderBytes files = ReadFolder(launcher_);
    files.erase("Undo");
    return files;
  }

  bool ShowsMessages() const { return GetParam().kind == JobKind::kBinaryCheck || GetParam().kind == JobKind::kKeyedCheck; }

  ScratchDir dir_;
  std::string work_, temp_, launcher_, cwdBefore_;
  std::unique_ptr<TempFolderOverride> tempOverride_;
  std::unique_ptr<OsRecorder> recorder_;
  std::string file_;
  std::string before_;
  FolderBytes launcherBefore_;
  std::string undo_;         // kRestoreJob: the launcher's undo folder
  FolderBytes undoBefore_;   // as full as the prune leaves it, with older backups
  RestoreReport report_ = {};
};

TEST_P(FaultSweepTest, EveryFailureLeavesOldOrCompleteNew) {
  const JobCase &job = GetParam();
  switch (job.kind) {
    case JobKind::kBackup:
      file_ = "backup.kbk";
      before_ = OldBackup();
      break;
    case JobKind::kRestore:
    case JobKind::kRestoreJob: {
      file_ = "backup.kbk";
      std::string path = work_ + "/" + file_;
#ifdef _WIN32
      path = work_ + "\\" + file_;
#endif
      ASSERT_EQ(CreateBackupFile(path.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "demo", nullptr), BACKUP_OK);
      before_ = ReadFileBytes(path);
      ChangeLauncher();
      if (job.kind == JobKind::kRestoreJob) {
        // A cache for the job to delete, and undo backups for it to prune.
        WriteFileBytes(launcher_ + "/BtnImg.che", "cache");
        undo_ = launcher_ + "/Undo";
        for (int i = 1; i <= UNDO_KEEP; ++i) undoBefore_["Undo-2020010" + std::to_string(i) + "-120000.kbk"] = before_;
      }
      break;
    }
    case JobKind::kBinaryCheck:
      file_ = "legacy.kbk";
      before_ = LegacyBinary();
      break;
    case JobKind::kKeyed:
    case JobKind::kKeyedCheck:
      file_ = "keyed.kbk";
      before_ = LegacyKeyed();
      break;
  }
  ASSERT_FALSE(HasFailure());
  launcherBefore_ = LauncherFolder();
  ASSERT_FALSE(launcherBefore_.empty());

  // The run without faults gives the complete new state.
  PutBack();
  ASSERT_EQ(Run(), SuccessResult());
  const std::string after = ReadFileBytes(work_ + "/" + file_);
  const FolderBytes launcherAfter = LauncherFolder();
  if (job.kind == JobKind::kRestore || job.kind == JobKind::kRestoreJob) {
    ASSERT_EQ(after, before_);
    ASSERT_NE(launcherAfter, launcherBefore_) << "the restore must change the launcher for the sweep to mean anything";
  } else {
    ASSERT_NE(after, before_);
    ASSERT_EQ(launcherAfter, launcherBefore_);
  }
  std::set<std::string> messagesWithoutFault;
  for (const MessageEvent &m : recorder_->messages) messagesWithoutFault.insert(m.text);

  bool traced = false;
  auto check = [&](long n, bool injected, int result, const FaultInjector &faults, SweepFigures *figures) {
    std::string at = std::string(job.name) + ", fault " + std::to_string(n) + " at " + faults.Describe(n);
    bool success = result == SuccessResult();
    FolderBytes work = ReadFolder(work_);
    FolderBytes launcher = LauncherFolder();

    // The file: old, or complete new. Success only with the new file; a
    // failure may follow a step that completed (the check's reading of a
    // file it has just converted), never a partial one.
    figures->filesChecked += 2;
    bool fileWhole = work.count(file_) == 1 &&
                     (success ? work[file_] == after : work[file_] == before_ || work[file_] == after);
    // The cache's deletion is not examined: one refused leaves it.
    FolderBytes expectedAfter = launcherAfter;
    if (job.kind == JobKind::kRestoreJob && faults.DeleteRefused("BtnImg.che")) expectedAfter["BtnImg.che"] = "cache";
    bool launcherWhole = success ? launcher == expectedAfter : launcher == launcherBefore_;
    figures->filesIntact += (fileWhole ? 1 : 0) + (launcherWhole ? 1 : 0);
    EXPECT_TRUE(work.count(file_) == 1 && (work[file_] == before_ || work[file_] == after))
        << at << ": the file is neither the old one nor the complete new one";
    EXPECT_TRUE(fileWhole) << at << ": result " << result << " does not match the file left ("
                           << (work[file_] == after ? "new" : work[file_] == before_ ? "old" : "partial") << ")";
    EXPECT_TRUE(launcherWhole) << at << ": result " << result << ", the launcher's data is "
                               << (launcher == launcherAfter ? "restored" : launcher == launcherBefore_ ? "unchanged" : "partly changed");
    if (!injected) {
      EXPECT_TRUE(success) << at << ": a run without fault must succeed";
    }

    // Nothing temporary stays behind, but a file whose deletion the job
    // tried and the fault refused (no program can do more).
    auto litter = [&](const FolderBytes &files, const std::string &keep) {
      std::string names;
      for (const auto &f : files) {
        if (f.first == keep) continue;
        // A legacy file converted keeps its original beside it, whole.
        if (!keep.empty() && f.first == keep + ".bak" && f.second == before_) continue;
        if (faults.DeleteRefused(f.first)) {
          ++figures->leftAfterRefusedDelete;
        } else {
          names += f.first + " ";
        }
      }
      return names;
    };
    EXPECT_EQ(litter(work, file_), "") << at << ": left in the file's folder";
    EXPECT_EQ(litter(ReadFolder(temp_), ""), "") << at << ": left in the temporary folder";
    EXPECT_EQ(Names(ReadFolder(".")), cwdBefore_) << at << ": left in the current folder";
    if (job.kind == JobKind::kRestoreJob) {
      // No restore without its undo backup; a failed one prunes none of
      // the older ones; nothing half-written stays in the undo folder.
      FolderBytes undo = ReadFolder(undo_);
      if (success) {
        std::string written = report_.undoPath;
        std::string name = written.substr(written.find_last_of("/\\") + 1);
        EXPECT_TRUE(!written.empty() && undo.count(name) == 1) << at << ": restored without an undo backup";
      } else {
        for (const auto &old : undoBefore_)
          EXPECT_EQ(undo[old.first], old.second) << at << ": a failed restore removed " << old.first;
      }
      std::string half;
      for (const auto &f : undo)
        if (f.first.compare(0, 4, "~kbk") == 0 && !faults.DeleteRefused(f.first)) half += f.first + " ";
      EXPECT_EQ(half, "") << at << ": left in the undo folder";
    }

    // Told once: no message twice; a failure in the check says something.
    std::set<std::string> texts;
    for (const MessageEvent &m : recorder_->messages) {
      EXPECT_TRUE(texts.insert(m.text).second) << at << ": shown twice: " << m.text;
    }
    if (!ShowsMessages()) {
      EXPECT_TRUE(recorder_->messages.empty()) << at;
    } else if (!success) {
      EXPECT_FALSE(recorder_->messages.empty()) << at << ": failed without a word";
    }
    if (success) {
      EXPECT_EQ(texts, messagesWithoutFault) << at;
    }
    if (::testing::Test::HasFailure() && !traced) {
      traced = true;
      printf("file operations of the failing run (%s):\n%s", job.name, faults.Trace().c_str());
    }
  };
  SweepFigures figures = RunFaultSweep(job.mode, [&] { PutBack(); }, [&] { return Run(); }, check);
  EXPECT_GE(figures.points, 3) << "the job must reach several file operations";
  printf("faults: %-24s %4ld failure points tried, %ld of %ld files intact, %ld temporary files kept by a refused delete\n",
         job.name, figures.points, figures.filesIntact, figures.filesChecked, figures.leftAfterRefusedDelete);
}

const JobCase kJobs[] = {
    {"backup_once", JobKind::kBackup, FaultMode::kOnce},
    {"backup_persistent", JobKind::kBackup, FaultMode::kPersistent},
    {"restore_once", JobKind::kRestore, FaultMode::kOnce},
    {"restore_persistent", JobKind::kRestore, FaultMode::kPersistent},
    {"restore_job_once", JobKind::kRestoreJob, FaultMode::kOnce},
    {"restore_job_persistent", JobKind::kRestoreJob, FaultMode::kPersistent},
    {"binary_check_once", JobKind::kBinaryCheck, FaultMode::kOnce},
    {"binary_check_persistent", JobKind::kBinaryCheck, FaultMode::kPersistent},
    {"keyed_once", JobKind::kKeyed, FaultMode::kOnce},
    {"keyed_persistent", JobKind::kKeyed, FaultMode::kPersistent},
    {"keyed_check_once", JobKind::kKeyedCheck, FaultMode::kOnce},
    {"keyed_check_persistent", JobKind::kKeyedCheck, FaultMode::kPersistent},
};
INSTANTIATE_TEST_SUITE_P(Jobs, FaultSweepTest, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<JobCase> &info) { return std::string(info.param.name); });



// ---- Another program saves the file in place while it is converted ----

// At the n-th open (or copy) of any file, the hook writes `bytes` into the file in
// place, as another program's save would (not through the seam).
struct InPlaceSave {
  std::string path, bytes;
  long at = 0, opens = 0;
  bool saved = false;
};
InPlaceSave *g_save;

int SaveAtOpen(OsFileOp op, const char *) {
  InPlaceSave &s = *g_save;
  if (op != OS_OP_OPEN && op != OS_OP_COPY) return 0;
  if (++s.opens == s.at) {
    FILE *f = fopen(s.path.c_str(), "wb");  // the same file, emptied and rewritten where it is
    if (f != nullptr) {
      bool ok = fwrite(s.bytes.data(), 1, s.bytes.size(), f) == s.bytes.size();
      ok = fflush(f) == 0 && ok;
      ok = fclose(f) == 0 && ok;
      s.saved = ok;
    }
  }
  return 0;
}

// A save made at any open is never lost, whatever the conversion reports:
// the file is that save as it was made (the conversion refused), or its
// conversion with that save kept as the original; a conversion reported done
// is of the bytes its kept copy holds.
TEST(InPlaceSaveTest, AnotherProgramsSaveAtEachOpenIsNeverLost) {
  LegacyBinaryBuilder other;
  other.title = "the other program's " + kJapanese;
  LegacyButtonRecord button;
  button.title = "saved " + kZo;
  other.buttons.push_back(button);
  std::string keyedOther = LegacyKeyed();
  keyedOther.replace(keyedOther.find("Comment=keyed"), 13, "Comment=the other program's keyed");
  struct Row {
    const char *name;
    int kind;
    std::string original, saved;
  } rows[] = {
      {"binary", BACKUP_FILE_LEGACY_BINARY, LegacyBinary(), other.Build()},
      {"keyed", BACKUP_FILE_LEGACY_KEYED, LegacyKeyed(), keyedOther},
  };
  ScratchDir dir;
  KStubReset(dir.File("launcher").c_str(), KSTUB_SEED_EMPTY);
  TempFolderOverride temp(dir.File("tmp"));
  WriteFolder(dir.File("tmp"), {});
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // What each converts to, without another program.
    std::map<std::string, std::string> converted;
    for (const std::string &bytes : {row.original, row.saved}) {
      WriteFolder(dir.File("alone"), {{"f.kbk", bytes}});
      std::string path = dir.File("alone") + (dir.File("alone").find('\\') != std::string::npos ? "\\" : "/") + "f.kbk";
      ASSERT_EQ(ConvertInPlace(path.c_str(), row.kind, CONVERT_KEEP_ORIGINAL, nullptr, 0), CONVERT_DONE);
      converted[bytes] = ReadFileBytes(path);
    }
    const std::string folder = dir.File("work");
    const std::string path = folder + (folder.find('\\') != std::string::npos ? "\\" : "/") + "f.kbk";
    int done = 0, refused = 0, unsaved = 0;
    long n = 1;
    for (; n < 100 && !HasFailure(); ++n) {
      WriteFolder(folder, {{"f.kbk", row.original}});
      InPlaceSave save{path, row.saved, n};
      g_save = &save;
      char kept[OS_MAX_PATH + 4];
      OsSetFaultHook(SaveAtOpen);
      int rc = ConvertInPlace(path.c_str(), row.kind, CONVERT_KEEP_ORIGINAL, kept, sizeof kept);
      OsSetFaultHook(nullptr);
      if (save.opens < n) break;  // every open had its save
      std::string at = "a save at open " + std::to_string(n) + ", result " + std::to_string(rc);
      FolderBytes files = ReadFolder(folder);
      std::string now = files["f.kbk"];
      bool convertedDone = rc == CONVERT_DONE || rc == CONVERT_NOT_DURABLE;
      // The bytes that must survive: the save when it was made (a save
      // refused by the system, as Windows refuses a write to a file held
      // open, is the other program's to report).
      const std::string &latest = save.saved ? row.saved : row.original;
      unsaved += save.saved ? 0 : 1;
      if (convertedDone) {
        ++done;
        EXPECT_EQ(now, converted[latest]) << at << ": not the conversion of the latest save";
        ASSERT_NE(kept[0], '\0') << at;
        EXPECT_EQ(ReadFileBytes(kept), latest) << at << ": the kept original is not what was converted";
      } else {
        ++refused;
        EXPECT_EQ(now, latest) << at << ": refused, but the file is not the save as it was made";
      }
      for (const auto &f : files) {
        if (f.first != "f.kbk") {
          EXPECT_TRUE(f.first.rfind("f.kbk.bak", 0) == 0 && (f.second == row.original || f.second == row.saved))
              << at << ": left " << f.first << " of " << f.second.size() << " bytes (original " << row.original.size()
              << ", save " << row.saved.size() << ")";
        }
      }
    }
    EXPECT_GT(n, 2) << "the conversion opens the file more than once";
    printf("in-place saves: %s, a save at each of %ld opens: %d converted (the save's own original kept), "
           "%d refused (the save left as made), %d saves refused by the system\n",
           row.name, n - 1, done, refused, unsaved);
  }
  KStubReset(nullptr, KSTUB_SEED_EMPTY);
}

}  // namespace
