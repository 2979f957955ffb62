// The benchmark: times the engine's operations on generated launchers and
// legacy files, next to what a user would do instead (a plain copy of the
// file's bytes, Python's configparser, the Windows profile API under Wine),
// and prints one table of medians and ratios.
//
// Every timed operation runs alone in a child process (this program started
// again with "child ..."), so that its memory can be read on its own: the
// child resets its high-water mark just before the operation and reports how
// far the mark rose, and in a run of its own counts the heap that our code
// takes. Times are taken inside the child around the one call; the time
// spent inside the stand-in KStdLib's calls is timed per call and reported
// apart (standin_timer.cpp). The child checks afterwards that the operation
// did its work, so that a failing operation cannot pass for a fast one.
//
// The same program built for Windows (x64 and x86) is such a child too: the
// driver runs it under Wine for the same operations and a floor made of the
// Win32 calls, in the same run, and prints its ratios beside the native ones
// (time only: the memory columns are the native build's).
//
//   kbk_bench run --root SRC --work DIR [--reps N] [--sizes N,N] [--helper EXE]
//                 [--windows NAME=EXE]... [--no-wine]
#include "bench/bench_data.h"
#include "bench/standin_timer.h"

#include "KStdStub.h"
#include "engine/engine.h"
#include "launcher/KStdLib.h"
#include "legacy/legacy.h"
#include "regfile/regfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using kbkbench::LauncherField;

// ---------------------------------------------------------------- helpers

#ifdef _WIN32
double NowSeconds() {
  static LARGE_INTEGER freq;
  if (freq.QuadPart == 0) QueryPerformanceFrequency(&freq);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)freq.QuadPart;
}

// Resident memory is measured by the native build only.
long StatusKb(const char *) { return -1; }
bool ResetPeak() { return false; }

void SetEnv(const char *name, const std::string &value) {
  static std::vector<std::string> kept;  // _putenv keeps the pointer
  kept.push_back(std::string(name) + "=" + value);
  _putenv(kept.back().c_str());
}
#else
double NowSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// A field of /proc/self/status in kB, -1 when it cannot be read.
long StatusKb(const char *name) {
  FILE *f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  size_t n = strlen(name);
  while (fgets(line, sizeof line, f) != nullptr) {
    if (strncmp(line, name, n) == 0 && line[n] == ':') {
      kb = strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  fclose(f);
  return kb;
}

// Resets the high-water mark to the present resident size (Linux 4.0 on).
bool ResetPeak() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, "5", 1) == 1;
  close(fd);
  return ok;
}

void SetEnv(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }
#endif

// Copies through a small buffer, so that the child's heap holds nothing of
// the file when its operation starts.
bool CopyFile(const std::string &from, const std::string &to) {
  FILE *in = fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  FILE *out = fopen(to.c_str(), "wb");
  if (out == nullptr) {
    fclose(in);
    return false;
  }
  char buf[16384];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
  if (ferror(in)) ok = false;
  fclose(in);
  if (fclose(out) != 0) ok = false;
  return ok;
}

// The floor of any save: the file's bytes read, written to a temporary file
// beside it, pushed to disk and renamed over the file, with the rename made
// durable (what the store promises for every save). The bytes go through one
// 64 KB buffer, the cheapest way to move them; a buffer of the whole file
// costs a fresh page per 4 KB on top.
//
// A conversion's floor reads its legacy file whole first (ReadThrough): a
// conversion cannot do with less than reading all of its input and saving
// all of its output, and the binary file is six times the size of what it
// converts into.
enum { kFloorBuffer = 64 * 1024 };

#ifdef _WIN32
int ReadThrough(const std::string &path) {
  static char buf[kFloorBuffer];
  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return -1;
  bool ok = true;
  for (DWORD got = 1; ok && got > 0;) ok = ReadFile(in, buf, sizeof buf, &got, nullptr) != 0;
  CloseHandle(in);
  return ok ? 0 : -1;
}

