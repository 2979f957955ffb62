// I/O-error sweeps in the manner of SQLite's: a job is run again and again
// with the n-th file operation of the seam made to fail (or, in the
// persistent mode, every operation from the n-th on), for n = 1, 2, ...
// until a run completes without reaching n. After every run the caller's
// check looks at what the failure left behind.
#pragma once
#include "os/os.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kbktest {

enum class FaultMode { kOnce, kPersistent };

// Counts every file operation while it lives and fails the chosen ones.
class FaultInjector {
 public:
  FaultInjector(long failAt, FaultMode mode);
  ~FaultInjector();
  FaultInjector(const FaultInjector &) = delete;
  FaultInjector &operator=(const FaultInjector &) = delete;

  long count() const { return count_; }
  int injected() const { return injected_; }
  // "OPEN path" for the operation that was numbered n (1 first).
  std::string Describe(long n) const;
  // Every operation of the run, one a line, numbered.
  std::string Trace() const;
  // True when a deletion of this file (its name, any folder) was refused.
  bool DeleteRefused(const std::string &name) const;

 private:
  static int Hook(OsFileOp op, const char *path);
  static FaultInjector *active_;
  long failAt_;
  FaultMode mode_;
  long count_ = 0;
  int injected_ = 0;
  std::vector<std::string> log_;
  std::vector<std::string> refusedDeletes_;
};

// Files directly in a folder, by name, with their bytes.
using FolderBytes = std::map<std::string, std::string>;
FolderBytes ReadFolder(const std::string &folder);
// Makes the folder hold exactly these files.
void WriteFolder(const std::string &folder, const FolderBytes &files);
std::string Names(const FolderBytes &files);

struct SweepFigures {
  long points = 0;        // failure points tried (runs with a failure injected)
  long filesChecked = 0;  // files whose bytes were compared after a failure
  long filesIntact = 0;   // of those, found whole (old or complete new)
  long leftAfterRefusedDelete = 0;  // temporary files kept only because their deletion failed
};

// One job under the sweep. `prepare` puts every file and the launcher back
// as they were before the job; `run` does the job and returns its result;
// `check` is called after each run with the fault number, whether a fault was
// injected, the result and the injector, and adds to the figures. The sweep
// stops at the first run that injected nothing, or when a check failed
// (gtest's HasFailure), or after `limit` runs.
SweepFigures RunFaultSweep(FaultMode mode, const std::function<void()> &prepare,
                           const std::function<int()> &run,
                           const std::function<void(long n, bool injected, int result, const FaultInjector &,
                                                    SweepFigures *)> &check,
                           long limit = 5000);

}  // namespace kbktest
