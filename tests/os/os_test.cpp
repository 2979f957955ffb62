// The seam's file helpers and texts, natively and under Wine.
#include "os/os.h"
#include "jtext.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kbktest;

namespace {

#ifdef _WIN32
const char kSep = '\\';
unsigned long ThisProcess() { return GetCurrentProcessId(); }
#else
const char kSep = '/';
unsigned long ThisProcess() { return (unsigned long)getpid(); }
#endif

// A process of our own that exists until End(); its id then names no
// process any more.
class ChildProcess {
 public:
  ChildProcess() {
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // This very program, never let run: it only has to exist.
    if (CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &info_))
      pid_ = info_.dwProcessId;
#else
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) pause();
    }
    if (pid > 0) pid_ = (unsigned long)pid;
#endif
    EXPECT_NE(pid_, 0ul) << "no child process";
  }
  ~ChildProcess() { End(); }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  unsigned long pid() const { return pid_; }
  void End() {
    if (ended_ || pid_ == 0) return;
    ended_ = true;
#ifdef _WIN32
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
#else
    kill((pid_t)pid_, SIGKILL);
    waitpid((pid_t)pid_, nullptr, 0);
#endif
  }

 private:
  unsigned long pid_ = 0;
  bool ended_ = false;
#ifdef _WIN32
  PROCESS_INFORMATION info_{};
#endif
};

std::string TempName(unsigned long pid, unsigned counter) {
  char name[64];
  snprintf(name, sizeof name, "~kbk%lx_%u.tmp", pid, counter);
  return name;
}

}  // namespace

