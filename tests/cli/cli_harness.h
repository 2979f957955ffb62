// The harness of the kbk tests: kbk run in-process on the stand-in launcher
// in a scratch folder, the fixtures, and the launcher's state as it reports it.
#pragma once
#include "KStdStub.h"
#include "cli/kbk.h"
#include "cli/terminal/text.h"
#include "engine/engine.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace kbktest {

inline const std::string kFixtures = KBK_CLI_FIXTURES;

inline std::string Fixture(const std::string &name) { return ReadFileBytes(kFixtures + "/" + name); }

// Golden output: KBK_UPDATE_GOLDEN=1 writes what a run printed as the new
// golden file (to be read over before it is committed).
inline std::string Golden(const std::string &name, const std::string &actual) {
  if (getenv("KBK_UPDATE_GOLDEN") != nullptr) WriteFileBytes(kFixtures + "/" + name, actual);
  return Fixture(name);
}

inline std::string Utf8(const std::string &cp932) { return Cp932ToUtf8(cp932); }

// Text as a command line carries it: the ANSI code page (932) on Windows,
// the locale's UTF-8 elsewhere.
inline std::string Native(const std::string &cp932) {
#ifdef _WIN32
  return cp932;
#else
  return Cp932ToUtf8(cp932);
#endif
}

