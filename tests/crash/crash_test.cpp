// A child process that writes a large backup over an existing one, or that
// converts a large legacy keyed file in place, is killed (SIGKILL) at random
// moments. Afterwards the file is always the old one or the complete new one,
// byte for byte, the launcher's data is as it was, and the next run works.
#include "engine/engine.h"
#include "launcher/KStdLib.h"
#include "launcher/stub/kstdlib/KStdStub.h"
#include "legacy/legacy.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

using namespace kbktest;
namespace fs = std::filesystem;

namespace {

const std::string kSo = "\x83\x5c", kZo = "\x83\x5d", kCho = "\x81\x5b", kPo = "\x83\x7c";
const int kKills = 60;
const int kGroups = 50, kItemsPerGroup = 60;  // 3000 buttons

using FolderBytes = std::map<std::string, std::string>;

FolderBytes ReadFolder(const std::string &folder) {
  FolderBytes files;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec)) files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  return files;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs job in a child; kills it after `delay` seconds unless it ended first.
// True when the kill came before the child ended.
bool RunAndKill(const std::function<int()> &job, double delay) {
  pid_t pid = fork();
  if (pid == 0) _exit(job() == 0 ? 0 : 1);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return false;
  }
  timespec ts{(time_t)delay, (long)((delay - (time_t)delay) * 1e9)};
  nanosleep(&ts, nullptr);
  bool killed = waitpid(pid, nullptr, WNOHANG) == 0;
  if (killed) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return killed && WIFSIGNALED(status);
}

// How long the job takes in a child, start to end.
double TimeInChild(const std::function<int()> &job) {
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) _exit(job() == 0 ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the job failed without a kill";
  return Now() - start;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.File("work");
    temp_ = dir_.File("tmp");
    launcher_ = dir_.File("launcher");
    for (const std::string &d : {work_, temp_, launcher_}) fs::create_directories(d);
    tempOverride_.reset(new TempFolderOverride(temp_));
    ASSERT_EQ(KStubReset(launcher_.c_str(), KSTUB_SEED_EMPTY), 0);
    const char *seed = getenv("KBK_CRASH_SEED");
    rng_.seed(seed ? (unsigned)strtoul(seed, nullptr, 10) : 20261220u);
  }
  void TearDown() override {
    tempOverride_.reset();
    KStubReset(nullptr, KSTUB_SEED_EMPTY);
  }

  void FillLauncher() {
    KBISET set = KBICreate(0);
    ASSERT_NE(set, nullptr);
    for (int g = 0; g < kGroups; ++g) {
      std::string title = "group " + std::to_string(g) + kSo;
      KBISet(set, g, 0xFFFF, FIELD_GROUP_TITLE, title.data(), (int)title.size());
      for (int i = 0; i < kItemsPerGroup; ++i) {
        std::string t = "button " + std::to_string(g) + "-" + std::to_string(i) + kZo + kCho;
        std::string f = "C:\\Program Files\\" + kSo + "\\tool" + std::to_string(i) + ".exe";
        std::string p = "-open " + kPo + " \"C:\\data\\" + std::to_string(g) + "\"";
        unsigned char flag[4] = {(unsigned char)(i & 0x7F), 0, 0, 0};
        unsigned char hot[2] = {(unsigned char)i, 0x07};
        KBISet(set, g, i, FIELD_TITLE, t.data(), (int)t.size());
        KBISet(set, g, i, FIELD_FILE1, f.data(), (int)f.size());
        KBISet(set, g, i, FIELD_PATH1, "C:\\", 3);
        KBISet(set, g, i, FIELD_PARAM1, p.data(), (int)p.size());
        KBISet(set, g, i, FIELD_ICON, f.data(), (int)f.size());
        KBISet(set, g, i, FIELD_FLAG, flag, 4);
        KBISet(set, g, i, FIELD_HOT_KEY, hot, 2);
      }
    }
    KBIRelease(set);
    SetOpDWORD("ActStyle", 1536);
    SetOpDWORD("1024,768", 3);
  }

  // Kills the job at random moments over its usual run time and checks each
  // outcome with `check`, which returns true for a whole result.
  void KillSweep(const char *name, const std::function<void()> &prepare, const std::function<int()> &job,
                 const std::function<bool(std::string *why)> &check, const std::string &target,
                 const std::string &oldBytes) {
    // The usual run time: the middle of three runs (the machine may be busy).
    double runs[3];
    for (double &d : runs) {
      prepare();
      d = TimeInChild(job);
    }
    std::sort(runs, runs + 3);
    double duration = runs[1];
    std::uniform_real_distribution<double> moment(0.0, duration * 1.1);
    int killed = 0, intact = 0, old = 0, litter = 0;
    for (int k = 0; k < kKills && !HasFailure(); ++k) {
      prepare();
      if (RunAndKill(job, moment(rng_))) ++killed;
      std::string why;
      litter += (int)(ReadFolder(work_).size() - 1 + ReadFolder(temp_).size());
      if (check(&why)) {
        ++intact;
        old += ReadFileBytes(target) == oldBytes;
      } else {
        ADD_FAILURE() << name << ", kill " << k << ": " << why;
      }
    }
    EXPECT_GT(killed, kKills / 4) << "most kills must land before the job ends (it takes " << duration << " s)";
    printf("crash: %-6s job of %.0f ms, %d kills before its end in %d runs; %d of %d files intact (%d old, %d new); "
           "%d temporary files left by killed runs\n",
           name, duration * 1000, killed, kKills, intact, kKills, old, intact - old, litter);
  }

  std::string Path(const std::string &name) const { return work_ + "/" + name; }

  ScratchDir dir_;
  std::string work_, temp_, launcher_;
  std::unique_ptr<TempFolderOverride> tempOverride_;
  std::mt19937 rng_;
};