// CreateFile, ReadFile, WriteFile, FlushFileBuffers, MoveFileEx with
// write-through: what the Windows build's saves call.
int FloorCopy(const std::string &path) {
  static char buf[kFloorBuffer];
  HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return -1;
  std::string temp = path + ".floor";
  HANDLE out = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return -1;
  }
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buf, sizeof buf, &got, nullptr)) ok = false;
    if (!ok || got == 0) break;
    if (!WriteFile(out, buf, got, &put, nullptr) || put != got) ok = false;
  }
  CloseHandle(in);
  if (!FlushFileBuffers(out)) ok = false;
  if (!CloseHandle(out)) ok = false;
  if (!ok || !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return -1;
  return 0;
}
#else
int ReadThrough(const std::string &path) {
  static char buf[kFloorBuffer];
  int in = open(path.c_str(), O_RDONLY);
  if (in < 0) return -1;
  ssize_t got = 0;
  while ((got = read(in, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR)) {
  }
  close(in);
  return got == 0 ? 0 : -1;
}

int FloorCopy(const std::string &path) {
  static char buf[kFloorBuffer];
  int in = open(path.c_str(), O_RDONLY);
  if (in < 0) return -1;
  std::string temp = path + ".floor";
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    close(in);
    return -1;
  }
  bool ok = true;
  for (;;) {
    ssize_t got = read(in, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    for (ssize_t put = 0; ok && put < got;) {
      ssize_t w = write(out, buf + put, (size_t)(got - put));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else put += w;
    }
    if (!ok) break;
  }
  close(in);
  if (fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) return -1;
  std::string folder = path.substr(0, path.rfind('/') + 1);
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}
#endif

// An integer of a file's header section, -1 when it is not there.
int HeaderInt(const std::string &path, const char *key) {
  RegFile f = {};
  RegFileOpen(&f, path.c_str(), "KBKFileHeader");
  int v = RegFileGetInt(&f, key, -1);
  RegFileClose(&f);
  return v;
}

// ---------------------------------------------------------- child side

// The seam's file operations seen by its fault hook during the measured
// call (opens, reads, writes, flushes, closes, replaces, deletes).
long g_fileOps;
int CountFileOp(OsFileOp, const char *) {
  g_fileOps++;
  return 0;
}

// The seam's operations of the kinds that cost most under Wine, seen by its
// trace hook during the measured call: opens (and those of the job's own
// file), closes, replaces and folder listings.
struct SeamCounts {
  long opens = 0, closes = 0, replaces = 0, listings = 0, ownOpens = 0;
};
SeamCounts g_seam;
std::string g_ownFile;  // the file the job reads (or, for a backup, writes)
void CountSeamOp(const OsTraceEvent *e) {
  switch (e->op) {
    case OS_OP_OPEN:
      g_seam.opens++;
      if (e->path != nullptr && g_ownFile == e->path) g_seam.ownOpens++;
      break;
    case OS_OP_CLOSE: g_seam.closes++; break;
    case OS_OP_REPLACE: g_seam.replaces++; break;
    case OS_OP_LIST_FOLDER: g_seam.listings++; break;
    default: break;
  }
}

// The median time of one call, in microseconds: `batches` batches of `n`.
template <typename Call>
double PerCall(int n, Call call) {
  std::vector<double> each;
  for (int b = 0; b < 5; b++) {
    double t0 = NowSeconds();
    for (int i = 0; i < n; i++) call(i);
    each.push_back((NowSeconds() - t0) * 1e6 / n);
  }
  std::sort(each.begin(), each.end());
  return each[2];
}

volatile size_t g_sink;  // keeps the measured calls from being optimised away

void NameFile(char *out, size_t cap, const std::string &dir, int i) {
#ifdef _WIN32
  snprintf(out, cap, "%s\\f%d.kbk", dir.c_str(), i);
#else
  snprintf(out, cap, "%s/f%d.kbk", dir.c_str(), i);
#endif
}

// What single calls cost here, in microseconds: the seam's file calls that
// every save makes several of (a save lists its folder for stale temporary
// files, opens the old file and the new one and replaces the one by the
// other), and the C library's string and heap calls that each line costs.
// Prints "name microseconds" lines.
int CallCosts(const std::string &dir) {
  char path[512], other[512];
  for (int i = 0; i < 10; i++) {
    NameFile(path, sizeof path, dir, i);
    FILE *f = fopen(path, "wb");
    if (f == nullptr) return 3;
    fputs("[KBKFileHeader]\r\n", f);
    fclose(f);
  }
  NameFile(path, sizeof path, dir, 0);
  NameFile(other, sizeof other, dir, 1);
  printf("exists %.6f\n", PerCall(200, [&](int) { g_sink += (size_t)OsFileExists(path); }));
  printf("open %.6f\n", PerCall(100, [&](int) {
    OsFile *f = OsFileOpen(path, OS_OPEN_READ);
    if (f != nullptr) OsFileClose(f);
  }));
  printf("list %.6f\n", PerCall(20, [&](int) {
    OsListFolder(dir.c_str(), [](const char *, void *) { g_sink++; }, nullptr);
  }));
  // A save's replace as the product makes it: a held temporary file beside
  // the target, written, pushed to disk and put over it with its folder.
  printf("replace %.6f\n", PerCall(50, [&](int i) {
    OsAtomicFile *f = OsAtomicBegin(i % 2 ? path : other, OS_DURABLE);
    if (f == nullptr) return;
    OsAtomicWrite(f, "[KBKFileHeader]\r\n", 17);
    g_sink += (size_t)OsAtomicCommit(f);
  }));
  // Lines of 27 bytes as the store's files have them.
  std::vector<char> text(1 << 16);
  for (size_t i = 0; i < text.size(); i++) text[i] = i % 27 == 26 ? '\n' : (char)('a' + i % 26);
  size_t lines = text.size() / 27;
  printf("memchr %.6f\n", PerCall(20, [&](int) {
    const char *p = text.data(), *end = p + text.size();
    while (const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p))) p = lf + 1;
    g_sink += (size_t)(p - text.data());
  }) / (double)lines);
  std::vector<std::string> words;
  for (int i = 0; i < 1000; i++) words.push_back(std::string((size_t)(20 + i % 10), (char)('a' + i % 26)));
  printf("strlen %.6f\n", PerCall(20, [&](int) {
    for (const std::string &w : words) g_sink += strlen(w.c_str());
  }) / (double)words.size());
  char copy[64];
  printf("memcpy %.6f\n", PerCall(20, [&](int) {
    for (const std::string &w : words) {
      memcpy(copy, w.c_str(), w.size());
      g_sink += (size_t)copy[w.size() / 2];
    }
  }) / (double)words.size());
  std::vector<void *> blocks(1000);
  printf("malloc %.6f\n", PerCall(20, [&](int) {
    for (size_t i = 0; i < blocks.size(); i++) blocks[i] = malloc(32 + i % 64);
    for (void *b : blocks) free(b);
  }) / (double)blocks.size());
  return 0;
}

