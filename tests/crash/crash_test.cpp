// A child process that writes a large backup over an existing one, or that
// converts a large legacy keyed file in place, is killed at random moments
// (SIGKILL natively; TerminateProcess under Wine, where the child is this
// program again, started with --crash-child). Afterwards the file is always
// the old one or the complete new one, byte for byte, the launcher's data is
// as it was, and the next run works and clears away the temporary files the
// killed one left.
//
// Undo after a kill: a restore, and an undo, killed as they load the buttons
// (the settings are in, the buttons not yet); undo is then repeated until it
// succeeds, and ten more times: the launcher is back at the data from before
// the restore, and the undo backups keep holding it.
//
// Two writers: two children write backups to one file, or convert one
// legacy file (keyed, binary) through the load check, the second started at
// a random moment of the first one's run. Afterwards the file is one whole
// result, of a process that reported success (the old file only when both
// failed), and nothing temporary is left.
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "engine/undo.h"
#include "launcher/KStdLib.h"
#include "launcher/stub/kstdlib/KStdStub.h"
#include "legacy/legacy.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kbktest;
namespace fs = std::filesystem;

namespace {

const std::string kSo = "\x83\x5c", kZo = "\x83\x5d", kCho = "\x81\x5b", kPo = "\x83\x7c";
// Kills per job and rounds of two writers: KBK_CRASH_KILLS and
// KBK_WRITER_ROUNDS for a longer run.
int Setting(const char *name, int usual) {
  const char *value = getenv(name);
  int n = value ? atoi(value) : 0;
  return n > 0 ? n : usual;
}
const int kKills = Setting("KBK_CRASH_KILLS", 60);
const int kWriterRounds = Setting("KBK_WRITER_ROUNDS", 50);
const int kGroups = 50, kItemsPerGroup = 60;  // 3000 buttons

using FolderBytes = std::map<std::string, std::string>;

FolderBytes ReadFolder(const std::string &folder) {
  FolderBytes files;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec)) files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  return files;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A backup titled `title`; the keyed conversion alone; either conversion as
// the restore job makes it, through the load check (answered Yes).
// A restore and an undo as kbk runs them; killed: the process kills itself
// as the buttons' load begins.
enum class Job { kBackup, kKeyed, kKeyedCheck, kBinaryCheck, kRestore, kUndo, kRestoreKilled, kUndoKilled };
const char *const kJobNames[] = {"backup", "keyed", "keyed_check", "binary_check",
                                 "restore", "undo", "restore_killed", "undo_killed"};

// The exit code a killed child's wait gives.
#ifdef _WIN32
const int kKilledCode = 99;
#else
const int kKilledCode = -1;
#endif

void KillSelf() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 99);
#else
  kill(getpid(), SIGKILL);
#endif
}

// The restore job on `target`, or an undo (the target is the history's).
int RestoreOrUndo(bool undo, const std::string &target, bool killed) {
  KStubClearRecords();  // the stand-in records every call until told: 3000 buttons a restore
  UndoStep step;
  std::string path = target;
  if (undo) {
    if (FindUndoStep(&step) != 0) return 1;
    path = step.target;
  }
  BackupFileInfo info;
  if (ClassifyBackupFile(path.c_str(), &info) != BACKUP_FILE_LOADABLE) return 1;
  JobProgress kill = {[](void *, int steps) {
                        if (steps == RESTORE_PROGRESS_SETTINGS) KillSelf();
                      },
                      nullptr};
  RestoreRequest request = {};
  request.path = path.c_str();
  request.classified = &info;
  request.exact = undo ? 1 : 0;
  request.undoStep = undo ? &step : nullptr;
  request.progress = killed ? &kill : nullptr;
  RestoreReport report;
  return RunRestoreJob(&request, &report) == RESTORE_DONE ? 0 : 1;
}