TEST(OsTexts, StringTableAndLiteralsAreCodePage932) {
#ifdef _WIN32
  ASSERT_EQ(GetACP(), 932u) << "Wine must run with LANG=ja_JP.UTF-8";
#endif
  // "Kavelランチャー バックアップ": ー is 81 5B, a trail byte that is "[".
  EXPECT_EQ(std::string(JT_CAPTION), std::string("Kavel\x83\x89\x83\x93\x83\x60\x83\x83\x81\x5b\x20"
                                                 "\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76"));
  EXPECT_EQ(ProgramString(4), "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x93\xc7\x8d\x9e\x82\xde\x82\xb1"
                              "\x82\xc6\x82\xaa\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                              "\x82\xbd\x81\x42");
  char small[5];
  EXPECT_EQ(OsLoadString(OsProgramInstance(), 30597, small, sizeof small), 4);
  EXPECT_EQ(std::string(small), "\x83\x6f\x83\x62");
  EXPECT_EQ(ProgramString(11), "");
}

TEST(OsFiles, SiblingTempPathStaysInTheTargetsFolder) {
  char out[OS_TEMP_PATH_MAX];
#ifdef _WIN32
  // ソ is 83 5C: its trail byte must not be taken for a separator.
  ASSERT_EQ(OsSiblingTempPath("C:\\dir\\\x83\x5c" "file.kbk", out, sizeof out), 0);
  EXPECT_EQ(std::strncmp(out, "C:\\dir\\~kbk", 11), 0) << out;
#else
  ASSERT_EQ(OsSiblingTempPath("/dir/sub/file.kbk", out, sizeof out), 0);
  EXPECT_EQ(std::strncmp(out, "/dir/sub/~kbk", 13), 0) << out;
#endif
  ASSERT_EQ(OsSiblingTempPath("file.kbk", out, sizeof out), 0);
  unsigned long pid = 0;
  EXPECT_EQ(OsParseTempName(out, &pid), 1) << out;
  EXPECT_EQ(pid, ThisProcess());
  // The longest path a user gives, with its folder as long as it can be:
  // the name still fits beside it; only a buffer too small refuses it.
  const std::string folder = std::string(OS_MAX_PATH - 3, 'a') + "/";
  ASSERT_EQ(OsSiblingTempPath((folder + "f").c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out).substr(0, folder.size()), folder);
  EXPECT_EQ(OsParseTempName(out + folder.size(), &pid), 1) << out;
  EXPECT_EQ(OsSiblingTempPath((folder + "f").c_str(), out, folder.size() + 8), -1);
  EXPECT_EQ(out[0], '\0');
}

// A joined path takes its bytes and its NUL: a buffer one byte smaller is
// refused, and nothing is written past it.
TEST(OsFiles, JoinPathFillsTheBufferExactlyOrRefuses) {
  const std::string name = "name.kbk", joined = std::string("dir") + kSep + name;
  for (const std::string &folder : {std::string("dir"), std::string("dir") + kSep}) {
    SCOPED_TRACE(folder);
    const size_t need = joined.size() + 1;
    std::vector<char> buf(need + 1, '#');
    ASSERT_EQ(OsJoinPath(folder.c_str(), name.c_str(), buf.data(), need), 0);
    EXPECT_EQ(std::string(buf.data()), joined);
    EXPECT_EQ(buf[need], '#');
    std::fill(buf.begin(), buf.end(), '#');
    EXPECT_EQ(OsJoinPath(folder.c_str(), name.c_str(), buf.data(), need - 1), -1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(std::string(buf.data() + 1, need), std::string(need, '#'));
  }
}

TEST(OsFiles, OnlyTheSeamsOwnTemporaryNamesAreRecognised) {
  const struct {
    const char *name;
    unsigned long pid;  // 0: not one of ours
  } rows[] = {
    {"~kbk1f_2.tmp", 0x1f}, {"~kbkfffffff3_0.tmp", 0xfffffff3u}, {"~kbk10_4294967295.tmp", 0x10},
    {"~kbk01f_2.tmp", 0}, {"~kbk1F_2.tmp", 0}, {"~KBK1f_2.tmp", 0}, {"~kbk_2.tmp", 0}, {"~kbk1f_.tmp", 0},
    {"~kbk1f_02.tmp", 0}, {"~kbk1f_2.tmp.bak", 0}, {"~kbk1f_2.TMP", 0}, {"x~kbk1f_2.tmp", 0},
    {"~kbk123456789_1.tmp", 0}, {"~kbk1f_4294967296.tmp", 0}, {"~kbk0_1.tmp", 0}, {"~kbk1f-2.tmp", 0},
    {"~kbk1f_2", 0}, {"", 0},
  };
  for (const auto &row : rows) {
    unsigned long pid = 77;
    EXPECT_EQ(OsParseTempName(row.name, &pid), row.pid != 0 ? 1 : 0) << row.name;
    EXPECT_EQ(pid, row.pid != 0 ? row.pid : 77) << row.name;
  }
}

TEST(OsFiles, AtomicWriteReplacesOrKeepsTheTarget) {
  ScratchDir dir;
  std::string target = dir.File("t.kbk");
  WriteFileBytes(target, "old");
  ASSERT_EQ(OsWriteFileAtomic(target.c_str(), "new bytes", 9), 0);
  EXPECT_EQ(ReadFileBytes(target), "new bytes");

  static int failOn;
  static int seen;
  for (int op : {OS_OP_OPEN, OS_OP_WRITE, OS_OP_FLUSH, OS_OP_CLOSE, OS_OP_REPLACE}) {
    // The temporary file is closed after its rename (on Windows, through
    // its held handle), which a failed close (of bytes already pushed to
    // disk) cannot undo.
    if (op == OS_OP_CLOSE) continue;
    failOn = op;
    seen = 0;
    OsSetFaultHook([](OsFileOp o, const char *) { return (int)o == failOn && ++seen == 1 ? 1 : 0; });
    EXPECT_EQ(OsWriteFileAtomic(target.c_str(), "other", 5), OS_NOT_REPLACED) << "op " << op;
    OsSetFaultHook(nullptr);
    EXPECT_EQ(ReadFileBytes(target), "new bytes") << "op " << op;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"t.kbk"}) << "op " << op;
  }
}

// A temporary name that is there already (another save's file, a link left
// in its place) is never opened or written into: another name is drawn, and
// a save that finds every name it draws taken fails with nothing changed.
std::vector<std::string> g_taken;
int g_takeLeft;
int TakeTemporaryNames(OsFileOp op, const char *path) {
  if (op == OS_OP_OPEN && g_takeLeft > 0 && std::strstr(path, "~kbk") != nullptr) {
    --g_takeLeft;
    WriteFileBytes(path, "theirs");
    g_taken.push_back(path);
  }
  return 0;
}