// One operation in this process. Prints "seconds net-seconds rise-kB own-kB
// file-ops opens closes replaces listings own-opens": the whole call, the
// call less the time inside the stand-in, how far the peak resident size
// rose above the size just before the call, (in the counting run) the peak
// of the heap taken outside the stand-in's calls, and the seam's file
// operations (counted in every run: a hook call each, nothing next to the
// operation itself).
int ChildMain(int argc, char **argv) {
  if (argc < 4) return 2;
  std::string op = argv[2];
  if (op == "calls") return CallCosts(argv[3]);
  SetEnv("KBK_LAUNCHER_DATA", argv[3]);
  bool heap = getenv("KBK_BENCH_HEAP") != nullptr;
  kbkbench::SetHeapCounting(heap);
  std::vector<std::string> a(argv + 4, argv + argc);
  auto need = [&](size_t n) { return a.size() >= n; };

  // Preparation that is not part of the timed call.
  std::vector<LauncherField> fields;
  if (op == "gen-launcher" && need(1)) fields = kbkbench::MakeLauncherFields(atoi(a[0].c_str()));
  if (op == "keyed" && need(2) && !CopyFile(a[0], a[1])) return 3;
  if (op == "backup" && need(1)) remove(a[0].c_str());

  char title[64];
  double overhead = kbkbench::TimerOverheadSeconds();
  long rss0 = StatusKb("VmRSS");
  bool reset = ResetPeak();
  kbkbench::StandInReset();
  g_ownFile = op == "keyed" && need(2) ? a[1] : need(1) ? a[0] : "";
  OsSetFaultHook(CountFileOp);
  OsSetTraceHook(CountSeamOp);
  double t0 = NowSeconds();
  int rc = 0;
  if (op == "gen-launcher") rc = kbkbench::StoreLauncher(fields);
  else if (op == "backup" && need(1)) rc = CreateBackupFile(a[0].c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "bench", nullptr);
  else if (op == "restore" && need(1)) rc = RestoreBackupFile(a[0].c_str(), nullptr) == RESTORE_DONE ? 0 : 1;
  else if (op == "floor" && need(1)) rc = (a.size() < 2 || ReadThrough(a[1]) == 0) && FloorCopy(a[0]) == 0 ? 0 : 1;
  else if (op == "probe" && need(1)) rc = ProbeBackupFile(a[0].c_str()) == PROBE_CURRENT ? 0 : 1;
  else if (op == "title" && need(1)) rc = ReadBackupTitle(a[0].c_str(), title) == 0 && title[0] != '\0' ? 0 : 1;
  else if (op == "keyed" && need(2)) rc = ConvertKeyedBackup(a[1].c_str()) == 1 ? 0 : 1;
  else if (op == "binary" && need(2)) rc = ConvertBinaryBackup(a[0].c_str(), a[1].c_str());
  else return 2;
  double t1 = NowSeconds();
  double inside = kbkbench::StandInSeconds();
  long calls = kbkbench::StandInCalls();
  long hwm = StatusKb("VmHWM");
  long own = heap ? kbkbench::OwnHeapPeakKb() : -1;
  OsSetFaultHook(nullptr);
  OsSetTraceHook(nullptr);
  SeamCounts seam = g_seam;
  // Not timed: the work is there.
  if (rc == 0 && (op == "backup" || op == "binary") && ProbeBackupFile(a.back().c_str()) != PROBE_CURRENT) rc = 4;
  if (rc == 0 && op == "keyed" && HeaderInt(a[1], "BtnInfoVer") <= 0) rc = 4;
  if (rc == 0 && op == "gen-launcher" && KStubStoredEntryCount() <= 0) rc = 5;
  if (rc == 0 && op == "restore") {
    // Both parts were loaded, not skipped for their versions.
    int btn = 0, opt = 0;
    DllVersion(&btn, &opt, nullptr);
    if (HeaderInt(a[0], "BtnInfoVer") / 10 != (btn & 0xFFFF) / 10 ||
        HeaderInt(a[0], "OpDataVer") / 10 != (opt & 0xFFFF) / 10 || KStubStoredEntryCount() <= 0)
      rc = 5;
  }
  if (rc != 0) {
    fprintf(stderr, "child %s: the operation failed (%d)\n", op.c_str(), rc);
    return 1;
  }
  double net = (t1 - t0) - inside - (double)calls * overhead;
  printf("%.9f %.9f %ld %ld %ld %ld %ld %ld %ld %ld\n", t1 - t0, net > 0 ? net : 0, reset ? hwm - rss0 : -1, own,
         g_fileOps, seam.opens, seam.closes, seam.replaces, seam.listings, seam.ownOpens);
  return 0;
}

#ifndef _WIN32
// --------------------------------------------------------- parent side

struct Sample {
  double seconds;
  double net;     // less the stand-in's part
  long riseKb;    // peak rise during the call
  long ownKb;     // peak of our heap during the call
  long fileOps;   // the seam's file operations
  long seam[5];   // opens, closes, replaces, listings, opens of the job's file
};

std::string g_self;