// The job itself, in whatever process: 0 when it did its work.
int RunJob(Job job, const std::string &target, const std::string &title = "new") {
  switch (job) {
    case Job::kBackup:
      return CreateBackupFile(target.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, title.c_str(), nullptr) == BACKUP_OK ? 0 : 1;
    case Job::kKeyed:
      return ConvertKeyedBackup(target.c_str()) == 1 ? 0 : 1;
    case Job::kKeyedCheck:
    case Job::kBinaryCheck: {
      OsRecorder recorder;
      recorder.defaultAnswer = OS_IDYES;
      return CheckBackupFile(nullptr, target.c_str()) == 0 ? 0 : 1;
    }
    case Job::kRestore:
    case Job::kUndo:
    case Job::kRestoreKilled:
    case Job::kUndoKilled:
      return RestoreOrUndo(job == Job::kUndo || job == Job::kUndoKilled, target,
                           job == Job::kRestoreKilled || job == Job::kUndoKilled);
  }
  return 2;
}

// A child process ready to run the job: it is started, loaded and waiting
// when the constructor returns (a process start under Wine takes far longer
// than a job), runs the job from Go() on, and Wait() ends it `delay` seconds
// after Go() unless it ended first.
class Child {
 public:
  Child(Job job, const std::string &target, const std::string &launcher, const std::string &title = "new");
  ~Child();
  bool ready() const { return ready_; }
  const std::string &why() const { return why_; }  // when it is not ready
  void Go();
  // True when the kill came before the child ended; *exitCode otherwise.
  bool Wait(double delay, int *exitCode);
  // Kills it as soon as `now` says so (or at `limit` seconds after Go);
  // true when it was killed before it ended by itself.
  bool KillWhen(const std::function<bool()> &now, double limit, int *exitCode);

 private:
  bool ready_ = false;
  std::string why_;
  double goTime_ = 0;
#ifdef _WIN32
  PROCESS_INFORMATION pi_{};
  HANDLE fromChild_ = nullptr, toChild_ = nullptr;
#else
  pid_t pid_ = -1;
  int fromChild_ = -1, toChild_ = -1;
#endif
};

#ifdef _WIN32
Child::Child(Job job, const std::string &target, const std::string &launcher, const std::string &title) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  // Its standard input and output are pipes: it says "ready" on one and
  // waits for "go" on the other.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE childOut = nullptr, childIn = nullptr;
  if (!CreatePipe(&fromChild_, &childOut, &sa, 0) || !CreatePipe(&childIn, &toChild_, &sa, 0)) {
    why_ = "no pipe";
    return;
  }
  SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
  std::string line = std::string("\"") + self + "\" --crash-child " + kJobNames[(int)job] + " \"" + target + "\" \"" +
                     launcher + "\" " + title;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = childIn;
  si.hStdOutput = childOut;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::vector<char> cmd(line.begin(), line.end());
  cmd.push_back('\0');
  // Wine's CreateProcess fails now and then on a busy machine (1359, an
  // internal error): a child that was never created is tried again.
  bool created = false;
  for (int attempt = 0; attempt < 5 && !created; ++attempt) {
    if (attempt > 0) Sleep(200);
    created = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_) != 0;
    if (!created) why_ = "CreateProcess failed with " + std::to_string(GetLastError());
  }
  if (created) why_.clear();
  CloseHandle(childOut);
  CloseHandle(childIn);
  if (!created) return;
  char said = 0;
  DWORD got = 0;
  ready_ = ReadFile(fromChild_, &said, 1, &got, nullptr) && got == 1;
  if (!ready_) {
    WaitForSingleObject(pi_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    why_ = "it ended with " + std::to_string(code) + " before the job";
  }
}