TEST(OsFiles, ATakenTemporaryNameIsLeftToItsOwnerAndAnotherDrawn) {
  ScratchDir dir;
  const std::string target = dir.File("t.kbk");
  const struct {
    int taken;
    int result;
  } rows[] = {{1, OS_REPLACED}, {5, OS_REPLACED}, {1000, OS_NOT_REPLACED}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.taken);
    WriteFileBytes(target, "old");
    g_taken.clear();
    g_takeLeft = row.taken;
    OsSetFaultHook(TakeTemporaryNames);
    int rc = OsWriteFileAtomic(target.c_str(), "new", 3);
    OsSetFaultHook(nullptr);
    EXPECT_EQ(rc, row.result);
    EXPECT_EQ(ReadFileBytes(target), row.result == OS_REPLACED ? "new" : "old");
    ASSERT_FALSE(g_taken.empty());
    if (row.taken < 1000) {
      EXPECT_EQ(g_taken.size(), (size_t)row.taken);
    }
    for (const std::string &name : g_taken) {
      EXPECT_EQ(ReadFileBytes(name), "theirs") << name;
      std::remove(name.c_str());
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"t.kbk"});
  }
}

// Reads at positions come from runs read ahead: any order of small and
// large pieces, across the runs' ends and past the end of the file, gives
// the file's bytes, and each piece is one read for the fault hook.
TEST(OsFiles, ReadsAtPositionsGiveTheFilesBytes) {
  ScratchDir dir;
  std::string path = dir.File("r.bin");
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += (char)(i * 7 + i / 251);
  WriteFileBytes(path, bytes);
  OsFile *f = OsFileOpen(path.c_str(), OS_OPEN_READ_EXCLUSIVE);
  ASSERT_NE(f, nullptr);
  struct Piece {
    uint64_t pos;
    size_t size;
  };
  const Piece pieces[] = {{0, 100},     {100, 1834},  {65500, 100},  {65536, 10},    {10, 10},
                          {130000, 30000}, {199990, 100}, {200000, 5}, {250000, 5},    {65535, 16384},
                          {131072, 1},  {0, 200000}};
  static int reads;
  reads = 0;
  OsSetFaultHook([](OsFileOp op, const char *) {
    if (op == OS_OP_READ) ++reads;
    return 0;
  });
  std::vector<char> buf(200000);
  int n = 0;
  for (const Piece &p : pieces) {
    SCOPED_TRACE(std::to_string(p.pos) + "+" + std::to_string(p.size));
    size_t got = 99;
    ASSERT_EQ(OsFileReadAt(f, p.pos, buf.data(), p.size, &got), 0);
    size_t want = p.pos >= bytes.size() ? 0 : std::min(p.size, bytes.size() - (size_t)p.pos);
    ASSERT_EQ(got, want);
    EXPECT_EQ(std::string(buf.data(), got), bytes.substr(std::min((size_t)p.pos, bytes.size()), want));
    EXPECT_EQ(reads, ++n);
  }
  OsSetFaultHook([](OsFileOp op, const char *) { return op == OS_OP_READ ? 1 : 0; });
  size_t got = 99;
  EXPECT_EQ(OsFileReadAt(f, 100, buf.data(), 10, &got), -1);  // even from bytes read ahead
  EXPECT_EQ(got, 0u);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(OsFileClose(f), 0);
}

TEST(OsFiles, TempFilePathEndsInTheName) {
  char out[OS_MAX_PATH];
  ASSERT_EQ(OsTempFilePath("KBackup.tmp", out, sizeof out), 0);
  std::string path(out);
#ifdef _WIN32
  EXPECT_EQ(path.substr(path.size() - 12), "\\KBackup.tmp");
#else
  EXPECT_EQ(path.substr(path.size() - 12), "/KBackup.tmp");
#endif
  // The folder's own separator is the only one before the name.
  ASSERT_GT(path.size(), 13u);
  EXPECT_NE(path[path.size() - 13], path[path.size() - 12]) << path;
  char tiny[8];
  EXPECT_EQ(OsTempFilePath("KBackup.tmp", tiny, sizeof tiny), -1);
  EXPECT_EQ(tiny[0], '\0');
}