// Sets (or, with null, unsets) an environment variable of this process.
inline void SetEnvironment(const char *name, const char *value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

struct Result {
  int code;
  std::string out, err;
};

// A launcher that cannot be bound, as kbk.exe finds none beside it: each
// time a command asks for it, counted, the user is told and kbk gives up.
inline int g_launcherAsked;
inline int NoLauncher(KbkIo *io) {
  ++g_launcherAsked;
  KbkWrite(io, KBK_ERR, "kbk: KStdLib.dll is missing\n", TEXT_DATA);
  return KBK_EXIT_NO_LAUNCHER;
}

inline int g_exitCalls;
inline int g_exitAnswer;
inline int FakeExitLauncher(void *) {
  ++g_exitCalls;
  return g_exitAnswer;
}

// Everything of the launcher a restore can change, as the launcher reports
// it: the options by name, and every field of every entry but its log id.
struct LauncherState {
  std::map<std::string, uint32_t> options;
  std::map<std::tuple<int, int, int>, std::string> fields;
  bool operator==(const LauncherState &o) const { return options == o.options && fields == o.fields; }
};

inline void PrintTo(const LauncherState &s, std::ostream *os) {
  for (const auto &o : s.options) *os << "\n  " << o.first << "=" << o.second;
  for (const auto &f : s.fields) {
    *os << "\n  " << std::get<0>(f.first) << "/" << std::get<1>(f.first) << "/" << std::get<2>(f.first) << "=";
    for (unsigned char c : f.second) *os << (c >= 0x20 && c < 0x7F ? std::string(1, (char)c) : "\\x" + std::to_string(c));
  }
}

inline const char *const kOptionNames[] = {"ActStyle", "SGroup",   "MaxGroup", "TipTextTime", "320,240",
                                    "400,300",  "512,384",  "640,480",  "800,600",     "1024,768",
                                    "1056,400", "1152,864", "1280,1024", "1600,1200",  "2048,1536"};

inline LauncherState CaptureLauncher() {
  static const int kFields[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22};
  LauncherState state;
  for (const char *name : kOptionNames) state.options[name] = GetOpDWORD(name);
  KBISET set = KBILoad(0, 1);
  int group = 0, item = 0;
  for (int index = 0;; ++index) {
    int rc = KBIFind(set, index, &group, &item);
    if (rc < 0) break;
    if (rc != 1) continue;
    for (int field : kFields) {
      char buf[1024];
      int n = KStubStoredField(group, item, field, buf, sizeof buf);
      if (n >= 0) state.fields[{group, item, field}] = std::string(buf, (size_t)n);
    }
  }
  KBIRelease(set);
  return state;
}

inline std::string U16(unsigned v) { return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

class CliTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string data = dir.File("data");
  // The converters' temporary files have fixed names: a folder of our own
  // keeps tests that run beside us out of them.
  std::string temp = MakeFolder(dir.File("temp"));
  TempFolderOverride tempOverride{temp};

  static std::string MakeFolder(const std::string &path) {
    OsMakeFolder(path.c_str());
    return path;
  }

  void SetUp() override {
    ASSERT_EQ(KStubReset(data.c_str(), KSTUB_SEED_EMPTY), 0);
    g_exitCalls = 0;
    g_exitAnswer = 0;
    g_launcherAsked = 0;
  }
  void TearDown() override {
    OsSetFaultHook(nullptr);
    KStubReset(nullptr, KSTUB_SEED_EMPTY);
  }

  // Readies the launcher for the commands that ask (null: it is linked in).
  int (*prepareLauncher)(KbkIo *) = nullptr;
  // KBK_LANG for the runs: English, which the tests' texts are, unless a
  // test of the languages says otherwise (null: unset).
  const char *language = "en";

  Result Run(std::vector<std::string> args, bool progressBar = false) {
    args.insert(args.begin(), "kbk");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Result r;
    KbkIo io;
    io.out = &r.out;
    io.err = &r.err;
    io.progressBar = progressBar;
    io.exitLauncher = FakeExitLauncher;
    io.prepareLauncher = prepareLauncher;
    SetEnvironment("KBK_LANG", language);
    r.code = KbkRun((int)args.size(), argv.data(), &io);
    return r;
  }

  // A fixture copied into the scratch folder, so that it may be changed.
  std::string Copy(const std::string &fixture, const std::string &as) {
    std::string path = dir.File(as);
    WriteFileBytes(path, Fixture(fixture));
    return path;
  }

  // The launcher before a restore: a group and two buttons, and options
  // with the screen size 800,600 unset.
  void SeedLauncher() {
    KBISET set = KBICreate(0);
    ASSERT_NE(set, nullptr);
    auto text = [&](int g, int i, int f, const std::string &t) { KBISet(set, g, i, f, t.data(), (int)t.size()); };
    text(0, 0xFFFF, FIELD_GROUP_TITLE, "\x83\x5c\x81\x5b\x83\x58");  // ソース
    std::string flag = U32(5), hot = U16(0x0674);
    KBISet(set, 0, 0xFFFF, FIELD_GROUP_FLAG, flag.data(), 4);
    KBISet(set, 0, 0xFFFF, FIELD_GROUP_HOT_KEY, hot.data(), 2);
    text(0, 3, FIELD_TITLE, "\x83\x7c\x83\x5d");  // ポゾ
    text(0, 3, FIELD_FILE1, "C:\\\x83\x5c\\a.exe");
    text(0, 3, FIELD_PARAM2, "");
    std::string minus = U32(0xFFFFFFFFu);
    KBISet(set, 0, 3, FIELD_FLAG, minus.data(), 4);
    text(4, 17, FIELD_TITLE, "x");
    KBIRelease(set);
    SetOpDWORD("ActStyle", 7);
    SetOpDWORD("SGroup", 2);
    SetOpDWORD("MaxGroup", 10);
    SetOpDWORD("TipTextTime", 0);
    SetOpDWORD("640,480", 9);
  }

  std::vector<std::string> UndoFiles() {
    std::vector<std::string> names;
    ScratchDirList(data + kSep + "Undo", &names);
    return names;
  }

  static void ScratchDirList(const std::string &folder, std::vector<std::string> *names) {
    OsListFolder(folder.c_str(), [](const char *name, void *ctx) { ((std::vector<std::string> *)ctx)->push_back(name); },
                 names);
    std::sort(names->begin(), names->end());
  }

#ifdef _WIN32
  const std::string kSep = "\\";
#else
  const std::string kSep = "/";
#endif
};

inline std::string Replace(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// ---- The command line ----

}  // namespace kbktest
