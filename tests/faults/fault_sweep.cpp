/*
 * Repeats a job with a later file operation failing each time, and snapshots or resets folders by
 * content around the runs. RunFaultSweep prepares the state, then creates an injector whose hook
 * numbers and logs each operation and decides whether it fails; the check afterwards reads that
 * log. The hook finds its injector through one static pointer, so two injectors must not live at
 * once.
 */
#include "fault_sweep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace kbktest {

FaultInjector *FaultInjector::active_;

FaultInjector::FaultInjector(long failAt, FaultMode mode) : failAt_(failAt), mode_(mode) {
  active_ = this;
  // Set after active_, which Hook dereferences without a null test; the destructor undoes both in
  // reverse order.
  OsSetFaultHook(Hook);
}

FaultInjector::~FaultInjector() {
  OsSetFaultHook(nullptr);
  active_ = nullptr;
}

int FaultInjector::Hook(OsFileOp op, const char *path) {
  // Indexed by the value of op, so the order must match OsFileOp; a value past the end is logged
  // as "OP" and its number.
  static const char *const kNames[] = {"OPEN", "READ", "WRITE", "FLUSH", "CLOSE",
                                       "REPLACE", "DELETE", "COPY", "MAKE_FOLDER", "SYNC_FOLDER"};
  FaultInjector *self = active_;
  long n = ++self->count_;
  // With failAt_ 3, kOnce fails operation 3 alone, so a retry can succeed, while kPersistent fails
  // 3, 4, 5 and so on.
  bool fail = n == self->failAt_ || (self->mode_ == FaultMode::kPersistent && n > self->failAt_);
  std::string name = (unsigned)op < sizeof kNames / sizeof *kNames ? kNames[op] : "OP" + std::to_string(op);
  self->log_.push_back(name + " " + (path ? path : "(null)") + (fail ? " [failed]" : ""));
  if (fail) ++self->injected_;
  if (fail && op == OS_OP_DELETE && path != nullptr) self->refusedDeletes_.push_back(path);
  return fail ? 1 : 0;
}

std::string FaultInjector::Describe(long n) const {
  return n >= 1 && (size_t)n <= log_.size() ? log_[(size_t)n - 1] : "(no such operation)";
}

std::string FaultInjector::Trace() const {
  std::string out;
  for (size_t i = 0; i < log_.size(); ++i) out += std::to_string(i + 1) + " " + log_[i] + "\n";
  return out;
}

bool FaultInjector::DeleteRefused(const std::string &name) const {
  for (const std::string &path : refusedDeletes_) {
    size_t cut = path.find_last_of("/\\");
    if ((cut == std::string::npos ? path : path.substr(cut + 1)) == name) return true;
  }
  return false;
}

FolderBytes ReadFolder(const std::string &folder) {
  FolderBytes files;
  std::error_code ec;
  // A folder that can't be opened sets ec and yields no entries, so the result is an empty map.
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

void WriteFolder(const std::string &folder, const FolderBytes &files) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    // Windows refuses to delete a read-only file, so write permission is added first.
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(entry.path(), ec);
  }
  for (const auto &file : files) {
    std::ofstream out(fs::path(folder) / file.first, std::ios::binary | std::ios::trunc);
    out.write(file.second.data(), (std::streamsize)file.second.size());
  }
}

std::string Names(const FolderBytes &files) {
  std::string names;
  for (const auto &file : files) names += (names.empty() ? "" : " ") + file.first;
  return names;
}

SweepFigures RunFaultSweep(FaultMode mode, const std::function<void()> &prepare,
                           const std::function<int()> &run,
                           const std::function<void(long, bool, int, const FaultInjector &, SweepFigures *)> &check,
                           long limit) {
  SweepFigures figures;
  for (long n = 1; n <= limit; ++n) {
    prepare();
    int result;
    bool injected;
    {
      FaultInjector injector(n, mode);
      result = run();
      injected = injector.injected() > 0;
      // Unhooked before the check, whose own file operations must not be counted or failed; the
      // injector lives on for its log.
      OsSetFaultHook(nullptr);
      check(n, injected, result, injector, &figures);
    }
    if (injected) ++figures.points;
    // For a job of 7 operations, run 8 injects nothing and ends the sweep with points at 7.
    if (!injected || ::testing::Test::HasFailure()) return figures;
  }
  ADD_FAILURE() << "the job still reached fault " << limit;
  return figures;
}

}  // namespace kbktest