#ifndef _WIN32
// The temporary folder (TMPDIR, its own "/" added) and the name fill
// the buffer exactly, or are refused without a byte written past it; a path
// longer than a path may be is refused whatever the buffer.
TEST(OsFiles, TempFilePathFillsTheBufferExactlyOrRefuses) {
  const struct {
    size_t folder, cap;
    int rc;
  } rows[] = {
      {100, 113, 0}, {100, 112, -1},  // "/t..t" + "/KBackup.tmp": 112 bytes and the NUL
      {247, 260, 0}, {248, 600, -1},  // the longest path, OS_MAX_PATH with the NUL, and one more
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << row.folder << " " << row.cap);
    const std::string folder = "/" + std::string(row.folder - 1, 't');
    const char *old = getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", folder.c_str(), 1);
    std::vector<char> buf(row.cap + 1, '#');
    int rc = OsTempFilePath("KBackup.tmp", buf.data(), row.cap);
    if (old != nullptr)
      setenv("TMPDIR", saved.c_str(), 1);
    else
      unsetenv("TMPDIR");
    EXPECT_EQ(rc, row.rc);
    EXPECT_EQ(std::string(buf.data()), row.rc == 0 ? folder + "/KBackup.tmp" : "");
    EXPECT_EQ(buf[row.cap], '#');
  }
}
#endif

// Paths as long as the store and the writer take, in folders as long as
// leaves room for a name: every file call of the seam reaches them (on
// Windows past the limit of the ANSI calls).
TEST(OsFiles, LongPathsCanBeWrittenReplacedListedAndDeleted) {
  ScratchDir dir;
  const struct {
    size_t folder, path;
  } rows[] = {{249, 255}, {253, 259}, {281, 287}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    const std::string folder = MakeLongFolder(dir.path() + kSep + std::to_string(row.path), row.folder);
    const std::string name(row.path - row.folder - 1, 'f');
    const std::string target = folder + kSep + name;
    ASSERT_EQ(target.size(), row.path);
    ASSERT_EQ(OsWriteFileAtomic(target.c_str(), "one", 3), 0);
    ASSERT_EQ(OsWriteFileAtomic(target.c_str(), "two!", 4), 0);  // over the file
    EXPECT_EQ(OsFileExists(target.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(target), "two!");
    char *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(OsReadWholeFile(target.c_str(), &data, &size), 0);
    EXPECT_EQ(std::string(data, size), "two!");
    OsFree(data);
    std::vector<std::string> listed;
    ASSERT_EQ(OsListFolder(folder.c_str(), [](const char *n, void *c) { ((std::vector<std::string> *)c)->push_back(n); },
                           &listed), 0);
    EXPECT_EQ(listed, std::vector<std::string>{name});
    const std::string sub = folder + kSep + "s";
    EXPECT_EQ(OsMakeFolder(sub.c_str()), 0);
    EXPECT_EQ(OsIsFolder(sub.c_str()), 1);
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{name, "s"}));
    EXPECT_EQ(OsDeleteFile(target.c_str()), 0);
    EXPECT_EQ(OsFileExists(target.c_str()), 0);
  }
}

// A killed save leaves its temporary file: the next save into that folder
// removes it, and nothing else.
TEST(OsFiles, ASaveRemovesTheTemporariesOfGoneProcessesOnly) {
  ScratchDir dir;
  ScratchDir other;
  ChildProcess goneChild, liveChild;
  goneChild.End();
  const unsigned long gone = goneChild.pid(), live = liveChild.pid();
  ASSERT_EQ(OsProcessExists(gone), 0);
  ASSERT_EQ(OsProcessExists(live), 1);
  ASSERT_EQ(OsProcessExists(ThisProcess()), 1);

  const std::string stale = TempName(gone, 1), stale2 = TempName(gone, 4294967295u);
  std::vector<std::string> kept = {
    TempName(live, 3),           // a save under way in another process
    TempName(ThisProcess(), 9),  // our own
    TempName(gone, 1) + ".bak", "x" + TempName(gone, 1), "~KBK" + TempName(gone, 1).substr(4),
    "~kbk0" + TempName(gone, 1).substr(4), "t.kbk",
  };
  for (const std::string &name : kept) WriteFileBytes(dir.File(name), "keep");
  WriteFileBytes(dir.File(stale), "stale");
  WriteFileBytes(dir.File(stale2), "stale");
  const std::string folderLikeOne = TempName(gone, 2);
  ASSERT_EQ(OsMakeFolder(dir.File(folderLikeOne).c_str()), 0);
  kept.push_back(folderLikeOne);
  WriteFileBytes(other.File(stale), "elsewhere");  // not the folder saved into

  ASSERT_EQ(OsWriteFileAtomic(dir.File("t.kbk").c_str(), "new", 3), 0);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.List(), kept);
  EXPECT_EQ(ReadFileBytes(dir.File("t.kbk")), "new");
  EXPECT_EQ(other.List(), std::vector<std::string>{stale});

  // Once its process is gone, the other save's file goes too.
  liveChild.End();
  ASSERT_EQ(OsWriteFileAtomic(dir.File("t.kbk").c_str(), "newer", 5), 0);
  kept.erase(std::find(kept.begin(), kept.end(), TempName(live, 3)));
  EXPECT_EQ(dir.List(), kept);
}