Child::~Child() {
  if (pi_.hProcess != nullptr) {
    TerminateProcess(pi_.hProcess, 98);
    WaitForSingleObject(pi_.hProcess, INFINITE);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  for (HANDLE h : {fromChild_, toChild_})
    if (h != nullptr) CloseHandle(h);
}

void Child::Go() {
  char go = 'g';
  DWORD put = 0;
  goTime_ = Now();
  if (ready_) WriteFile(toChild_, &go, 1, &put, nullptr);
}

bool Child::Wait(double delay, int *exitCode) {
  *exitCode = -1;
  if (!ready_) return false;
  double left = goTime_ + delay - Now();
  bool killed = WaitForSingleObject(pi_.hProcess, left <= 0 ? 0 : (DWORD)(left * 1000)) == WAIT_TIMEOUT;
  if (killed) TerminateProcess(pi_.hProcess, 99);
  WaitForSingleObject(pi_.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi_.hProcess, &code);
  *exitCode = (int)code;
  return killed;
}

bool Child::KillWhen(const std::function<bool()> &now, double limit, int *exitCode) {
  *exitCode = -1;
  if (!ready_) return false;
  bool killed = false;
  while (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
    if (now() || Now() > goTime_ + limit) {
      killed = TerminateProcess(pi_.hProcess, 99) != 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  WaitForSingleObject(pi_.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi_.hProcess, &code);
  *exitCode = (int)code;
  return killed && code == 99;
}
#else
Child::Child(Job job, const std::string &target, const std::string &, const std::string &title) {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) {
    why_ = "no pipe";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(out[0]);
    close(in[1]);
    char c = 'r';
    if (write(out[1], &c, 1) != 1 || read(in[0], &c, 1) != 1) _exit(2);
    _exit(RunJob(job, target, title));
  }
  close(out[1]);
  close(in[0]);
  fromChild_ = out[0];
  toChild_ = in[1];
  char said = 0;
  ready_ = pid_ > 0 && read(fromChild_, &said, 1) == 1;
  if (!ready_) why_ = "fork failed or the child ended before the job";
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {fromChild_, toChild_})
    if (fd >= 0) close(fd);
}

void Child::Go() {
  char go = 'g';
  goTime_ = Now();
  if (ready_ && write(toChild_, &go, 1) != 1) ready_ = false;
}

bool Child::Wait(double delay, int *exitCode) {
  *exitCode = -1;
  if (!ready_) return false;
  double deadline = goTime_ + delay;
  int status = 0;
  bool killed = false;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    double left = deadline - Now();
    if (left <= 0) {
      killed = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.0002)));
  }
  pid_ = -1;
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return killed && WIFSIGNALED(status);
}

