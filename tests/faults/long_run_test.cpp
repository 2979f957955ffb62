// A long run in one process: cycle after cycle a restore as the restore job
// makes it (load check, undo backup, restore, the oldest undo backups
// removed), a backup over the last one,
// and a conversion in place through the load check (keyed and binary in
// turn), with file operations failing at random through the seam's fault
// hook. Every hundredth cycle runs without faults and measures the heap in
// use, the open handles (file descriptors natively), the temporary files
// left and the undo backups kept: the last measurement must be no higher
// than the one after the first hundred cycles. Each job must also leave its
// file whole: the old one or the complete new one, the new one after a
// reported success.
//
// KBK_LONG_RUN_CYCLES sets the number of cycles (by default 500 natively,
// 300 under Wine, where a cycle takes far longer; a multiple of 100 is
// best); KBK_LONG_RUN_SEED the faults' seed.
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "engine/undo.h"
#include "launcher/KStdLib.h"
#include "launcher/stub/kstdlib/KStdStub.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <malloc.h>
#endif

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define KBK_ASAN 1
#endif

using namespace kbktest;
namespace fs = std::filesystem;

namespace {

const std::string kSo = "\x83\x5c", kZo = "\x83\x5d", kPo = "\x83\x7c";
const OsWindow kOwner = (OsWindow)0x5150;
const unsigned kFaultOneIn = 150;  // about one failed operation a cycle

// Bytes handed out by the allocator and not yet freed: exact under ASan and
// on Windows; glibc's count takes the chunks in its per-thread cache for
// used, a few KiB that come and go (the ASan build of this test is exact).
#if defined(KBK_ASAN) || defined(_WIN32)
const size_t kHeapSlack = 0;
#else
const size_t kHeapSlack = 32 * 1024;
#endif
size_t HeapInUse() {
#if defined(_WIN32)
  size_t total = 0;
  HANDLE heaps[256];
  DWORD count = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
#elif defined(KBK_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

bool IsUndoBackupName(const std::string &name) {
  char stamp[15];
  unsigned number = 0;
  return ParseDatedBackupName(name.c_str(), "Undo", stamp, &number) == 1;
}

// Handles the process holds: all kinds under Windows, file descriptors here.
size_t OpenHandles() {
#ifdef _WIN32
  // Wine answers GetProcessHandleCount with 0: the handle values (multiples
  // of 4 from 4 on) are asked one by one instead.
  size_t count = 0;
  for (uintptr_t value = 4; value < 0x40000; value += 4) {
    DWORD flags = 0;
    count += GetHandleInformation((HANDLE)value, &flags) != 0;
  }
  return count;
#else
  size_t count = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); it != fs::directory_iterator(); it.increment(ec)) ++count;
  return count;
#endif
}

// Fails file operations at random, one in `oneIn`; remembers the names whose
// deletion it refused (their files may stay, no program can do more).
class RandomFaults {
 public:
  RandomFaults(std::mt19937 *rng, unsigned oneIn) : rng_(rng), oneIn_(oneIn) {
    active_ = this;
    OsSetFaultHook(Hook);
  }
  ~RandomFaults() {
    OsSetFaultHook(nullptr);
    active_ = nullptr;
  }
  long injected = 0;
  std::set<std::string> refusedDeletes;

 private:
  static int Hook(OsFileOp op, const char *path) {
    RandomFaults *self = active_;
    if (self->oneIn_ == 0 || (*self->rng_)() % self->oneIn_ != 0) return 0;
    ++self->injected;
    if (op == OS_OP_DELETE && path != nullptr) self->refusedDeletes.insert(fs::path(path).filename().string());
    return 1;
  }
  static RandomFaults *active_;
  std::mt19937 *rng_;
  unsigned oneIn_;
};
RandomFaults *RandomFaults::active_;

struct Sample {
  long cycle;
  size_t heap, handles, leftovers, undoBackups;
};

class LongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.File("work");
    temp_ = dir_.File("tmp");
    launcher_ = dir_.File("launcher");
    for (const std::string &d : {work_, temp_, launcher_}) fs::create_directories(d);
    tempOverride_.reset(new TempFolderOverride(temp_));
    ASSERT_EQ(KStubReset(launcher_.c_str(), KSTUB_SEED_DEMO), 0);
    KStubSetButtonVersion(33);
    const char *seed = getenv("KBK_LONG_RUN_SEED");
    rng_.seed(seed ? (unsigned)strtoul(seed, nullptr, 10) : 20261220u);
  }
  void TearDown() override {
    tempOverride_.reset();
    KStubClearVersions();
    KStubReset(nullptr, KSTUB_SEED_EMPTY);
  }

  std::string Join(const std::string &folder, const std::string &name) const {
#ifdef _WIN32
    return folder + "\\" + name;
#else
    return folder + "/" + name;
#endif
  }

  static std::string LegacyKeyed() {
    std::vector<std::string> lines = {"[KBKFileHeader]", "Comment=keyed " + kSo, "ApDataVer=1", "OpDataVer=1",
                                      "HotKeyDataVer=1", "[Option]", "ActStyle=1536", "GM=2", "GM[000000]=AQI=", "[AP]"};
    char key[32];
    for (int g = 0; g < 4; ++g) {
      snprintf(key, sizeof key, "Group%02d", g);
      lines.push_back(std::string(key) + "=group " + kZo);
      for (int i = 0; i < 10; ++i)
        for (const char *prefix : {"Flg", "AT", "AI", "AP", "PA"}) {
          snprintf(key, sizeof key, "%s%02d%02d", prefix, g, i);
          lines.push_back(std::string(key) + "=" + (std::string(prefix) == "Flg" ? "1" : "text " + std::to_string(i) + kPo));
        }
    }
    lines.push_back("[HotKey]");
    for (int n = 0; n < 8; ++n) lines.push_back(std::to_string(n) + "=" + std::to_string((n % 4) << 16 | (n + 65)));
    return CrLf(lines);
  }

  static std::string LegacyBinary() {
    LegacyBinaryBuilder b;
    b.title = "legacy " + kSo;
    b.groupTitles[0] = "first" + kZo;
    for (int i = 0; i < 30; ++i) {
      LegacyButtonRecord r;
      r.group = i % 3;
      r.item = i / 3;
      r.title = "T" + std::to_string(i) + kSo;
      r.icon = "C:\\" + kZo + ".ico::" + std::to_string(i);
      r.file1 = "C:\\" + kSo + "\\a" + std::to_string(i) + ".exe";
      r.param1 = "-x " + kPo;
      b.buttons.push_back(r);
    }
    b.hotKeys = {LegacyCode(1, 0, 577), LegacyCode(0, 0, 65)};
    return b.Build();
  }

  // The file after a job: whole, and the new one after a reported success.
  void ExpectWhole(long cycle, const char *job, const std::string &path, bool success, const std::string &oldBytes,
                   const std::string &newBytes) {
    std::string now = ReadFileBytes(path);
    if (success) {
      EXPECT_EQ(now == newBytes, true) << "cycle " << cycle << ", " << job << ": reported done, but the file is "
                                       << (now == oldBytes ? "the old one" : "partial");
    } else {
      EXPECT_TRUE(now == oldBytes || now == newBytes) << "cycle " << cycle << ", " << job << ": failed and left a partial file";
    }
  }

  // Files that are not the run's own: removed (when a refused deletion
  // explains them) or reported. The count of those reported.
  size_t Leftovers(long cycle, const std::set<std::string> &refused, long *removed) {
    size_t unexplained = 0;
    const std::set<std::string> own = {"a.kbk", "b.kbk", "k.kbk", "x.kbk"};
    auto sweep = [&](const std::string &folder, bool dated) {
      std::error_code ec;
      for (const auto &entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory(ec) || (folder == work_ && own.count(name))) continue;
        // A converted file's original, kept beside it.
        if (folder == work_ && name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0 &&
            own.count(name.substr(0, name.size() - 4)))
          continue;
        if (dated && IsUndoBackupName(name)) continue;
        if (folder == launcher_ && !dated) continue;  // the stand-in's own files
        if (refused.count(name)) {
          fs::remove(entry.path(), ec);
          ++*removed;
        } else {
          ++unexplained;
          ADD_FAILURE() << "cycle " << cycle << ": left behind: " << entry.path().string();
        }
      }
    };
    sweep(work_, false);
    sweep(temp_, false);
    sweep(Join(launcher_, "Undo"), true);
    return unexplained;
  }

  size_t UndoBackups() {
    size_t n = 0;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(Join(launcher_, "Undo"), ec))
      n += IsUndoBackupName(entry.path().filename().string());
    return n;
  }

  ScratchDir dir_;
  std::string work_, temp_, launcher_;
  std::unique_ptr<TempFolderOverride> tempOverride_;
  std::mt19937 rng_;
};