#ifndef _WIN32
std::vector<std::pair<OsFileOp, std::string>> g_ops;

// A private file stays private: the temporary file takes the target's
// permission bits before it holds any byte, and keeps them through the
// replace; so does a file that OsReplaceFile puts over one.
TEST(OsFiles, AReplacedFileKeepsItsPermissionBits) {
  ScratchDir dir;
  const std::string target = dir.File("t.kbk");
  static mode_t s_modeAtFirstWrite;
  for (mode_t mode : {0600, 0640, 0604, 0755}) {
    SCOPED_TRACE(mode);
    WriteFileBytes(target, "old");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    s_modeAtFirstWrite = 0;
    OsSetFaultHook([](OsFileOp op, const char *path) {
      struct stat st;
      if (op == OS_OP_WRITE && s_modeAtFirstWrite == 0 && stat(path, &st) == 0) s_modeAtFirstWrite = st.st_mode & 0777;
      return 0;
    });
    ASSERT_EQ(OsWriteFileAtomic(target.c_str(), "new", 3), 0);
    OsSetFaultHook(nullptr);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(s_modeAtFirstWrite, mode);

    const std::string made = dir.File("made");
    WriteFileBytes(made, "made");
    ASSERT_EQ(chmod(made.c_str(), 0666), 0);
    ASSERT_EQ(OsReplaceFile(made.c_str(), target.c_str()), 0);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(ReadFileBytes(target), "made");
  }
}

