// Points the user's temporary folder (TMPDIR; TMP and TEMP on Windows, which
// GetTempPath reads) at a folder of the test's own while it lives.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace kbktest {

class TempFolderOverride {
 public:
  explicit TempFolderOverride(const std::string &folder) {
#ifdef _WIN32
    for (const char *name : {"TMP", "TEMP"}) {
      char old[1024];
      DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
      saved_.push_back({name, n > 0 && n < sizeof old ? std::string(old) : std::string(), n > 0});
      SetEnvironmentVariableA(name, folder.c_str());
    }
#else
    const char *old = getenv("TMPDIR");
    saved_.push_back({"TMPDIR", old ? old : "", old != nullptr});
    setenv("TMPDIR", folder.c_str(), 1);
#endif
  }
  ~TempFolderOverride() {
    for (const Saved &s : saved_) {
#ifdef _WIN32
      SetEnvironmentVariableA(s.name, s.had ? s.value.c_str() : nullptr);
#else
      if (s.had)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
#endif
    }
  }
  TempFolderOverride(const TempFolderOverride &) = delete;
  TempFolderOverride &operator=(const TempFolderOverride &) = delete;

 private:
  struct Saved {
    const char *name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

}  // namespace kbktest
