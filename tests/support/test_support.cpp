#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace kbktest {
namespace {
OsRecorder *g_recorder;

int OnMessageBox(OsWindow owner, const char *text, const char *caption, unsigned type) {
  g_recorder->messages.push_back({owner, text ? text : "", caption ? caption : "", type});
  if (!g_recorder->answers.empty()) {
    int answer = g_recorder->answers.front();
    g_recorder->answers.erase(g_recorder->answers.begin());
    return answer;
  }
  return g_recorder->defaultAnswer;
}
void OnCaption(OsWindow window, const char *text) { g_recorder->captions.emplace_back(window, text ? text : ""); }
void OnBeep() { ++g_recorder->beeps; }
void OnProgress(ProgressSink sink, unsigned msg, uintptr_t w, intptr_t l) { g_recorder->progress.push_back({sink, msg, w, l}); }
void OnRegistry(const char *subkey) { g_recorder->registryKeys.emplace_back(subkey ? subkey : ""); }
}  // namespace

ScratchDir::ScratchDir() {
  static int counter;
  fs::path base = fs::current_path() / "scratch";
  for (;;) {
    fs::path candidate = base / ("t" + std::to_string(++counter));
    std::error_code ec;
    if (fs::exists(candidate, ec)) fs::remove_all(candidate, ec);
    if (fs::create_directories(candidate, ec)) {
      path_ = candidate.string();
      break;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Read-only files would keep the folder on Windows.
  for (auto &entry : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string ScratchDir::File(const std::string &name) const {
#ifdef _WIN32
  return path_ + "\\" + name;
#else
  return path_ + "/" + name;
#endif
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto &entry : fs::directory_iterator(path_, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string &path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

void SetReadOnly(const std::string &path, bool readOnly) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add, ec);
}

std::string CrLf(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &line : lines) out += line + "\r\n";
  return out;
}

OsRecorder::OsRecorder() {
  g_recorder = this;
  OsSetMessageBoxHook(OnMessageBox);
  OsSetCaptionHook(OnCaption);
  OsSetBeepHook(OnBeep);
  OsSetProgressHook(OnProgress);
  OsSetRegistryHook(OnRegistry);
}

OsRecorder::~OsRecorder() {
  OsSetMessageBoxHook(nullptr);
  OsSetCaptionHook(nullptr);
  OsSetBeepHook(nullptr);
  OsSetProgressHook(nullptr);
  OsSetRegistryHook(nullptr);
  g_recorder = nullptr;
}

int OsRecorder::ProgressTotal() const {
  int total = 0;
  for (const ProgressEvent &e : progress) {
    if (e.msg == OS_PBM_STEPIT) total += 1;
    if (e.msg == OS_PBM_DELTAPOS) total += (int)e.wparam;
  }
  return total;
}

std::string ProgramString(unsigned id) {
  char buf[1024];
  OsLoadString(OsProgramInstance(), id, buf, sizeof buf);
  return buf;
}

}  // namespace kbktest