// A copy keeps the original's permission bits: a new copy (FILE.bak, a
// temporary one) the source's, from before its first byte; a copy over a
// file that file's, as every save does.
TEST(OsFiles, ACopyKeepsTheOriginalsPermissionBits) {
  ScratchDir dir;
  const std::string source = dir.File("s.kbk"), over = dir.File("over.kbk");
  static mode_t s_modeAtFirstWrite;
  for (mode_t mode : {0600, 0640, 0444}) {
    SCOPED_TRACE(mode);
    WriteFileBytes(source, "private");
    ASSERT_EQ(chmod(source.c_str(), mode), 0);
    struct {
      const std::string target;
      bool replace;
    } copies[] = {{dir.File("s.kbk.bak"), false}, {dir.File("fresh.tmp"), true}};
    for (const auto &c : copies) {
      s_modeAtFirstWrite = 0;
      OsSetFaultHook([](OsFileOp op, const char *path) {
        struct stat st;
        if (op == OS_OP_WRITE && s_modeAtFirstWrite == 0 && stat(path, &st) == 0) s_modeAtFirstWrite = st.st_mode & 0777;
        return 0;
      });
      int rc = c.replace ? OsCopyFileAtomic(source.c_str(), c.target.c_str())
                         : OsCopyFileAtomicNew(source.c_str(), c.target.c_str());
      OsSetFaultHook(nullptr);
      ASSERT_EQ(rc, OS_REPLACED) << c.target;
      struct stat st;
      ASSERT_EQ(stat(c.target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, mode) << c.target;
      EXPECT_EQ(s_modeAtFirstWrite, mode) << c.target;
      chmod(c.target.c_str(), 0600);
      OsDeleteFile(c.target.c_str());
    }
    WriteFileBytes(over, "old");
    ASSERT_EQ(chmod(over.c_str(), 0604), 0);
    ASSERT_EQ(OsCopyFileAtomic(source.c_str(), over.c_str()), OS_REPLACED);
    struct stat st;
    ASSERT_EQ(stat(over.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    chmod(source.c_str(), 0600);
  }
}

// What is not a plain file never holds a read up, nor is listed; a save
// through a symbolic link updates the file it names and leaves the link.
TEST(OsFiles, FifosAreNotReadAndLinksAreFollowed) {
  ScratchDir dir;
  const std::string fifo = dir.File("KBackup-20240101-000000.kbk");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (int mode : {OS_OPEN_READ, OS_OPEN_READ_EXCLUSIVE}) {
    EXPECT_EQ(OsFileOpen(fifo.c_str(), mode), nullptr);  // at once: no writer is waited for
    EXPECT_EQ(OsLastFailure(nullptr), OS_FAILURE_ACCESS);
  }
  char *data = nullptr;
  size_t size = 0;
  EXPECT_EQ(OsReadWholeFile(fifo.c_str(), &data, &size), -1);
  std::vector<std::string> listed;
  ASSERT_EQ(OsListFolder(dir.path().c_str(), [](const char *n, void *c) { ((std::vector<std::string> *)c)->push_back(n); },
                         &listed), 0);
  EXPECT_EQ(listed, std::vector<std::string>{});

  const std::string real = dir.File("real.kbk"), link = dir.File("link.kbk"), chain = dir.File("chain.kbk");
  WriteFileBytes(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(symlink("real.kbk", link.c_str()), 0);
  ASSERT_EQ(symlink(link.c_str(), chain.c_str()), 0);  // absolute, to a relative one
  ASSERT_EQ(OsWriteFileAtomic(chain.c_str(), "new", 3), OS_REPLACED);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(chain.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(real), "new");
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link to no file yet: the file is made where it points.
  const std::string dangling = dir.File("dangling.kbk");
  ASSERT_EQ(symlink("later.kbk", dangling.c_str()), 0);
  ASSERT_EQ(OsWriteFileAtomic(dangling.c_str(), "made", 4), OS_REPLACED);
  EXPECT_EQ(ReadFileBytes(dir.File("later.kbk")), "made");
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The rename is pushed to disk with its folder, through the seam where the
// fault hook sees it; a push that fails is told apart: the rename is done.
TEST(OsFiles, AReplaceIsPushedToDiskWithItsFolder) {
  ScratchDir dir;
  const std::string target = dir.File("t.kbk");
  WriteFileBytes(target, "old");
  g_ops.clear();
  OsSetFaultHook([](OsFileOp op, const char *path) {
    g_ops.emplace_back(op, path);
    return 0;
  });
  ASSERT_EQ(OsWriteFileAtomic(target.c_str(), "new", 3), 0);
  OsSetFaultHook(nullptr);
  // The temporary file is closed (its lock let go) after its rename.
  ASSERT_GE(g_ops.size(), 3u);
  EXPECT_EQ(g_ops[g_ops.size() - 3], std::make_pair(OS_OP_REPLACE, target));
  EXPECT_EQ(g_ops[g_ops.size() - 2], std::make_pair(OS_OP_SYNC_FOLDER, dir.path() + "/"));
  EXPECT_EQ(g_ops.back().first, OS_OP_CLOSE);

  OsSetFaultHook([](OsFileOp op, const char *) { return op == OS_OP_SYNC_FOLDER ? 1 : 0; });
  EXPECT_EQ(OsWriteFileAtomic(target.c_str(), "newer", 5), OS_REPLACED_NOT_DURABLE);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(ReadFileBytes(target), "newer");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"t.kbk"});
  WriteFileBytes(dir.File("made"), "made");
  OsSetFaultHook([](OsFileOp op, const char *) { return op == OS_OP_SYNC_FOLDER ? 1 : 0; });
  EXPECT_EQ(OsReplaceFile(dir.File("made").c_str(), target.c_str()), OS_REPLACED_NOT_DURABLE);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(ReadFileBytes(target), "made");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"t.kbk"});

  // A bare name's folder is the current one.
  g_ops.clear();
  OsSetFaultHook([](OsFileOp op, const char *path) {
    g_ops.emplace_back(op, path);
    return 0;
  });
  ASSERT_EQ(OsWriteFileAtomic("bare.kbk", "b", 1), 0);
  OsSetFaultHook(nullptr);
  EXPECT_EQ(g_ops[g_ops.size() - 2], std::make_pair(OS_OP_SYNC_FOLDER, std::string(".")));
  std::remove("bare.kbk");
}

// A commit puts in place only the file it holds: a file another program put
// under the temporary's name is left there, and the target stays as it was.
TEST(OsFiles, ACommitNeverPutsAFileInTheTemporarysPlaceOverTheTarget) {
  ScratchDir dir;
  const std::string target = dir.File("t.kbk");
  WriteFileBytes(target, "old");
  OsAtomicFile *a = OsAtomicBegin(target.c_str(), OS_DURABLE);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(OsAtomicWrite(a, "new", 3), 0);
  std::vector<std::string> names = dir.List();
  ASSERT_EQ(names.size(), 2u);
  const std::string temp = dir.File(names[0] == "t.kbk" ? names[1] : names[0]);
  ASSERT_EQ(unlink(temp.c_str()), 0);
  WriteFileBytes(temp, "foreign");
  EXPECT_EQ(OsAtomicCommit(a), OS_NOT_REPLACED);
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(ReadFileBytes(temp), "foreign");
  EXPECT_EQ(dir.List(), names);
}

// A file system without RENAME_NOREPLACE: renameat2 refuses the flag, as
// such a file system does, while `g_noRenameNoReplace` is set.
bool g_noRenameNoReplace;
extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) noexcept {
  if (g_noRenameNoReplace) {
    errno = EINVAL;
    return -1;
  }
  return (int)syscall(SYS_renameat2, fromDir, from, toDir, to, flags);
}