TEST_F(CrashTest, BackupOverAnExistingBackup) {
  FillLauncher();
  ASSERT_FALSE(HasFailure());
  const std::string target = Path("big.kbk");
  // The old backup: the same launcher with its settings only.
  ASSERT_EQ(CreateBackupFile(target.c_str(), BACKUP_SETTINGS, "old", nullptr), BACKUP_OK);
  const std::string oldBytes = ReadFileBytes(target);
  ASSERT_EQ(CreateBackupFile(target.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "new", nullptr), BACKUP_OK);
  const std::string newBytes = ReadFileBytes(target);
  ASSERT_GT(newBytes.size(), 300000u);
  const FolderBytes launcher = ReadFolder(launcher_);

  auto prepare = [&] {
    for (const auto &f : ReadFolder(work_)) fs::remove(work_ + "/" + f.first);
    WriteFileBytes(target, oldBytes);
  };
  auto job = [&] { return CreateBackupFile(target.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "new", nullptr); };
  auto check = [&](std::string *why) {
    std::string bytes = ReadFileBytes(target);
    if (bytes != oldBytes && bytes != newBytes) return *why = "a backup of " + std::to_string(bytes.size()) + " bytes, neither old nor new", false;
    if (ReadFolder(launcher_) != launcher) return *why = "the launcher's data changed", false;
    return true;
  };
  KillSweep("backup", prepare, job, check, target, oldBytes);

  // The next run after a kill works and leaves only the backup.
  prepare();
  RunAndKill(job, 0.002);
  ASSERT_EQ(job(), BACKUP_OK);
  EXPECT_EQ(ReadFileBytes(target), newBytes);
}

TEST_F(CrashTest, KeyedConversionInPlace) {
  // A large legacy keyed file: 3000 items, every text key present.
  std::vector<std::string> lines = {"[KBKFileHeader]", "Comment=big " + kSo, "ApDataVer=1", "OpDataVer=1",
                                    "HotKeyDataVer=1", "[Option]", "ActStyle=1536", "GM=2", "GM[000000]=AQI=", "[AP]"};
  char key[32];
  for (int g = 0; g < kGroups; ++g) {
    snprintf(key, sizeof key, "Group%02d", g);
    lines.push_back(std::string(key) + "=group " + kZo);
    for (int i = 0; i < kItemsPerGroup; ++i) {
      for (const char *prefix : {"Flg", "AT", "AI", "AP", "APP", "PA", "2AP", "OP", "2OP"}) {
        snprintf(key, sizeof key, "%s%02d%02d", prefix, g, i);
        std::string value = std::string(prefix) == "Flg" ? "1"
                            : std::string(prefix) == "AI" ? "C:\\" + kSo + ".ico::" + std::to_string(i)
                            : std::string(prefix) == "OP" ? "2"
                            : std::string(prefix) == "2OP" ? "1"
                                                           : "text " + std::to_string(i) + kPo;
        lines.push_back(std::string(key) + "=" + value);
      }
    }
  }
  lines.push_back("[HotKey]");
  for (int n = 0; n < 200; ++n) lines.push_back(std::to_string(n) + "=" + std::to_string((n % 50) << 16 | (n + 65)));
  const std::string oldBytes = CrLf(lines);
  const std::string target = Path("keyed.kbk");
  WriteFileBytes(target, oldBytes);
  ASSERT_EQ(ConvertKeyedBackup(target.c_str()), 1);
  const std::string newBytes = ReadFileBytes(target);
  ASSERT_NE(newBytes, oldBytes);
  const FolderBytes launcher = ReadFolder(launcher_);

  auto prepare = [&] {
    for (const auto &f : ReadFolder(work_)) fs::remove(work_ + "/" + f.first);
    for (const auto &f : ReadFolder(temp_)) fs::remove(temp_ + "/" + f.first);
    WriteFileBytes(target, oldBytes);
  };
  auto job = [&] { return ConvertKeyedBackup(target.c_str()) == 1 ? 0 : 1; };
  auto check = [&](std::string *why) {
    std::string bytes = ReadFileBytes(target);
    if (bytes != oldBytes && bytes != newBytes) return *why = "a file of " + std::to_string(bytes.size()) + " bytes, neither old nor new", false;
    if (ReadFolder(launcher_) != launcher) return *why = "the launcher's data changed", false;
    return true;
  };
  KillSweep("keyed", prepare, job, check, target, oldBytes);

  // The next run, through the load check as the restore job makes it, ends
  // with the converted file whatever the kill left (the stale temporary
  // file included).
  prepare();
  RunAndKill(job, 0.01);
  OsRecorder recorder;
  recorder.defaultAnswer = OS_IDYES;
  ASSERT_EQ(CheckBackupFile(nullptr, target.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(target), newBytes);
}

}  // namespace
