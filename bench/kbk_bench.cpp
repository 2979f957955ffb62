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
//   kbk_bench run --root SRC --work DIR [--reps N] [--helper EXE] [--no-wine]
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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using kbkbench::LauncherField;

// ---------------------------------------------------------------- helpers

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

long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

bool ReadAll(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

bool CopyFile(const std::string &from, const std::string &to) {
  std::string bytes;
  if (!ReadAll(from, &bytes)) return false;
  FILE *f = fopen(to.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0) ok = false;
  return ok;
}

bool WriteAllSynced(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return fsync(fd) == 0;
}

// The floor of any save: the file's bytes read, written to a temporary file
// beside it, pushed to disk, renamed over the file, and the rename made
// durable, which is what the store promises for every save.
int FloorCopy(const std::string &path) {
  int in = open(path.c_str(), O_RDONLY);
  if (in < 0) return -1;
  struct stat st;
  if (fstat(in, &st) != 0) {
    close(in);
    return -1;
  }
  std::string bytes((size_t)st.st_size, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = read(in, &bytes[got], bytes.size() - got);
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(in);
  if (got != bytes.size()) return -1;
  std::string temp = path + ".floor";
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return -1;
  bool ok = WriteAllSynced(out, bytes.data(), bytes.size());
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

// An integer of a file's header section, -1 when it is not there.
int HeaderInt(const std::string &path, const char *key) {
  RegFile f = {};
  RegFileOpen(&f, path.c_str(), "KBKFileHeader");
  int v = RegFileGetInt(&f, key, -1);
  RegFileClose(&f);
  return v;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------- child side

// One operation in this process. Prints "seconds net-seconds rise-kB own-kB":
// the whole call, the call less the time inside the stand-in, how far the
// peak resident size rose above the size just before the call, and the peak
// of the heap taken outside the stand-in's calls.
int ChildMain(int argc, char **argv) {
  if (argc < 4) return 2;
  std::string op = argv[2];
  setenv("KBK_LAUNCHER_DATA", argv[3], 1);
  bool heap = getenv("KBK_BENCH_HEAP") != nullptr;
  kbkbench::SetHeapCounting(heap);
  std::vector<std::string> a(argv + 4, argv + argc);
  auto need = [&](size_t n) { return a.size() >= n; };

  // Preparation that is not part of the timed call.
  std::vector<LauncherField> fields;
  if (op == "gen-launcher" && need(1)) fields = kbkbench::MakeLauncherFields(atoi(a[0].c_str()));
  if (op == "keyed" && need(2) && !CopyFile(a[0], a[1])) return 3;
  if (op == "backup" && need(1)) unlink(a[0].c_str());

  char title[64];
  double overhead = kbkbench::TimerOverheadSeconds();
  long rss0 = StatusKb("VmRSS");
  bool reset = ResetPeak();
  kbkbench::StandInReset();
  double t0 = NowSeconds();
  int rc = 0;
  if (op == "gen-launcher") rc = kbkbench::StoreLauncher(fields);
  else if (op == "backup" && need(1)) rc = CreateBackupFile(a[0].c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "bench", nullptr);
  else if (op == "restore" && need(1)) rc = RestoreBackupFile(a[0].c_str(), nullptr) == RESTORE_DONE ? 0 : 1;
  else if (op == "floor" && need(1)) rc = FloorCopy(a[0]);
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
  printf("%.9f %.9f %ld %ld\n", t1 - t0, net > 0 ? net : 0, reset ? hwm - rss0 : -1, own);
  return 0;
}

// --------------------------------------------------------- parent side

struct Sample {
  double seconds;
  double net;     // less the stand-in's part
  long riseKb;    // peak rise during the call
  long ownKb;     // peak of our heap during the call
  long maxRssKb;  // the child's whole peak (wait4)
};

std::string g_self;

// Runs "child op data args..." and reads its report; false on any failure.
bool RunChild(const std::string &op, const std::string &data, const std::vector<std::string> &args,
              bool heap, Sample *s) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (heap) setenv("KBK_BENCH_HEAP", "1", 1);
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<std::string> all = {g_self, "child", op, data};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &x : all) argv.push_back(&x[0]);
    argv.push_back(nullptr);
    execv(g_self.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  close(pipefd[0]);
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "bench: child %s failed\n", op.c_str());
    return false;
  }
  s->maxRssKb = ru.ru_maxrss;
  return sscanf(out.c_str(), "%lf %lf %ld %ld", &s->seconds, &s->net, &s->riseKb, &s->ownKb) == 4;
}

struct Result {
  std::vector<double> seconds, net;
  long riseKb = -1;
  long ownKb = -1;
  long maxRssKb = -1;
  bool ok = false;
  double median() const { return ok ? Median(seconds) : -1; }
  double netMedian() const { return ok ? Median(net) : -1; }
};

struct Job {
  std::string op, data;
  std::vector<std::string> args;
};

// `reps` rounds of timed runs, each round running every job once, so that a
// spell of load on a shared machine falls on all of them alike; then one
// run of each job that counts our heap. A job that fails once is not ok.
std::vector<Result> RepeatRounds(int reps, const std::vector<Job> &jobs) {
  std::vector<Result> results(jobs.size());
  std::vector<bool> failed(jobs.size(), false);
  for (int k = 0; k < reps; k++) {
    for (size_t j = 0; j < jobs.size(); j++) {
      Sample s;
      if (failed[j] || !RunChild(jobs[j].op, jobs[j].data, jobs[j].args, false, &s)) {
        failed[j] = true;
        continue;
      }
      Result &r = results[j];
      r.seconds.push_back(s.seconds);
      r.net.push_back(s.net);
      r.riseKb = std::max(r.riseKb, s.riseKb);
      r.maxRssKb = std::max(r.maxRssKb, s.maxRssKb);
    }
  }
  for (size_t j = 0; j < jobs.size(); j++) {
    Sample s;
    if (failed[j] || !RunChild(jobs[j].op, jobs[j].data, jobs[j].args, true, &s)) continue;
    results[j].ownKb = s.ownKb;
    results[j].ok = true;
  }
  return results;
}

Result Repeat(int reps, const std::string &op, const std::string &data, const std::vector<std::string> &args) {
  return RepeatRounds(reps, {Job{op, data, args}})[0];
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

std::string WinPath(const std::string &unixPath) {
  std::string w = "Z:" + unixPath;
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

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

void PrintTable(const std::vector<Row> &rows) {
  printf("\n%-20s %6s %6s %4s %9s %9s %9s %9s %8s %9s %7s %10s %8s %7s %6s %6s %6s\n", "operation", "size",
         "fileMB", "reps", "ours ms", "stand-in", "net ms", "floor ms", "net/flr", "cfgparser", "cp/net",
         "profileAPI", "api/net", "rssMB", "ownMB", "own/fl", "growth");
  for (const Row &r : rows) {
    char file[16], pf[16], growth[16];
    snprintf(file, sizeof file, "%.2f", r.fileBytes / 1e6);
    if (r.ownKb >= 0 && r.fileBytes > 0) snprintf(pf, sizeof pf, "%.1fx", r.ownKb * 1024.0 / r.fileBytes);
    else snprintf(pf, sizeof pf, "-");
    if (r.growth > 0) snprintf(growth, sizeof growth, "%.1fx", r.growth);
    else snprintf(growth, sizeof growth, "-");
    double standin = r.ours >= 0 && r.net >= 0 ? r.ours - r.net : -1;
    printf("%-20s %6s %6s %4d %9s %9s %9s %9s %8s %9s %7s %10s %8s %7s %6s %6s %6s\n", r.op.c_str(),
           r.size.c_str(), file, r.reps, Ms(r.ours).c_str(), Ms(standin).c_str(), Ms(r.net).c_str(),
           Ms(r.floor).c_str(), Ratio(r.net, r.floor).c_str(), Ms(r.configparser).c_str(),
           Ratio(r.configparser, r.net).c_str(), Ms(r.profile).c_str(), Ratio(r.profile, r.net).c_str(),
           Mb(r.riseKb).c_str(), Mb(r.ownKb).c_str(), pf, growth);
  }
}

const Row *Find(const std::vector<Row> &rows, const std::string &op, const std::string &size) {
  for (const Row &r : rows)
    if (r.op == op && r.size == size) return &r;
  return nullptr;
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

bool IsOurs(const Row &r) { return r.op != "floor"; }

void PrintTargets(const std::vector<Row> &rows) {
  printf("\nTargets (ratios from this run, on net times and own memory):\n");
  for (const char *op : {"CreateBackupFile", "RestoreBackupFile"}) {
    const Row *r = Find(rows, op, "10000");
    if (r == nullptr) continue;
    Verdict(r->floor > 0 && r->net <= 10 * r->floor, "%s 10000: net/floor %s (<= 10x)", op,
            Ratio(r->net, r->floor).c_str());
    Verdict(r->configparser > 0 && r->configparser >= 5 * r->net, "%s 10000: configparser/net %s (>= 5x)", op,
            Ratio(r->configparser, r->net).c_str());
  }
  for (const char *op : {"CreateBackupFile", "RestoreBackupFile"}) {
    const Row *r = Find(rows, op, "1000");
    if (r == nullptr || r->profile == -1) continue;
    double api = r->profile == -2 ? 60 : r->profile;
    Verdict(api >= 1000 * r->net, "%s 1000: profile API/net %s (>= 1000x)", op, Ratio(r->profile, r->net).c_str());
  }
  for (const Row &r : rows)
    if (r.growth > 0 && IsOurs(r))
      Verdict(r.growth <= 12, "%s %s: growth against a tenth of the size %.1fx (<= 12x)", r.op.c_str(),
              r.size.c_str(), r.growth);
  if (const Row *r = Find(rows, "ConvertKeyedBackup", "50x255"))
    Verdict(r->floor > 0 && r->net <= 10 * r->floor, "ConvertKeyedBackup 50x255: net/floor of its output %s (<= 10x)",
            Ratio(r->net, r->floor).c_str());
  if (const Row *r = Find(rows, "ReadBackupTitle", "10000"))
    Verdict(r->floor > 0 && r->net <= 5 * r->floor, "ReadBackupTitle 10000: net/floor %s (<= 5x)",
            Ratio(r->net, r->floor).c_str());
  // Memory: our heap's peak against 4 x the largest file + 4 MB.
  const Row *closest = nullptr;
  double closestShare = 0;
  for (const Row &r : rows) {
    if (!IsOurs(r) || r.ownKb < 0 || r.fileBytes <= 0) continue;
    double limitKb = 4.0 * r.fileBytes / 1024.0 + 4096;
    if (r.ownKb > limitKb)
      Verdict(false, "%s %s: heap peak %.1f MB, over 4 x %.2f MB + 4 MB = %.1f MB", r.op.c_str(), r.size.c_str(),
              r.ownKb / 1024.0, r.fileBytes / 1e6, limitKb / 1024.0);
    else if (r.ownKb / limitKb > closestShare) {
      closest = &r;
      closestShare = r.ownKb / limitKb;
    }
  }
  if (closest != nullptr)
    Verdict(true, "heap peak of every other operation within 4 x its largest file + 4 MB (closest: %s %s, "
            "%.1f MB of %.1f MB)", closest->op.c_str(), closest->size.c_str(), closest->ownKb / 1024.0,
            (4.0 * closest->fileBytes / 1024.0 + 4096) / 1024.0);
}

struct Options {
  std::string root, work, helper;
  int reps = 5;
  bool wine = true;
  std::vector<int> sizes = {100, 1000, 10000};
};

double Lookup(const std::map<std::string, double> &m, const char *k) {
  auto it = m.find(k);
  return it == m.end() ? -1.0 : it->second;
}

int RunMain(const Options &o) {
  mkdir(o.work.c_str(), 0755);
  setenv("TMPDIR", o.work.c_str(), 1);
  if (chdir(o.work.c_str()) != 0) return 1;
  std::vector<Row> rows;
  std::vector<std::pair<std::string, double>> standinStore;  // the stand-in saving a launcher
  std::string python = "python3 " + Quote(o.root + "/bench/configparser_bench.py");
  std::string wineRun = "bash " + Quote(o.root + "/tools/wine-run.sh");
  bool wine = o.wine && !o.helper.empty() && access(o.helper.c_str(), R_OK) == 0;

  for (int n : o.sizes) {
    std::string size = std::to_string(n);
    std::string data = o.work + "/launcher-" + size;
    mkdir(data.c_str(), 0755);
    std::string file = o.work + "/backup-" + size + ".kbk";
    fprintf(stderr, "bench: %d buttons\n", n);
    Result gen = Repeat(1, "gen-launcher", data, {size});
    if (!gen.ok) return 1;
    int reps = o.reps;
    // A first backup, not timed, makes the file that the others read.
    Sample first;
    if (!RunChild("backup", data, {file}, false, &first)) return 1;
    std::string floorFile = o.work + "/floor-" + size + ".kbk";
    CopyFile(file, floorFile);
    std::vector<Result> res = RepeatRounds(reps, {{"backup", data, {file}}, {"restore", data, {file}},
                                                  {"floor", data, {floorFile}}, {"probe", data, {file}},
                                                  {"title", data, {file}}});
    const Result &backup = res[0], &restore = res[1], &floor = res[2], &probe = res[3], &title = res[4];
    long bytes = FileSize(file);

    fprintf(stderr, "bench: %d buttons, configparser\n", n);
    std::map<std::string, double> cp =
        ParseTimings(Capture(python + " " + Quote(file) + " " + std::to_string(reps) + " " + Quote(o.work)));
    std::map<std::string, double> api;
    if (wine) {
      fprintf(stderr, "bench: %d buttons, profile API under Wine\n", n);
      std::string out = o.work + "/profile-" + size + ".ini";
      std::string cmd = "timeout 300 " + wineRun + " " + Quote(o.helper) + " " + Quote(WinPath(file)) + " " +
                        Quote(WinPath(out)) + " 3 60";
      api = ParseTimings(Capture(cmd));
    }

    Row b = MakeRow("CreateBackupFile", size, backup, bytes);
    b.floor = floor.median();
    b.configparser = Lookup(cp, "write");
    b.profile = wine ? Lookup(api, "write") : -1;
    Row r = MakeRow("RestoreBackupFile", size, restore, bytes);
    r.floor = floor.median();
    r.configparser = Lookup(cp, "read");
    r.profile = wine ? Lookup(api, "read") : -1;
    Row p = MakeRow("ProbeBackupFile", size, probe, bytes);
    p.floor = floor.median();
    Row t = MakeRow("ReadBackupTitle", size, title, bytes);
    t.floor = floor.median();
    Row f = MakeRow("floor", size, floor, bytes);
    f.riseKb = -1;
    for (Row *x : {&b, &r, &p, &t, &f}) rows.push_back(*x);
    standinStore.push_back({size, gen.median()});
  }

  // Legacy keyed files: items per group in each of the 50 groups.
  std::vector<std::pair<std::string, int>> keyed = {{"50x20", 20}, {"50x200", 200}, {"50x255", 255}};
  for (const auto &k : keyed) {
    fprintf(stderr, "bench: keyed %s\n", k.first.c_str());
    std::string src = o.work + "/keyed-" + k.first + ".src.kbk";
    std::string work = o.work + "/keyed-" + k.first + ".kbk";
    if (kbkbench::WriteKeyedLegacyFile(src, k.second) != 0) return 1;
    Sample first;  // not timed: makes the output whose floor is measured
    if (!RunChild("keyed", o.work, {src, work}, false, &first)) return 1;
    std::string floorFile = work + ".floor";
    CopyFile(work, floorFile);
    std::vector<Result> res = RepeatRounds(o.reps, {{"keyed", o.work, {src, work}}, {"floor", o.work, {floorFile}}});
    const Result &conv = res[0], &floor = res[1];
    Row row = MakeRow("ConvertKeyedBackup", k.first, conv, std::max(FileSize(src), FileSize(work)));
    row.floor = floor.median();
    rows.push_back(row);
  }
  // Legacy binary files of so many button records.
  for (int n : {1000, 5000, 10000}) {
    std::string size = std::to_string(n);
    fprintf(stderr, "bench: binary %d\n", n);
    std::string src = o.work + "/binary-" + size + ".bak";
    std::string out = o.work + "/binary-" + size + ".kbk";
    if (kbkbench::WriteBinaryLegacyFile(src, n) != 0) return 1;
    Sample first;  // not timed: makes the output whose floor is measured
    if (!RunChild("binary", o.work, {src, out}, false, &first)) return 1;
    std::string floorFile = out + ".floor";
    CopyFile(out, floorFile);
    std::vector<Result> res = RepeatRounds(o.reps, {{"binary", o.work, {src, out}}, {"floor", o.work, {floorFile}}});
    const Result &conv = res[0], &floor = res[1];
    Row row = MakeRow("ConvertBinaryBackup", size, conv, std::max(FileSize(src), FileSize(out)));
    row.floor = floor.median();
    rows.push_back(row);
  }

  // Growth: 10,000 against 1,000 (and 50x200 against 50x20 for the keyed files).
  std::map<std::string, std::string> tenth = {{"10000", "1000"}, {"50x200", "50x20"}};
  for (Row &row : rows) {
    auto it = tenth.find(row.size);
    if (it == tenth.end()) continue;
    const Row *small = Find(rows, row.op, it->second);
    double a = IsOurs(row) ? row.net : row.ours;
    double s = small == nullptr ? -1 : IsOurs(*small) ? small->net : small->ours;
    if (a > 0 && s > 0) row.growth = a / s;
  }

  printf("KBackup benchmark: medians of %d runs per row (profile API: up to 3), from one run on one machine.\n",
         o.reps);
  printf("size: buttons in the launcher; keyed: 50 groups x items per group; binary: button records.\n");
  printf("ours: the whole call. stand-in: the time inside the stand-in KStdLib's calls (timed per call; not\n");
  printf("  ours: it reads and parses its data files on every load and writes them on every change). net: the rest.\n");
  printf("floor: the file read, written to a temporary file, fsync, rename, folder fsync (what every save promises).\n");
  printf("cfgparser: Python configparser on the same keys: set one by one and written (backup row), read and every\n");
  printf("  key got (restore row). profileAPI: WritePrivateProfileStringA / GetPrivateProfileStringA, one call per\n");
  printf("  key, under Wine, 60 s limit. growth: net time at 10000 (50x200) against 1000 (50x20).\n");
  printf("rssMB: rise of the process's peak resident size during the call, stand-in included. ownMB: peak of the\n");
  printf("  heap taken outside the stand-in's calls (every allocation counted); own/fl: against the largest file.\n");
  if (!wine) printf("(profile API not run: no Windows helper or --no-wine)\n");
  PrintTable(rows);
  printf("\nThe stand-in storing a whole launcher (KBICreate, every KBISet, KBIRelease; not ours):");
  for (const auto &g : standinStore) printf(" %s buttons %s ms;", g.first.c_str(), Ms(g.second).c_str());
  printf("\n");
  PrintTargets(rows);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  g_self = self;
  if (argc >= 2 && strcmp(argv[1], "child") == 0) return ChildMain(argc, argv);
  if (argc < 2 || strcmp(argv[1], "run") != 0) {
    fprintf(stderr, "usage: kbk_bench run --root SRC --work DIR [--reps N] [--helper EXE] [--no-wine]\n");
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
    else if (a == "--sizes" && i + 1 < argc) {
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
}