// There a new name is made by a link where no name is: the temporary's own
// name goes once the link is made, and a name that is there is refused.
TEST(OsFiles, ANewNameWithoutNoReplaceRenamesLeaveOneNameOnly) {
  ScratchDir dir;
  const std::string source = dir.File("s.kbk"), target = dir.File("t.kbk");
  WriteFileBytes(source, "source");
  g_noRenameNoReplace = true;
  int made = OsCopyFileAtomicNew(source.c_str(), target.c_str());
  WriteFileBytes(source, "changed");
  int again = OsCopyFileAtomicNew(source.c_str(), target.c_str());
  g_noRenameNoReplace = false;
  EXPECT_EQ(made, OS_REPLACED);
  EXPECT_EQ(again, OS_TARGET_EXISTS);
  EXPECT_EQ(ReadFileBytes(target), "source");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"s.kbk", "t.kbk"}));
}

// The folders that fsync pushed while `g_watchedFile` is watched, each with
// what that file held at the moment: the system call itself, which the
// seam's hooks and trace only report.
struct FolderPush {
  dev_t dev;
  ino_t ino;
  std::string file;
};
std::string g_watchedFile;
std::vector<FolderPush> g_folderPushes;

extern "C" int fsync(int fd) {
  struct stat st;
  if (!g_watchedFile.empty() && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    g_folderPushes.push_back({st.st_dev, st.st_ino, ReadFileBytes(g_watchedFile)});
  return (int)syscall(SYS_fsync, fd);
}

// A replace pushes its folder to disk once the new file is in place.
TEST(OsFiles, TheFolderOfAReplaceIsSyncedAfterTheRename) {
  ScratchDir dir;
  const std::string target = dir.File("t.kbk");
  struct stat folder;
  ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
  const struct {
    const char *name;
    int (*replace)(const std::string &target, const std::string &made);
  } rows[] = {
      {"OsWriteFileAtomic",
       [](const std::string &t, const std::string &) { return OsWriteFileAtomic(t.c_str(), "new", 3); }},
      {"OsReplaceFile", [](const std::string &t, const std::string &made) {
         WriteFileBytes(made, "new");
         return OsReplaceFile(made.c_str(), t.c_str());
       }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(target, "old");
    g_folderPushes.clear();
    g_watchedFile = target;
    int rc = row.replace(target, dir.File("made"));
    g_watchedFile.clear();
    EXPECT_EQ(rc, OS_REPLACED);
    std::vector<std::string> seen;
    for (const FolderPush &push : g_folderPushes)
      if (push.dev == folder.st_dev && push.ino == folder.st_ino) seen.push_back(push.file);
    EXPECT_EQ(seen, std::vector<std::string>{"new"});
  }
}

// Another user's live process: kill() is refused with EPERM, and the
// process counts as alive. Root asks from a child that has taken another
// user's id, about its parent; any other user asks about process 1.
TEST(OsFiles, AnotherUsersLiveProcessCountsAsAlive) {
  enum { kAlive = 10, kGone = 11, kNoOtherUser = 12 };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pid_t other = getppid();
    if (geteuid() != 0)
      other = 1;
    else if (setuid(65534) != 0)
      _exit(kNoOtherUser);
    if (kill(other, 0) == 0 || errno != EPERM) _exit(kNoOtherUser);
    _exit(OsProcessExists((unsigned long)other) == 1 ? kAlive : kGone);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoOtherUser) GTEST_SKIP() << "no process of another user to ask about";
  EXPECT_EQ(WEXITSTATUS(status), kAlive);
}
#endif
