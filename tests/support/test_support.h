// Shared by the tests: a scratch folder per test, file helpers, and a
// recorder that answers and records what the product shows through the os/
// seam (message boxes, captions, beeps, progress, registry).
#pragma once
#include "os/os.h"

#include <string>
#include <vector>

namespace kbktest {

// A fresh, empty folder for one test, removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  // path() joined with name by the platform's separator.
  std::string File(const std::string &name) const;
  // Names of the files in the folder, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

// The file helpers reach long paths too (on Windows through the long form).
std::string ReadFileBytes(const std::string &path);  // empty when missing
bool FileExists(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);
void SetReadOnly(const std::string &path, bool readOnly);
bool IsReadOnly(const std::string &path);
// Names of the files and folders in a folder, sorted.
std::vector<std::string> ListFolder(const std::string &folder);
// Makes a folder whose path is exactly `length` bytes long, under `base`
// (nested, no part longer than 120 bytes), and returns its path.
std::string MakeLongFolder(const std::string &base, size_t length);
// Lines joined with CR LF, and one after the last.
std::string CrLf(const std::vector<std::string> &lines);

struct MessageEvent {
  OsWindow owner;
  std::string text;
  std::string caption;
  unsigned type;
};
struct ProgressEvent {
  ProgressSink sink;
  unsigned msg;
  uintptr_t wparam;
  intptr_t lparam;
};

// Installs every seam hook while it lives (one at a time). Message boxes are
// answered from `answers` in order, then with `defaultAnswer`.
class OsRecorder {
 public:
  OsRecorder();
  ~OsRecorder();
  std::vector<MessageEvent> messages;
  std::vector<std::pair<OsWindow, std::string>> captions;
  std::vector<ProgressEvent> progress;
  std::vector<std::string> registryKeys;
  int beeps = 0;
  std::vector<int> answers;
  int defaultAnswer = OS_IDOK;
  // Sum of the amounts the progress messages advanced (STEPIT counts 1).
  int ProgressTotal() const;
};

// The text of string id of the program's table, as OsLoadString gives it.
std::string ProgramString(unsigned id);
// The same with each "%s" filled in turn from args (written independently of
// the dialog's own filling, which it checks).
std::string ProgramString(unsigned id, const std::vector<std::string> &args);

}  // namespace kbktest