long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string WinPath(const std::string &unixPath) {
  std::string w = "Z:" + unixPath;
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

// Where the children of one build run: this program natively, or a Windows
// build under Wine, which is handed its paths as Windows paths.
struct Platform {
  std::string name;                  // "native", "Windows x64", ...
  std::vector<std::string> command;  // what runs "child ..."
  bool windows = false;
  std::string work;                  // its own folder of data

  std::string Path(const std::string &p) const { return windows && !p.empty() && p[0] == '/' ? WinPath(p) : p; }
};

// Runs "child op data args..." and gives its standard output; false when it
// could not run or failed.
bool ChildOutput(const Platform &pf, const std::string &op, const std::string &data,
                 const std::vector<std::string> &args, bool heap, std::string *out) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (heap) setenv("KBK_BENCH_HEAP", "1", 1);
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<std::string> all = pf.command;
    all.push_back("child");
    all.push_back(op);
    all.push_back(pf.Path(data));
    for (const std::string &x : args) all.push_back(pf.Path(x));
    std::vector<char *> argv;
    for (std::string &x : all) argv.push_back(&x[0]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  out->clear();
  char buf[256];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
  close(pipefd[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "bench: %s child %s failed\n", pf.name.c_str(), op.c_str());
    return false;
  }
  return true;
}

// Runs "child op data args..." and reads its report; false on any failure.
bool RunChild(const Platform &pf, const std::string &op, const std::string &data,
              const std::vector<std::string> &args, bool heap, Sample *s) {
  std::string out;
  return ChildOutput(pf, op, data, args, heap, &out) &&
         sscanf(out.c_str(), "%lf %lf %ld %ld %ld %ld %ld %ld %ld %ld", &s->seconds, &s->net, &s->riseKb, &s->ownKb,
                &s->fileOps, &s->seam[0], &s->seam[1], &s->seam[2], &s->seam[3], &s->seam[4]) == 10;
}

struct Result {
  std::vector<double> seconds, net;
  long riseKb = -1;
  long ownKb = -1;
  long fileOps = -1;
  long seam[5] = {-1, -1, -1, -1, -1};  // the most any run made
  bool ok = false;
  double median() const { return ok ? Median(seconds) : -1; }
  double netMedian() const { return ok ? Median(net) : -1; }
};

struct Job {
  std::string op, data;
  std::vector<std::string> args;
};

// `reps` rounds of timed runs, each round running every job once, so that a
// spell of load on a shared machine falls on all of them alike; then, on the
// native build, one run of each job that counts our heap. A job that fails
// once is not ok.
std::vector<Result> RepeatRounds(const Platform &pf, int reps, const std::vector<Job> &jobs) {
  std::vector<Result> results(jobs.size());
  std::vector<bool> failed(jobs.size(), false);
  for (int k = 0; k < reps; k++) {
    for (size_t j = 0; j < jobs.size(); j++) {
      Sample s;
      if (failed[j] || !RunChild(pf, jobs[j].op, jobs[j].data, jobs[j].args, false, &s)) {
        failed[j] = true;
        continue;
      }
      Result &r = results[j];
      r.seconds.push_back(s.seconds);
      r.net.push_back(s.net);
      r.riseKb = std::max(r.riseKb, s.riseKb);
      r.fileOps = std::max(r.fileOps, s.fileOps);
      for (int k = 0; k < 5; k++) r.seam[k] = std::max(r.seam[k], s.seam[k]);
    }
  }
  for (size_t j = 0; j < jobs.size(); j++) {
    if (failed[j]) continue;
    Sample s;
    if (!pf.windows && !RunChild(pf, jobs[j].op, jobs[j].data, jobs[j].args, true, &s)) continue;
    if (!pf.windows) results[j].ownKb = s.ownKb;
    results[j].ok = true;
  }
  return results;
}

// The floor is cheap and the most at the mercy of other processes' disk
// writes (its push to disk): it runs three times in every round, between
// the operations, and its row takes the samples of all three.
Result MergedRuns(const std::vector<Result> &results, const std::vector<size_t> &which) {
  Result all = results[which[0]];
  for (size_t k = 1; k < which.size(); k++) {
    const Result &r = results[which[k]];
    all.seconds.insert(all.seconds.end(), r.seconds.begin(), r.seconds.end());
    all.net.insert(all.net.end(), r.net.begin(), r.net.end());
    all.ok = all.ok && r.ok;
  }
  return all;
}

Result Repeat(const Platform &pf, int reps, const std::string &op, const std::string &data,
              const std::vector<std::string> &args) {
  return RepeatRounds(pf, reps, {Job{op, data, args}})[0];
}

// Runs a command line and returns its standard output ("" on failure).
std::string Capture(const std::string &cmd) {
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// "write 0.123\nread 0.456\n..." into medians per word; a word reported as
// "<word>-timeout" gives -2 (did not finish within the limit).
std::map<std::string, double> ParseTimings(const std::string &text) {
  std::map<std::string, std::vector<double>> all;
  std::map<std::string, double> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    char word[64];
    double v;
    if (sscanf(line.c_str(), "%63s %lf", word, &v) != 2) continue;
    std::string w = word;
    if (w.size() > 8 && w.compare(w.size() - 8, 8, "-timeout") == 0) {
      out[w.substr(0, w.size() - 8)] = -2;
      continue;
    }
    all[w].push_back(v);
  }
  for (auto &kv : all)
    if (out.find(kv.first) == out.end()) out[kv.first] = Median(kv.second);
  return out;
}

std::string Quote(const std::string &s) { return "'" + s + "'"; }

// ------------------------------------------------------------ the table

struct Row {
  std::string op;
  std::string size;
  int reps = 0;
  double ours = -1;      // median seconds of the whole call
  double net = -1;       // median seconds less the stand-in's part
  double floor = -1;     // the floor for the file written or read
  double configparser = -1;
  double profile = -1;   // -2: over the limit
  long riseKb = -1;      // peak resident rise during the call, everything
  long ownKb = -1;       // peak of our heap during the call
  long fileOps = -1;     // the seam's file operations during the call
  long seam[5] = {-1, -1, -1, -1, -1};  // opens, closes, replaces, listings, opens of its file
  long fileBytes = -1;   // the largest file involved
  double growth = -1;    // net time against the same operation a tenth the size
};

Row MakeRow(const std::string &op, const std::string &size, const Result &r, long fileBytes) {
  Row row;
  row.op = op;
  row.size = size;
  row.reps = (int)r.seconds.size();
  row.ours = r.median();
  row.net = r.netMedian();
  row.riseKb = r.riseKb;
  row.ownKb = r.ownKb;
  row.fileOps = r.fileOps;
  for (int k = 0; k < 5; k++) row.seam[k] = r.seam[k];
  row.fileBytes = fileBytes;
  return row;
}

std::string Ms(double s) {
  char b[32];
  if (s == -2) return "> 60 s";
  if (s < 0) return "-";
  if (s < 0.01) snprintf(b, sizeof b, "%.3f", s * 1000);
  else if (s < 1) snprintf(b, sizeof b, "%.1f", s * 1000);
  else snprintf(b, sizeof b, "%.0f", s * 1000);
  return b;
}

std::string Ratio(double a, double b) {
  char buf[32];
  if (a == -2) return "> " + Ratio(60, b);
  if (a < 0 || b <= 0) return "-";
  double r = a / b;
  if (r >= 100) snprintf(buf, sizeof buf, "%.0fx", r);
  else snprintf(buf, sizeof buf, "%.1fx", r);
  return buf;
}

std::string Mb(long kb) {
  char b[32];
  if (kb < 0) return "-";
  snprintf(b, sizeof b, "%.1f", kb / 1024.0);
  return b;
}

std::string Growth(double g) {
  char b[16];
  if (g <= 0) return "-";
  snprintf(b, sizeof b, "%.1fx", g);
  return b;
}

const Row *Find(const std::vector<Row> &rows, const std::string &op, const std::string &size) {
  for (const Row &r : rows)
    if (r.op == op && r.size == size) return &r;
  return nullptr;
}

bool IsOurs(const Row &r) { return r.op != "floor"; }

// "opens/closes/replaces/listings:opens of its own file", "-" when not counted.
std::string SeamText(const Row &r) {
  if (!IsOurs(r) || r.seam[0] < 0) return "-";
  char b[64];
  snprintf(b, sizeof b, "%ld/%ld/%ld/%ld:%ld", r.seam[0], r.seam[1], r.seam[2], r.seam[3], r.seam[4]);
  return b;
}

void PrintTable(const std::vector<Row> &rows) {
  printf("\n%-20s %6s %6s %4s %9s %9s %9s %9s %8s %9s %7s %10s %8s %7s %6s %6s %6s %5s %s\n", "operation", "size",
         "fileMB", "reps", "ours ms", "stand-in", "net ms", "floor ms", "net/flr", "cfgparser", "cp/net",
         "profileAPI", "api/net", "rssMB", "ownMB", "own/fl", "growth", "ops", "o/c/r/l:own");
  for (const Row &r : rows) {
    char file[16], pf[16];
    snprintf(file, sizeof file, "%.2f", r.fileBytes / 1e6);
    if (r.ownKb >= 0 && r.fileBytes > 0) snprintf(pf, sizeof pf, "%.1fx", r.ownKb * 1024.0 / r.fileBytes);
    else snprintf(pf, sizeof pf, "-");
    double standin = r.ours >= 0 && r.net >= 0 ? r.ours - r.net : -1;
    char ops[16];
    if (r.fileOps >= 0 && IsOurs(r)) snprintf(ops, sizeof ops, "%ld", r.fileOps);
    else snprintf(ops, sizeof ops, "-");
    printf("%-20s %6s %6s %4d %9s %9s %9s %9s %8s %9s %7s %10s %8s %7s %6s %6s %6s %5s %s\n", r.op.c_str(),
           r.size.c_str(), file, r.reps, Ms(r.ours).c_str(), Ms(standin).c_str(), Ms(r.net).c_str(),
           Ms(r.floor).c_str(), Ratio(r.net, r.floor).c_str(), Ms(r.configparser).c_str(),
           Ratio(r.configparser, r.net).c_str(), Ms(r.profile).c_str(), Ratio(r.profile, r.net).c_str(),
           Mb(r.riseKb).c_str(), Mb(r.ownKb).c_str(), pf, Growth(r.growth).c_str(), ops, SeamText(r).c_str());
  }
}

// A Windows build's rows beside the native ones: the same columns of time,
// the native ratio, and the Windows floor against the native one.
void PrintWindowsTable(const std::string &name, const std::vector<Row> &rows, const std::vector<Row> &native) {
  printf("\n%s under Wine (floor: CreateFile, ReadFile, WriteFile, FlushFileBuffers, MoveFileEx):\n", name.c_str());
  printf("%-20s %6s %4s %9s %9s %9s %9s %8s %8s %7s %9s %8s %s\n", "operation", "size", "reps", "ours ms", "stand-in",
         "net ms", "floor ms", "net/flr", "native", "growth", "net/nat", "flr/nat", "o/c/r/l:own");
  for (const Row &r : rows) {
    const Row *n = Find(native, r.op, r.size);
    double standin = r.ours >= 0 && r.net >= 0 ? r.ours - r.net : -1;
    bool ours = IsOurs(r);
    printf("%-20s %6s %4d %9s %9s %9s %9s %8s %8s %7s %9s %8s %s\n", r.op.c_str(), r.size.c_str(), r.reps,
           Ms(r.ours).c_str(), Ms(standin).c_str(), Ms(r.net).c_str(), Ms(r.floor).c_str(),
           ours ? Ratio(r.net, r.floor).c_str() : "-", n != nullptr && ours ? Ratio(n->net, n->floor).c_str() : "-",
           Growth(r.growth).c_str(), n != nullptr ? Ratio(r.net, n->net).c_str() : "-",
           n != nullptr ? Ratio(r.floor, n->floor).c_str() : "-", SeamText(r).c_str());
  }
}

void Verdict(bool met, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Verdict(bool met, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  printf("  [%s] ", met ? "met   " : "MISSED");
  vprintf(fmt, ap);
  printf("\n");
  va_end(ap);
}

// The row of each of our operations at the largest size that was run.
std::vector<const Row *> Largest(const std::vector<Row> &rows) {
  std::vector<const Row *> out;
  for (const Row &r : rows) {
    if (!IsOurs(r)) continue;
    bool replaced = false;
    for (const Row *&o : out) {
      if (o->op == r.op) {
        o = &r;  // rows come smallest first
        replaced = true;
      }
    }
    if (!replaced) out.push_back(&r);
  }
  return out;
}

void PrintTargets(const std::string &name, const std::vector<Row> &rows, bool native) {
  printf("\nTargets, %s (ratios from this run: net times%s):\n", name.c_str(), native ? ", our own heap" : "");
  // Every job within 3x of its floor; the probe and the title read less
  // than the floor writes (1x).
  for (const Row *r : Largest(rows)) {
    double most = r->op == "ProbeBackupFile" || r->op == "ReadBackupTitle" ? 1 : 3;
    Verdict(r->floor > 0 && r->net >= 0 && r->net <= most * r->floor, "%s %s: net/floor %s (<= %.0fx)", r->op.c_str(),
            r->size.c_str(), Ratio(r->net, r->floor).c_str(), most);
  }
  // The seam's operations of one job: a backup as the floor's save (its
  // temporary file opened, one replace) plus one listing for stale
  // temporary files; a restore reading its file a bounded number of times.
  for (const Row *r : Largest(rows)) {
    if (r->op == "CreateBackupFile")
      Verdict(r->seam[0] >= 0 && r->seam[0] <= 3 && r->seam[2] <= 1 && r->seam[3] <= 1,
              "%s %s: %ld opens, %ld replaces, %ld folder listings (<= 3, 1, 1)", r->op.c_str(), r->size.c_str(),
              r->seam[0], r->seam[2], r->seam[3]);
    if (r->op == "RestoreBackupFile")
      Verdict(r->seam[4] >= 0 && r->seam[4] <= 4, "%s %s: opens its file %ld times (<= 4)", r->op.c_str(),
              r->size.c_str(), r->seam[4]);
  }
  if (native) {
    for (const Row *r : Largest(rows)) {
      if (r->op != "CreateBackupFile" && r->op != "RestoreBackupFile") continue;
      double want = r->op == "CreateBackupFile" ? 10 : 5;
      Verdict(r->configparser > 0 && r->net >= 0 && r->configparser >= want * r->net,
              "%s %s: configparser/net %s (>= %.0fx)", r->op.c_str(), r->size.c_str(),
              Ratio(r->configparser, r->net).c_str(), want);
    }
    for (const char *op : {"CreateBackupFile", "RestoreBackupFile"}) {
      const Row *r = Find(rows, op, "1000");
      if (r == nullptr || r->profile == -1) continue;
      double api = r->profile == -2 ? 60 : r->profile;
      Verdict(api >= 1000 * r->net, "%s 1000: profile API/net %s (>= 1000x)", op, Ratio(r->profile, r->net).c_str());
    }
  }
  for (const Row &r : rows)
    if (r.growth > 0 && IsOurs(r))
      Verdict(r.growth <= 11, "%s %s: growth against a tenth of the size %.1fx (<= 11x)", r.op.c_str(),
              r.size.c_str(), r.growth);
  if (!native) return;
  // Memory: our heap's peak at the largest size against 3 x the largest file.
  for (const Row *r : Largest(rows)) {
    if (r->ownKb < 0 || r->fileBytes <= 0) continue;
    double share = r->ownKb * 1024.0 / r->fileBytes;
    Verdict(share <= 3, "%s %s: heap peak %.1f MB, %.1fx its largest file of %.2f MB (<= 3x)", r->op.c_str(),
            r->size.c_str(), r->ownKb / 1024.0, share, r->fileBytes / 1e6);
  }
}

struct Options {
  std::string root, work, helper;
  int reps = 5;
  bool wine = true;
  std::vector<int> sizes = {100, 1000, 10000};
  std::vector<std::pair<std::string, std::string>> windows;  // name, program
};

double Lookup(const std::map<std::string, double> &m, const char *k) {
  auto it = m.find(k);
  return it == m.end() ? -1.0 : it->second;
}

// Every operation at every size on one build. The native build also runs
// configparser and the profile API, and records the stand-in's store times.
bool RunPlatform(const Options &o, const Platform &pf, std::vector<Row> *rows,
                 std::vector<std::pair<std::string, double>> *standinStore) {
  bool native = !pf.windows;
  mkdir(pf.work.c_str(), 0755);
  std::string python = "python3 " + Quote(o.root + "/bench/configparser_bench.py");
  std::string wineRun = "bash " + Quote(o.root + "/tools/wine-run.sh");
  bool api = native && o.wine && !o.helper.empty() && access(o.helper.c_str(), R_OK) == 0;
  const char *tag = pf.name.c_str();

  for (int n : o.sizes) {
    std::string size = std::to_string(n);
    std::string data = pf.work + "/launcher-" + size;
    mkdir(data.c_str(), 0755);
    std::string file = pf.work + "/backup-" + size + ".kbk";
    fprintf(stderr, "bench: %s, %d buttons\n", tag, n);
    Result gen = Repeat(pf, 1, "gen-launcher", data, {size});
    if (!gen.ok) return false;
    // A first backup, not timed, makes the file that the others read.
    Sample first;
    if (!RunChild(pf, "backup", data, {file}, false, &first)) return false;
    std::string floorFile = pf.work + "/floor-" + size + ".kbk";
    if (!CopyFile(file, floorFile)) return false;
    Job floorJob{"floor", data, {floorFile}};
    std::vector<Result> res = RepeatRounds(pf, o.reps, {floorJob, {"backup", data, {file}}, {"restore", data, {file}},
                                                        floorJob, {"probe", data, {file}}, {"title", data, {file}},
                                                        floorJob});
    const Result &backup = res[1], &restore = res[2], &probe = res[4], &title = res[5];
    Result floor = MergedRuns(res, {0, 3, 6});
    long bytes = FileSize(file);

    std::map<std::string, double> cp, prof;
    if (native) {
      fprintf(stderr, "bench: %d buttons, configparser\n", n);
      cp = ParseTimings(Capture(python + " " + Quote(file) + " " + std::to_string(o.reps) + " " + Quote(pf.work)));
    }
    if (api) {
      fprintf(stderr, "bench: %d buttons, profile API under Wine\n", n);
      std::string out = pf.work + "/profile-" + size + ".ini";
      std::string cmd = "timeout 300 " + wineRun + " " + Quote(o.helper) + " " + Quote(WinPath(file)) + " " +
                        Quote(WinPath(out)) + " 3 60";
      prof = ParseTimings(Capture(cmd));
    }

    Row b = MakeRow("CreateBackupFile", size, backup, bytes);
    b.configparser = native ? Lookup(cp, "write") : -1;
    b.profile = api ? Lookup(prof, "write") : -1;
    Row r = MakeRow("RestoreBackupFile", size, restore, bytes);
    r.configparser = native ? Lookup(cp, "read") : -1;
    r.profile = api ? Lookup(prof, "read") : -1;
    Row p = MakeRow("ProbeBackupFile", size, probe, bytes);
    Row t = MakeRow("ReadBackupTitle", size, title, bytes);
    for (Row *x : {&b, &r, &p, &t}) x->floor = floor.median();
    Row f = MakeRow("floor", size, floor, bytes);
    f.riseKb = -1;
    for (Row *x : {&b, &r, &p, &t, &f}) rows->push_back(*x);
    if (standinStore != nullptr) standinStore->push_back({size, gen.median()});
  }

  // Legacy keyed files: items per group in each of the 50 groups.
  std::vector<std::pair<std::string, int>> keyed = {{"50x20", 20}, {"50x200", 200}, {"50x255", 255}};
  for (const auto &k : keyed) {
    fprintf(stderr, "bench: %s, keyed %s\n", tag, k.first.c_str());
    std::string src = pf.work + "/keyed-" + k.first + ".src.kbk";
    std::string work = pf.work + "/keyed-" + k.first + ".kbk";
    if (kbkbench::WriteKeyedLegacyFile(src, k.second) != 0) return false;
    Sample first;  // not timed: makes the output whose floor is measured
    if (!RunChild(pf, "keyed", pf.work, {src, work}, false, &first)) return false;
    std::string floorFile = work + ".floor";
    if (!CopyFile(work, floorFile)) return false;
    std::vector<Result> res =
        RepeatRounds(pf, o.reps, {{"floor", pf.work, {floorFile, src}}, {"keyed", pf.work, {src, work}},
                                  {"floor", pf.work, {floorFile, src}}, {"floor", pf.work, {floorFile, src}}});
    Row row = MakeRow("ConvertKeyedBackup", k.first, res[1], std::max(FileSize(src), FileSize(work)));
    row.floor = MergedRuns(res, {0, 2, 3}).median();
    rows->push_back(row);
  }
  // Legacy binary files of so many button records.
  for (int n : {1000, 5000, 10000}) {
    std::string size = std::to_string(n);
    fprintf(stderr, "bench: %s, binary %d\n", tag, n);
    std::string src = pf.work + "/binary-" + size + ".bak";
    std::string out = pf.work + "/binary-" + size + ".kbk";
    if (kbkbench::WriteBinaryLegacyFile(src, n) != 0) return false;
    Sample first;  // not timed: makes the output whose floor is measured
    if (!RunChild(pf, "binary", pf.work, {src, out}, false, &first)) return false;
    std::string floorFile = out + ".floor";
    if (!CopyFile(out, floorFile)) return false;
    std::vector<Result> res =
        RepeatRounds(pf, o.reps, {{"floor", pf.work, {floorFile, src}}, {"binary", pf.work, {src, out}},
                                  {"floor", pf.work, {floorFile, src}}, {"floor", pf.work, {floorFile, src}}});
    Row row = MakeRow("ConvertBinaryBackup", size, res[1], std::max(FileSize(src), FileSize(out)));
    row.floor = MergedRuns(res, {0, 2, 3}).median();
    rows->push_back(row);
  }

  // Growth: 10,000 against 1,000 (and 50x200 against 50x20 for the keyed files).
  std::map<std::string, std::string> tenth = {{"10000", "1000"}, {"50x200", "50x20"}};
  for (Row &row : *rows) {
    auto it = tenth.find(row.size);
    if (it == tenth.end()) continue;
    const Row *small = Find(*rows, row.op, it->second);
    double a = IsOurs(row) ? row.net : row.ours;
    double s = small == nullptr ? -1 : IsOurs(*small) ? small->net : small->ours;
    if (a > 0 && s > 0) row.growth = a / s;
  }
  return true;
}

// What single calls cost on a build ("calls"), from a folder of its own.
std::map<std::string, double> CallCostsOf(const Platform &pf) {
  std::string dir = pf.work + "/calls";
  mkdir(dir.c_str(), 0755);
  std::string out;
  if (!ChildOutput(pf, "calls", dir, {}, false, &out)) return {};
  return ParseTimings(out);
}

void PrintCallCosts(const std::vector<std::pair<std::string, std::map<std::string, double>>> &costs) {
  static const struct {
    const char *word, *what;
  } kCalls[] = {
      {"exists", "file exists (attributes)"},    {"open", "open a file and close it"},
      {"list", "list a folder of 10 files"},     {"replace", "save a file over another"},
      {"memchr", "memchr over a 27-byte line"}, {"strlen", "strlen of 20-29 bytes"},
      {"memcpy", "memcpy of 20-29 bytes"},       {"malloc", "malloc and free of 32-95 bytes"},
  };
  printf("\nWhat single calls cost, in microseconds (the seam's calls as a save makes them: each save lists\n"
         "its folder once, opens the old file and the new one and replaces the one by the other; the C library's\n"
         "calls, several for every line; each the median of five batches):\n");
  printf("%-34s", "call");
  for (const auto &c : costs) printf(" %12s", c.first.c_str());
  printf("\n");
  for (const auto &k : kCalls) {
    printf("%-34s", k.what);
    for (const auto &c : costs) {
      auto it = c.second.find(k.word);
      char b[32];
      if (it == c.second.end()) snprintf(b, sizeof b, "-");
      else snprintf(b, sizeof b, it->second < 1 ? "%.4f" : "%.1f", it->second);
      printf(" %12s", b);
    }
    printf("\n");
  }
}

int RunMain(const Options &o) {
  mkdir(o.work.c_str(), 0755);
  setenv("TMPDIR", o.work.c_str(), 1);
  if (chdir(o.work.c_str()) != 0) return 1;
  Platform native;
  native.name = "native";
  native.command = {g_self};
  native.work = o.work + "/native";
  std::vector<Row> rows;
  std::vector<std::pair<std::string, double>> standinStore;  // the stand-in saving a launcher
  if (!RunPlatform(o, native, &rows, &standinStore)) return 1;
  std::vector<std::pair<std::string, std::map<std::string, double>>> costs = {{"native", CallCostsOf(native)}};

  std::vector<std::pair<std::string, std::vector<Row>>> windows;
  for (const auto &w : o.wine ? o.windows : decltype(o.windows)()) {
    Platform pf;
    pf.name = w.first;
    pf.command = {"bash", o.root + "/tools/wine-run.sh", w.second};
    pf.windows = true;
    std::string folder = w.first;
    std::replace(folder.begin(), folder.end(), ' ', '-');
    pf.work = o.work + "/" + folder;
    std::vector<Row> winRows;
    if (!RunPlatform(o, pf, &winRows, nullptr)) {
      fprintf(stderr, "bench: %s did not run\n", w.first.c_str());
      continue;
    }
    windows.push_back({w.first, winRows});
    costs.push_back({w.first, CallCostsOf(pf)});
  }

  printf("KBackup benchmark: medians of %d runs per row (floor: %d; profile API: up to 3), from one run on one\n"
         "machine.\n", o.reps, 3 * o.reps);
  printf("size: buttons in the launcher; keyed: 50 groups x items per group; binary: button records.\n");
  printf("ours: the whole call. stand-in: the time inside the stand-in KStdLib's calls (timed per call; not\n");
  printf("  ours: it reads and parses its data files on every load and writes them on every change). net: the rest.\n");
  printf("floor: the file read, written to a temporary file, fsync, rename, folder fsync (what every save\n");
  printf("  promises), through one 64 KB buffer; a conversion's floor also reads its legacy file whole.\n");
  printf("cfgparser: Python configparser on the same keys: set one by one and written (backup row), read and every\n");
  printf("  key got (restore row). profileAPI: WritePrivateProfileStringA / GetPrivateProfileStringA, one call per\n");
  printf("  key, under Wine, 60 s limit. growth: net time at 10000 (50x200) against 1000 (50x20).\n");
  printf("rssMB: rise of the process's peak resident size during the call, stand-in included. ownMB: peak of the\n");
  printf("  heap taken outside the stand-in's calls (every allocation counted); own/fl: against the largest file.\n");
  printf("ops: the seam's file operations during the call (opens, reads, writes, flushes, closes, replaces,\n");
  printf("  deletes); the floor makes 2 opens, a read and a write per 64 KB, a flush, 2 closes and a replace.\n");
  printf("o/c/r/l:own: of those, the opens, closes, replaces and folder listings, and the opens of the job's own\n");
  printf("  file (the one it reads; a backup's target), the most one run made.\n");
  if (o.helper.empty() || !o.wine) printf("(profile API not run: no Windows helper or --no-wine)\n");
  PrintTable(rows);
  printf("\nThe stand-in storing a whole launcher (KBICreate, every KBISet, KBIRelease; not ours):");
  for (const auto &g : standinStore) printf(" %s buttons %s ms;", g.first.c_str(), Ms(g.second).c_str());
  printf("\n");
  if (!windows.empty())
    printf("\nWindows builds: native = the native build's net/floor; net/nat and flr/nat: the Windows net time and\n"
           "floor against the native ones.\n");
  for (const auto &w : windows) PrintWindowsTable(w.first, w.second, rows);
  PrintCallCosts(costs);
  PrintTargets("native", rows, true);
  for (const auto &w : windows) PrintTargets(w.first + " under Wine", w.second, false);
  return 0;
}
#endif  // !_WIN32

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "child") == 0) return ChildMain(argc, argv);
#ifdef _WIN32
  fprintf(stderr, "usage: kbk_bench child OP DATA ARGS... (the driver runs this build under Wine)\n");
  return 2;
