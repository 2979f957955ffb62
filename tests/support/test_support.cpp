#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace kbktest {
namespace {
// Not owned; null while no recorder lives. The hooks use it unchecked.
OsRecorder *g_recorder;

// The path as the file system calls take it. On Windows a long one (past
// what the plain calls take; or any, with `always`) is made absolute and
// given the "\\?\" prefix, so that the helpers reach the long paths the
// tests make.
fs::path Native(const std::string &path, bool always = false) {
#ifdef _WIN32
  // The length -1 makes the count include the terminator, which the resize below drops again. A
  // failed conversion leaves an empty path.
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? (size_t)n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], n);
  wide.resize(wcslen(wide.c_str()));
  // MAX_PATH is 260, so up to 247 characters stay plain and 248 gets the prefix: folder creation
  // hits its limit earlier than file opening does. A path already prefixed must not get a second
  // one.
  if ((!always && wide.size() < MAX_PATH - 12) || wide.compare(0, 4, L"\\\\?\\") == 0) return fs::path(wide);
  // The prefix switches off the system's own path parsing, so relative parts, ".." and forward
  // slashes must be resolved first. The first call returns the size needed, the second the length
  // written without the terminator.
  std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr) + 1, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), (DWORD)full.size(), &full[0], nullptr));
  return fs::path(L"\\\\?\\" + full);
#else
  (void)always;
  return fs::path(path);
#endif
}

#ifdef _WIN32
// Back to the code page Native reads, so a listed name compares equal to the test's narrow
// literals.
std::string Narrow(const fs::path &name) {
  const std::wstring &wide = name.native();
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? (size_t)n : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(strlen(out.c_str()));
  return out;
}
#endif

int OnMessageBox(OsWindow owner, const char *text, const char *caption, unsigned type) {
  // Null texts are stored as empty strings, since a std::string cannot be built from null.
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
  // Shared by all instances, so folders alive together in one process get different numbers.
  static int counter;
  fs::path base = fs::current_path() / "scratch";
  for (;;) {
    fs::path candidate = base / ("t" + std::to_string(++counter));
    std::error_code ec;
    if (fs::exists(candidate, ec)) fs::remove_all(candidate, ec);
    // True only when a folder was really made. If an old t1 could not be removed, this gives false
    // and the loop goes on to t2.
    if (fs::create_directories(candidate, ec)) {
      path_ = candidate.string();
      break;
    }
  }
}

#ifdef _WIN32
// Removes a folder and all it holds through the long form (the library's
// remove_all cannot reach long paths); read-only files are made writable.
static void RemoveTree(const std::wstring &folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a file that has the read-only attribute.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // Works only on an empty folder, hence after the walk has removed the contents and closed its
  // handle.
  RemoveDirectoryW(folder.c_str());
}
#endif

ScratchDir::~ScratchDir() {
#ifdef _WIN32
  // Long form even for a short root, because the paths built below it may pass the limit.
  RemoveTree(Native(path_, true).native());
#else
  std::error_code ec;
  for (auto &entry : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
#endif
}

std::string ScratchDir::File(const std::string &name) const {
#ifdef _WIN32
  return path_ + "\\" + name;
#else
  return path_ + "/" + name;
#endif
}

std::vector<std::string> ScratchDir::List() const { return ListFolder(path_); }

std::vector<std::string> ListFolder(const std::string &folder) {
  std::vector<std::string> names;
#ifdef _WIN32
  // The library's folder walk loses its way in long folders: ask the system.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((Native(folder, true).native() + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") names.push_back(Narrow(fs::path(name)));
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
#else
  std::error_code ec;
  for (auto &entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
#endif
  // Neither walk promises an order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string MakeLongFolder(const std::string &base, size_t length) {
  std::string folder = base;
  EXPECT_LT(folder.size() + 2, length) << "the base folder is already too long";
  std::error_code made;
  fs::create_directories(Native(base), made);
  while (folder.size() < length) {
    // One byte is kept for the separator. From 20 bytes to 142, 121 remain and a part of 120 would
    // leave room for a separator alone; 119 is taken instead, giving 140, and the last round adds
    // a separator and one letter.
    size_t part = std::min<size_t>(length - folder.size() - 1, 120);
    if (length - folder.size() - 1 - part == 1) --part;  // no last part of nothing
    folder += (folder.find('\\') != std::string::npos ? "\\" : "/") + std::string(part, 'd');
    std::error_code ec;
    fs::create_directory(Native(folder), ec);
    EXPECT_FALSE(ec) << "cannot make " << folder.size() << " bytes: " << ec.message();
  }
  EXPECT_EQ(folder.size(), length);
  return folder;
}

std::string ReadFileBytes(const std::string &path) {
  std::ifstream in(Native(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string &path) {
  std::error_code ec;
  return fs::exists(Native(path), ec);
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
  // Binary, so CR LF and lone LF bytes reach the disk unchanged.
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

void SetReadOnly(const std::string &path, bool readOnly) {
  std::error_code ec;
  fs::permissions(Native(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add, ec);
}

bool IsReadOnly(const std::string &path) {
  std::error_code ec;
  fs::file_status st = fs::status(Native(path), ec);
  // A missing file counts as not read-only.
  return !ec && (st.permissions() & fs::perms::owner_write) == fs::perms::none;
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
  // Takes the hooks out for everyone, which is why recorders must not overlap.
  OsSetMessageBoxHook(nullptr);
  OsSetCaptionHook(nullptr);
  OsSetBeepHook(nullptr);
  OsSetProgressHook(nullptr);
  OsSetRegistryHook(nullptr);
  g_recorder = nullptr;
}

int OsRecorder::ProgressTotal() const {
  int total = 0;
  // Other messages, such as setting a range, add nothing: STEPIT, DELTAPOS 5, STEPIT gives 7.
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

std::string ProgramString(unsigned id, const std::vector<std::string> &args) {
  std::string pattern = ProgramString(id), out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%s") == 0) {
      out += next < args.size() ? args[next++] : "";
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace kbktest