TEST_F(LongRun, ResourcesStayFlatUnderRandomFaults) {
  const char *wanted = getenv("KBK_LONG_RUN_CYCLES");
#ifdef _WIN32
  const long usual = 300;
#else
  const long usual = 500;
#endif
  const long cycles = wanted ? std::max(200L, strtol(wanted, nullptr, 10)) : usual;
  const std::string a = Join(work_, "a.kbk"), b = Join(work_, "b.kbk"), k = Join(work_, "k.kbk"), x = Join(work_, "x.kbk");

  // The files each job starts from and what it makes of them without faults.
  ASSERT_EQ(CreateBackupFile(a.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "long run", nullptr), BACKUP_OK);
  const std::string backupBytes = ReadFileBytes(a);
  ASSERT_EQ(CreateBackupFile(b.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "long run", nullptr), BACKUP_OK);
  const std::string keyed = LegacyKeyed(), binary = LegacyBinary();
  std::string keyedConverted, binaryConverted;
  {
    OsRecorder recorder;
    recorder.defaultAnswer = OS_IDYES;
    WriteFileBytes(k, keyed);
    WriteFileBytes(x, binary);
    ASSERT_EQ(CheckBackupFile(kOwner, k.c_str()), 0);
    ASSERT_EQ(CheckBackupFile(kOwner, x.c_str()), 0);
    keyedConverted = ReadFileBytes(k);
    binaryConverted = ReadFileBytes(x);
  }
  printf("long run: %ld cycles of a restore, a backup and a conversion, one file operation in %u failing\n", cycles,
         kFaultOneIn);
  fflush(stdout);

  std::vector<Sample> samples;
  samples.reserve((size_t)cycles / 100 + 1);  // no allocation between two samples
  long jobs = 0, failed = 0, injected = 0, removed = 0;
  for (long cycle = 1; cycle <= cycles && !HasFailure(); ++cycle) {
    const bool measured = cycle % 100 == 0;  // a clean cycle, then the figures
    const bool keyedTurn = cycle % 2 == 0;
    WriteFileBytes(keyedTurn ? k : x, keyedTurn ? keyed : binary);
    std::set<std::string> refused;
    {
      OsRecorder recorder;
      recorder.defaultAnswer = OS_IDYES;
      RandomFaults faults(&rng_, measured ? 0 : kFaultOneIn);

      // The restore job's road.
      bool restored = false;
      if (CheckBackupFile(kOwner, a.c_str()) == 0 && WriteUndoBackup(nullptr, 0) == UNDO_OK) {
        restored = RestoreBackupFile(a.c_str(), nullptr) == RESTORE_DONE;
        PruneUndoBackups();
      }
      ExpectWhole(cycle, "restore", a, restored, backupBytes, backupBytes);
      // A backup of the launcher, which every restore leaves as it was or
      // puts back whole: the same bytes each time.
      bool saved = CreateBackupFile(b.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "long run", nullptr) == BACKUP_OK;
      ExpectWhole(cycle, "backup", b, saved, backupBytes, backupBytes);
      bool converted = CheckBackupFile(kOwner, (keyedTurn ? k : x).c_str()) == 0;
      ExpectWhole(cycle, keyedTurn ? "keyed conversion" : "binary conversion", keyedTurn ? k : x, converted,
                  keyedTurn ? keyed : binary, keyedTurn ? keyedConverted : binaryConverted);
      jobs += 3;
      failed += !restored + !saved + !converted;
      injected += faults.injected;
      refused = faults.refusedDeletes;
      if (measured) {
        EXPECT_TRUE(restored && saved && converted) << "cycle " << cycle << ": a job failed without faults";
      }
    }
    KStubClearRecords();  // the stand-in records every call until told
    size_t left = Leftovers(cycle, refused, &removed);
    if (measured) samples.push_back({cycle, HeapInUse(), OpenHandles(), left, UndoBackups()});
  }
  ASSERT_FALSE(HasFailure());
  ASSERT_GE(samples.size(), 2u);

  for (const Sample &s : samples)
    printf("long run: cycle %5ld: heap %9zu bytes in use, %4zu handles, %zu temporary files left, %zu undo backups\n",
           s.cycle, s.heap, s.handles, s.leftovers, s.undoBackups);
  const Sample &first = samples.front(), &last = samples.back();
  printf("long run: %ld jobs, %ld failed under %ld injected faults (%ld files kept by a refused deletion removed); "
         "from cycle %ld to %ld: heap %zu -> %zu bytes, handles %zu -> %zu, temporary files %zu -> %zu\n",
         jobs, failed, injected, removed, first.cycle, last.cycle, first.heap, last.heap, first.handles, last.handles,
         first.leftovers, last.leftovers);
  EXPECT_GT(failed, 0) << "the faults must make jobs fail";
  EXPECT_LT(failed, jobs) << "jobs must also succeed";
  EXPECT_LE(last.heap, first.heap + kHeapSlack) << "the heap grew";
  EXPECT_LE(last.handles, first.handles) << "handles were left open";
  EXPECT_EQ(last.leftovers, 0u);
  EXPECT_EQ(last.undoBackups, (size_t)UNDO_KEEP);
}

}  // namespace