#else
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  g_self = self;
  if (argc < 2 || strcmp(argv[1], "run") != 0) {
    fprintf(stderr, "usage: kbk_bench run --root SRC --work DIR [--reps N] [--sizes N,N] [--helper EXE]\n"
                    "                     [--windows NAME=EXE]... [--no-wine]\n");
    return 2;
  }
  Options o;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) o.root = argv[++i];
    else if (a == "--work" && i + 1 < argc) o.work = argv[++i];
    else if (a == "--reps" && i + 1 < argc) o.reps = atoi(argv[++i]);
    else if (a == "--helper" && i + 1 < argc) o.helper = argv[++i];
    else if (a == "--no-wine") o.wine = false;
    else if (a == "--windows" && i + 1 < argc && strchr(argv[i + 1], '=') != nullptr) {
      std::string v = argv[++i];
      o.windows.push_back({v.substr(0, v.find('=')), v.substr(v.find('=') + 1)});
    } else if (a == "--sizes" && i + 1 < argc) {
      o.sizes.clear();
      for (char *p = argv[++i]; *p;) {
        o.sizes.push_back((int)strtol(p, &p, 10));
        if (*p == ',') p++;
        else break;
      }
    } else {
      fprintf(stderr, "kbk_bench: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (o.root.empty() || o.work.empty() || o.reps < 1) return 2;
  return RunMain(o);
#endif
}