bool Child::KillWhen(const std::function<bool()> &now, double limit, int *exitCode) {
  *exitCode = -1;
  if (!ready_) return false;
  int status = 0;
  bool killed = false;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (now() || Now() > goTime_ + limit) {
      killed = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  pid_ = -1;
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return killed && WIFSIGNALED(status);
}
#endif

// A large legacy keyed file: 3000 items, every text key present.
std::string BigKeyedFile() {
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
  return CrLf(lines);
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

  // How long the job takes in a child, from its start to its end.
  double TimeInChild(Job job, const std::string &target) {
    Child child(job, target, launcher_);
    EXPECT_TRUE(child.ready()) << "the child did not start: " << child.why();
    double start = Now();
    child.Go();
    int code = -1;
    child.Wait(600, &code);
    EXPECT_EQ(code, 0) << "the job failed without a kill";
    return Now() - start;
  }

  // Kills the job at random moments over its usual run time and checks each
  // outcome with `check`, which returns true for a whole result.
  void KillSweep(Job job, const std::function<void()> &prepare, const std::function<bool(std::string *why)> &check,
                 const std::string &target, const std::string &oldBytes, const std::string &newBytes) {
    const char *name = kJobNames[(int)job];
    // The usual run time: the middle of three runs (the machine may be busy).
    double runs[3];
    for (double &d : runs) {
      prepare();
      d = TimeInChild(job, target);
    }
    std::sort(runs, runs + 3);
    double duration = runs[1];
    duration_ = duration;
    std::uniform_real_distribution<double> moment(0.0, duration * 1.1);
    int killed = 0, intact = 0, old = 0, litter = 0;
    for (int k = 0; k < kKills && !HasFailure(); ++k) {
      prepare();
      Child child(job, target, launcher_);
      ASSERT_TRUE(child.ready()) << name << ", kill " << k << ": the child did not start: " << child.why();
      child.Go();
      int code = -1;
      bool wasKilled = child.Wait(moment(rng_), &code);
      killed += wasKilled;
      std::string why;
      litter += (int)(ReadFolder(work_).size() - 1 + ReadFolder(temp_).size());
      if (!wasKilled && (code != 0 || ReadFileBytes(target) != newBytes)) {
        ADD_FAILURE() << name << ", run " << k << " ended by itself with " << code << " but left "
                      << (ReadFileBytes(target) == newBytes ? "the new file" : "no new file");
      } else if (check(&why)) {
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

  // Kills the job until a kill leaves temporary files of ours behind, so
  // that the next run must clear them away. `unfinished` (when given) also
  // wants the kill to have come before the job's end: a run after a finished
  // one has nothing to save, and so no reason to sweep the folder. A job
  // builds its file in memory and has a temporary file only while it writes
  // it, at the end: the kill comes the moment one is seen.
  void RunAfterKill(Job job, const std::function<void()> &prepare, const std::string &target,
                    const std::function<bool()> &unfinished = nullptr) {
    auto seen = [this] {
      for (const std::string &folder : {work_, temp_}) {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(folder, ec))
          if (OsParseTempName(entry.path().filename().string().c_str(), nullptr)) return true;
      }
      return false;
    };
    for (int k = 0; k < 40; ++k) {
      prepare();
      Child child(job, target, launcher_);
      child.Go();
      int code = -1;
      child.KillWhen(seen, duration_ * 20 + 10, &code);
      if (!OurTemporaries().empty() && (!unfinished || unfinished())) return;
    }
    ADD_FAILURE() << "no kill left a temporary file behind";
  }

  // The seam's temporary files in the file's folder and the temporary one.
  std::vector<std::string> OurTemporaries() const {
    std::vector<std::string> names;
    for (const std::string &folder : {work_, temp_})
      for (const auto &f : ReadFolder(folder))
        if (OsParseTempName(f.first.c_str(), nullptr)) names.push_back(f.first);
    return names;
  }

  // After the next run only the file is left: what the killed run left is
  // gone.
  void ExpectOnlyTheFile(const std::string &name) {
    FolderBytes work = ReadFolder(work_);
    work.erase(name + ".bak");  // a converted file's original, kept beside it
    EXPECT_EQ(work.size(), 1u);
    EXPECT_EQ(work.count(name), 1u);
    EXPECT_EQ(ReadFolder(temp_).size(), 0u);
    EXPECT_EQ(OurTemporaries(), std::vector<std::string>{});
  }

  // Two children run the job on the same file, the second started at a
  // random moment of the first one's usual run (or just after it); `check`
  // judges the file by the two exit codes. Nothing temporary may be left.
  void TwoWriterSweep(Job job, const std::function<void()> &prepare,
                      const std::function<bool(int first, int second, std::string *why)> &check) {
    const char *name = kJobNames[(int)job];
    prepare();
    double duration = TimeInChild(job, target_);
    std::uniform_real_distribution<double> offset(0.0, duration * 1.2);
    int failures = 0, rounds = 0;
    for (int k = 0; k < kWriterRounds && !HasFailure(); ++k, ++rounds) {
      prepare();
      int codes[2] = {-1, -1};
      {
        Child first(job, target_, launcher_, "first");
        Child second(job, target_, launcher_, "second");
        ASSERT_TRUE(first.ready() && second.ready()) << name << ", round " << k << ": " << first.why() << second.why();
        first.Go();
        std::this_thread::sleep_for(std::chrono::duration<double>(offset(rng_)));
        second.Go();
        first.Wait(600, &codes[0]);
        second.Wait(600, &codes[1]);
      }
      failures += (codes[0] != 0) + (codes[1] != 0);
      std::string why;
      if (!check(codes[0], codes[1], &why)) ADD_FAILURE() << name << ", round " << k << " (exit codes " << codes[0] << ", " << codes[1] << "): " << why;
      FolderBytes work = ReadFolder(work_), temp = ReadFolder(temp_);
      work.erase(BaseName(target_));
      work.erase(BaseName(target_) + ".bak");  // a converted file's original, kept beside it
      EXPECT_EQ(work.size() + temp.size(), 0u) << name << ", round " << k << ": left behind: " << Names(work) << " " << Names(temp);
    }
    printf("two writers: %-11s job of %.0f ms, %d rounds of two processes (the second started 0 to %.0f ms after "
           "the first), %d of %d runs reported failure\n",
           name, duration * 1000, rounds, duration * 1200, failures, 2 * rounds);
  }

  // Two conversions of one legacy file at once, through the load check: the
  // file is converted exactly when one of them reported it done.
  void TwoConversions(Job job, const std::string &name, const std::string &oldBytes) {
    target_ = Path(name);
    WriteFileBytes(target_, oldBytes);
    ASSERT_EQ(RunJob(job, target_), 0);
    const std::string newBytes = ReadFileBytes(target_);
    ASSERT_NE(newBytes, oldBytes);
    auto prepare = [&] {
      for (const auto &f : ReadFolder(work_)) fs::remove(fs::path(work_) / f.first);
      for (const auto &f : ReadFolder(temp_)) fs::remove(fs::path(temp_) / f.first);
      WriteFileBytes(target_, oldBytes);
    };
    auto check = [&](int first, int second, std::string *why) {
      std::string now = ReadFileBytes(target_);
      bool done = first == 0 || second == 0;
      if (now == newBytes) return done || (*why = "converted, but both reported failure", false);
      if (now == oldBytes) return !done || (*why = "not converted, but one reported it done", false);
      return *why = "a file of " + std::to_string(now.size()) + " bytes, neither the old nor the converted one", false;
    };
    TwoWriterSweep(job, prepare, check);
  }

  static std::string BaseName(const std::string &path) { return fs::path(path).filename().string(); }
  static std::string Names(const FolderBytes &files) {
    std::string names;
    for (const auto &f : files) names += f.first + " ";
    return names;
  }

  std::string Path(const std::string &name) const {
#ifdef _WIN32
    return work_ + "\\" + name;
#else
    return work_ + "/" + name;
#endif
  }

  ScratchDir dir_;
  std::string work_, temp_, launcher_;
  std::string target_;  // the two writers' file
  std::unique_ptr<TempFolderOverride> tempOverride_;
  std::mt19937 rng_;
  double duration_ = 0.01;  // the job's usual run time, once KillSweep measured it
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
    for (const auto &f : ReadFolder(work_)) fs::remove(fs::path(work_) / f.first);
    WriteFileBytes(target, oldBytes);
  };
  auto check = [&](std::string *why) {
    std::string bytes = ReadFileBytes(target);
    if (bytes != oldBytes && bytes != newBytes) return *why = "a backup of " + std::to_string(bytes.size()) + " bytes, neither old nor new", false;
    if (ReadFolder(launcher_) != launcher) return *why = "the launcher's data changed", false;
    return true;
  };
  KillSweep(Job::kBackup, prepare, check, target, oldBytes, newBytes);

  RunAfterKill(Job::kBackup, prepare, target);
  ASSERT_EQ(RunJob(Job::kBackup, target), 0);
  EXPECT_EQ(ReadFileBytes(target), newBytes);
  ExpectOnlyTheFile("big.kbk");
}

TEST_F(CrashTest, KeyedConversionInPlace) {
  const std::string oldBytes = BigKeyedFile();
  const std::string target = Path("keyed.kbk");
  WriteFileBytes(target, oldBytes);
  ASSERT_EQ(ConvertKeyedBackup(target.c_str()), 1);
  const std::string newBytes = ReadFileBytes(target);
  ASSERT_NE(newBytes, oldBytes);
  const FolderBytes launcher = ReadFolder(launcher_);

  auto prepare = [&] {
    for (const auto &f : ReadFolder(work_)) fs::remove(fs::path(work_) / f.first);
    for (const auto &f : ReadFolder(temp_)) fs::remove(fs::path(temp_) / f.first);
    WriteFileBytes(target, oldBytes);
  };
  auto check = [&](std::string *why) {
    std::string bytes = ReadFileBytes(target);
    if (bytes != oldBytes && bytes != newBytes) return *why = "a file of " + std::to_string(bytes.size()) + " bytes, neither old nor new", false;
    if (ReadFolder(launcher_) != launcher) return *why = "the launcher's data changed", false;
    return true;
  };
  KillSweep(Job::kKeyed, prepare, check, target, oldBytes, newBytes);

  // The next run, through the load check as the restore job makes it, ends
  // with the converted file whatever the kill left (the stale temporary
  // file included).
  RunAfterKill(Job::kKeyed, prepare, target, [&] { return ReadFileBytes(target) == oldBytes; });
  OsRecorder recorder;
  recorder.defaultAnswer = OS_IDYES;
  ASSERT_EQ(CheckBackupFile(nullptr, target.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(target), newBytes);
  ExpectOnlyTheFile("keyed.kbk");
}

TEST_F(CrashTest, TwoProcessesWriteBackupsToOneFile) {
  FillLauncher();
  ASSERT_FALSE(HasFailure());
  target_ = Path("big.kbk");
  ASSERT_EQ(CreateBackupFile(target_.c_str(), BACKUP_SETTINGS, "old", nullptr), BACKUP_OK);
  const std::string oldBytes = ReadFileBytes(target_);
  std::string bytes[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(RunJob(Job::kBackup, target_, i == 0 ? "first" : "second"), 0);
    bytes[i] = ReadFileBytes(target_);
  }
  ASSERT_NE(bytes[0], bytes[1]);
  auto prepare = [&] {
    for (const auto &f : ReadFolder(work_)) fs::remove(fs::path(work_) / f.first);
    WriteFileBytes(target_, oldBytes);
  };
  // The file is one whole result, of a process that reported success; the
  // old one only when both failed.
  auto check = [&](int first, int second, std::string *why) {
    std::string now = ReadFileBytes(target_);
    if (now == bytes[0]) return first == 0 || (*why = "the first one's backup, which it reported failed", false);
    if (now == bytes[1]) return second == 0 || (*why = "the second one's backup, which it reported failed", false);
    if (now == oldBytes) return (first != 0 && second != 0) || (*why = "the old file after a reported success", false);
    return *why = "a file of " + std::to_string(now.size()) + " bytes, neither one's backup", false;
  };
  TwoWriterSweep(Job::kBackup, prepare, check);
}

// The launcher's data as a backup gives it (no log ids, a fixed title).
std::string LauncherData(const std::string &scratch) {
  if (CreateBackupFile(scratch.c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "data", nullptr) != BACKUP_OK) return "";
  std::string bytes = ReadFileBytes(scratch);
  fs::remove(scratch);
  return bytes;
}

// A backup's data without its header (an undo backup's title and history).
std::string WithoutHeader(const std::string &bytes) {
  size_t at = bytes.find("[Option]");
  return at == std::string::npos ? "" : bytes.substr(at);
}

TEST_F(CrashTest, UndoAfterAKilledRestoreOrUndo) {
  const std::string file = Path("other.kbk"), scratch = Path("data.kbk");
  WriteFileBytes(file, CrLf({"[KBKFileHeader]", "BtnInfoVer=30", "OpDataVer=20", "[Option]", "ActStyle=7",
                             "1024,768=5", "[BtnInfo]", "00GroupTitle=other " + kZo, "00_000Title=other " + kSo}));
  for (bool undoKilled : {false, true}) {
    SCOPED_TRACE(undoKilled ? "an undo killed" : "a restore killed");
    fs::remove_all(launcher_);
    fs::create_directories(launcher_);
    ASSERT_EQ(KStubReset(launcher_.c_str(), KSTUB_SEED_EMPTY), 0);
    FillLauncher();
    const std::string before = LauncherData(scratch);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(RunJob(Job::kRestore, file), 0);
    const std::string restored = LauncherData(scratch);
    ASSERT_TRUE(restored != before);
    if (undoKilled) {
      Child child(Job::kUndoKilled, file, launcher_);
      ASSERT_TRUE(child.ready()) << child.why();
      child.Go();
      int code = 0;
      child.Wait(600, &code);
      ASSERT_EQ(code, kKilledCode);
    } else {
      // Back to the data from before, then the restore again, killed.
      ASSERT_EQ(RunJob(Job::kUndo, file), 0);
      ASSERT_TRUE(LauncherData(scratch) == before);
      Child child(Job::kRestoreKilled, file, launcher_);
      ASSERT_TRUE(child.ready()) << child.why();
      child.Go();
      int code = 0;
      child.Wait(600, &code);
      ASSERT_EQ(code, kKilledCode);
    }
    KStubReset(launcher_.c_str(), KSTUB_SEED_EMPTY);  // what the killed child saved
    const std::string mix = LauncherData(scratch);
    ASSERT_TRUE(mix != before) << "the kill came before the settings were loaded";
    ASSERT_TRUE(mix != restored) << "the kill came after the buttons were loaded";

    // Undo until it succeeds: the first one does.
    EXPECT_EQ(RunJob(Job::kUndo, file), 0);
    EXPECT_TRUE(LauncherData(scratch) == before) << "the undo did not go back to the data from before the restore";
    // Ten more: never the mix; each undo backup folder state still holds
    // the data from before.
    char folder[OS_MAX_PATH];
    ASSERT_EQ(UndoFolderPath(folder, sizeof folder), UNDO_OK);
    for (int k = 0; k < 10 && !HasFailure(); ++k) {
      SCOPED_TRACE("undo " + std::to_string(k + 2));
      EXPECT_EQ(RunJob(Job::kUndo, file), 0);
      std::string now = LauncherData(scratch);
      EXPECT_TRUE(now == before || now == restored) << "an undo loaded what a killed job left";
      bool held = false;
      for (const auto &f : ReadFolder(folder)) held = held || WithoutHeader(f.second) == WithoutHeader(before);
      EXPECT_TRUE(held) << "no undo backup holds the data from before the restore";
    }
    // An even number of undos more: where the first one left it.
    EXPECT_TRUE(LauncherData(scratch) == before) << "ten undos more did not end where the first one did";
  }
}

TEST_F(CrashTest, TwoProcessesConvertOneKeyedFile) { TwoConversions(Job::kKeyedCheck, "keyed.kbk", BigKeyedFile()); }

TEST_F(CrashTest, TwoProcessesConvertOneBinaryFile) {
  LegacyBinaryBuilder b;
  b.title = "big " + kSo;
  for (int g = 0; g < kGroups; ++g) b.groupTitles[g] = "group " + std::to_string(g) + kZo;
  for (int i = 0; i < 1000; ++i) {
    LegacyButtonRecord r;
    r.group = i % kGroups;
    r.item = i / kGroups;
    r.title = "button " + std::to_string(i) + kSo;
    r.icon = "C:\\" + kZo + ".ico::" + std::to_string(i);
    r.file1 = "C:\\Program Files\\" + kSo + "\\tool" + std::to_string(i) + ".exe";
    r.param1 = "-open " + kPo;
    b.buttons.push_back(r);
  }
  for (int n = 0; n < 100; ++n) b.hotKeys.push_back(LegacyCode((unsigned)n, (unsigned)(n % kGroups), 65u + (unsigned)n));
  TwoConversions(Job::kBinaryCheck, "binary.kbk", b.Build());
}

}  // namespace

// The child under Windows: --crash-child JOB TARGET LAUNCHER TITLE.
int main(int argc, char **argv) {
  if (argc == 6 && strcmp(argv[1], "--crash-child") == 0) {
    if (KStubReset(argv[4], KSTUB_SEED_EMPTY) != 0) return 3;
    int job = 0;
    while (job < (int)(sizeof kJobNames / sizeof *kJobNames) - 1 && strcmp(argv[2], kJobNames[job]) != 0) ++job;
    fputc('r', stdout);  // ready: the job starts on "go"
    fflush(stdout);
    if (fgetc(stdin) != 'g') return 2;
    return RunJob((Job)job, argv[3], argv[5]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
