// The states a power cut can leave on disk, enumerated from a recorded trace
// of every file operation of a job (the seam's trace hook), and checked one
// by one: the user's file is byte for byte the old one or the complete new
// one (never empty, partial or missing when one existed), and no other file
// that is not one of our temporaries holds anything but its old or its new
// bytes. After the job has reported success, every state holds the new file.
//
// The trace is replayed on a model of the disk: file contents, and folders
// whose entries (create, rename, delete, make-folder) form a log. The file
// system is assumed to be one of these two (the native build uses the first,
// the Windows build under Wine the second):
//
// POSIX, a journaling file system in its default mode (ext4 data=ordered),
// read strictly:
//   - A file's bytes written since its last fsync may be lost in part or
//     reach the disk in any order: any subset of its pending 4 KiB pieces
//     survives (unwritten gaps read as zeros); an O_TRUNC not yet synced may
//     be lost too. An fsync of the file makes all of its bytes durable.
//   - Entries of a folder (a file created, renamed, deleted, a folder made in
//     it) that no fsync of that folder has followed may or may not have
//     happened: any prefix of them survives, in order (one journal), each
//     folder on its own. An fsync of a folder makes every earlier entry of
//     that folder durable, and nothing else: not the folder's own entry in
//     its parent, not the bytes of the files it names.
//   - A folder whose own entry was lost takes everything in it along.
//
// Windows, NTFS with write-through replace:
//   - File bytes as above; FlushFileBuffers makes a file's bytes durable.
//   - Folder entries go into one log for the volume: a crash keeps any
//     prefix of the entries not yet committed, in order. MoveFileEx with
//     MOVEFILE_WRITE_THROUGH returns once the move is on disk, which commits
//     the log up to and including it; nothing else is taken to commit it.
//
// The states: for every point of the trace (before the first operation,
// after each one), every choice of surviving folder entries the model
// allows, and for the files with pending bytes: all lost, all kept, each
// prefix of the pieces, each with one piece missing, each piece alone, and
// seeded random subsets. States that come out the same are counted once.
#include "app/restore_flow.h"
#include "engine/engine.h"
#include "engine/undo.h"
#include "launcher/KStdLib.h"
#include "launcher/stub/kstdlib/KStdStub.h"
#include "legacy/legacy.h"
#include "legacy_builder.h"
#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace kbktest;
namespace fs = std::filesystem;

namespace {

const std::string kSo = "\x83\x5c", kZo = "\x83\x5d", kPo = "\x83\x7c";
const size_t kPiece = 4096;
const OsWindow kOwner = (OsWindow)0x5150;

#ifdef _WIN32
const bool kWindowsModel = true;
#else
const bool kWindowsModel = false;
#endif

// ---- The trace ----

struct TracedOp {
  OsFileOp op;
  std::string path, from;
  int mode = 0;
  bool writeThrough = false;
  uint64_t offset = 0;
  std::string data;
  int result = 0;
};

class TraceRecorder {
 public:
  TraceRecorder() {
    active_ = this;
    OsSetTraceHook(Hook);
  }
  ~TraceRecorder() {
    OsSetTraceHook(nullptr);
    active_ = nullptr;
  }
  std::vector<TracedOp> ops;

 private:
  static void Hook(const OsTraceEvent *e) {
    TracedOp op;
    op.op = e->op;
    op.path = e->path ? e->path : "";
    op.from = e->from ? e->from : "";
    op.mode = e->mode;
    op.writeThrough = e->writeThrough != 0;
    op.offset = e->offset;
    if (e->op == OS_OP_WRITE && e->data != nullptr) op.data.assign((const char *)e->data, e->size);
    op.result = e->result;
    active_->ops.push_back(op);
  }
  static TraceRecorder *active_;
};
TraceRecorder *TraceRecorder::active_;

std::string Describe(const TracedOp &op) {
  static const char *const kNames[] = {"OPEN", "READ", "WRITE", "FLUSH", "CLOSE", "REPLACE",
                                       "DELETE", "COPY", "MAKE_FOLDER", "SYNC_FOLDER"};
  std::string s = (unsigned)op.op < sizeof kNames / sizeof *kNames ? kNames[op.op] : "OP" + std::to_string(op.op);
  if (op.op == OS_OP_REPLACE) s += " " + op.from + " ->";
  s += " " + op.path;
  if (op.op == OS_OP_OPEN) s += op.mode == OS_OPEN_CREATE ? " (create)" : " (existing)";
  if (op.op == OS_OP_WRITE) s += " @" + std::to_string(op.offset) + " +" + std::to_string(op.data.size());
  if (op.op == OS_OP_REPLACE && op.writeThrough) s += " (write-through)";
  if (op.result != 0) s += " [failed]";
  return s;
}

// ---- Paths: one spelling for each file, separators and (Windows) case folded ----

std::string Norm(const std::string &path) {
  std::string out;
  bool lastSeparator = false;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = (unsigned char)path[i];
#ifdef _WIN32
    if (IsDBCSLeadByte(c) && i + 1 < path.size()) {
      out += path.substr(i, 2);
      ++i;
      lastSeparator = false;
      continue;
    }
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
#endif
    if (c == '/') {
      if (lastSeparator) continue;
      lastSeparator = true;
    } else {
      lastSeparator = false;
    }
    out += (char)c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string Parent(const std::string &key) {
  size_t cut = key.rfind('/');
  return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

std::string BaseName(const std::string &key) {
  size_t cut = key.rfind('/');
  return cut == std::string::npos ? key : key.substr(cut + 1);
}

// Our temporary files, which a crash may leave behind (the next save clears
// them); anything else must be whole.
bool IsTemporaryName(const std::string &key) {
  std::string name = BaseName(key);
  std::string lower;
  for (char c : name) lower += (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
  auto endsWith = [&](const std::string &tail) {
    return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
  };
  return lower.compare(0, 4, "~kbk") == 0 || endsWith(".part");
}

// Files (key -> bytes) and folders under the roots, as they are on disk.
struct Tree {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
};

Tree ReadTree(const std::vector<std::string> &roots) {
  Tree tree;
  for (const std::string &root : roots) {
    tree.folders.insert(Norm(root));
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string key = Norm(it->path().string());
      if (it->is_directory(ec))
        tree.folders.insert(key);
      else
        tree.files[key] = ReadFileBytes(it->path().string());
    }
  }
  return tree;
}

// ---- The model of the disk ----

struct Piece {
  bool truncate = false;
  uint64_t offset = 0;
  std::string bytes;
};

struct Inode {
  std::string synced;  // on disk for sure
  std::string live;    // what the running system reads
  std::vector<Piece> pending;
};

struct Entry {
  enum Kind { kLink, kUnlink, kRename, kMakeFolder } kind;
  std::string path, from;
  int inode = -1;
  std::string folder;  // the folder whose entries it changes
  bool durable = false;
};

void ApplyPiece(std::string *content, const Piece &p) {
  if (p.truncate) {
    content->clear();
    return;
  }
  if (content->size() < p.offset + p.bytes.size()) content->resize(p.offset + p.bytes.size(), '\0');
  content->replace(p.offset, p.bytes.size(), p.bytes);
}

class DiskModel {
 public:
  explicit DiskModel(const Tree &initial) {
    for (const auto &f : initial.files) {
      Inode inode;
      inode.synced = inode.live = f.second;
      initialFiles_[f.first] = (int)inodes_.size();
      inodes_.push_back(inode);
    }
    initialFolders_ = liveFolders_ = initial.folders;
    liveFiles_ = initialFiles_;
  }

  // Replays one operation; false (with why) when the model cannot follow it.
  bool Apply(const TracedOp &op, std::string *why) {
    if (op.result != 0) return true;  // a failed operation changes nothing (a file that is not there yet)
    std::string key = Norm(op.path);
    switch (op.op) {
      case OS_OP_OPEN: {
        if (op.mode != OS_OPEN_CREATE) return true;
        auto it = liveFiles_.find(key);
        if (it != liveFiles_.end()) {
          Inode &inode = inodes_[(size_t)it->second];
          Piece cut;
          cut.truncate = true;
          inode.pending.push_back(cut);
          inode.live.clear();
          return true;
        }
        if (!liveFolders_.count(Parent(key))) return *why = "a file created in a folder the model does not know: " + key, false;
        liveFiles_[key] = (int)inodes_.size();
        inodes_.push_back(Inode());
        log_.push_back({Entry::kLink, key, "", liveFiles_[key], Parent(key), false});
        return true;
      }
      case OS_OP_WRITE: {
        auto it = liveFiles_.find(key);
        if (it == liveFiles_.end()) return *why = "a write to a file the model does not hold: " + key, false;
        Inode &inode = inodes_[(size_t)it->second];
        // One piece per 4 KiB page of the file that the write touches.
        uint64_t at = op.offset;
        size_t done = 0;
        while (done < op.data.size()) {
          size_t room = (size_t)(kPiece - at % kPiece);
          size_t n = std::min(room, op.data.size() - done);
          Piece p;
          p.offset = at;
          p.bytes = op.data.substr(done, n);
          ApplyPiece(&inode.live, p);
          inode.pending.push_back(p);
          at += n;
          done += n;
        }
        return true;
      }
      case OS_OP_FLUSH: {
        auto it = liveFiles_.find(key);
        if (it == liveFiles_.end()) return *why = "a flush of a file the model does not hold: " + key, false;
        Inode &inode = inodes_[(size_t)it->second];
        inode.synced = inode.live;
        inode.pending.clear();
        return true;
      }
      case OS_OP_REPLACE: {
        std::string from = Norm(op.from);
        auto it = liveFiles_.find(from);
        if (it == liveFiles_.end()) return *why = "a replace from a file the model does not hold: " + from, false;
        if (Parent(from) != Parent(key)) return *why = "a replace across folders (the model keeps folders apart): " + from, false;
        int inode = it->second;
        liveFiles_.erase(it);
        liveFiles_[key] = inode;
        log_.push_back({Entry::kRename, key, from, inode, Parent(key), false});
        if (kWindowsModel && op.writeThrough)
          for (Entry &e : log_) e.durable = true;
        return true;
      }
      case OS_OP_DELETE:
        if (!liveFiles_.erase(key)) return *why = "a delete of a file the model does not hold: " + key, false;
        log_.push_back({Entry::kUnlink, key, "", -1, Parent(key), false});
        return true;
      case OS_OP_MAKE_FOLDER:
        if (liveFolders_.count(key)) return true;
        if (!liveFolders_.count(Parent(key))) return *why = "a folder made in a folder the model does not know: " + key, false;
        liveFolders_.insert(key);
        log_.push_back({Entry::kMakeFolder, key, "", -1, Parent(key), false});
        return true;
      case OS_OP_SYNC_FOLDER:
        if (!kWindowsModel)
          for (Entry &e : log_)
            if (e.folder == key) e.durable = true;
        return true;
      default:
        return true;
    }
  }

  // What the running system sees: compared with the disk after the job.
  Tree Live() const {
    Tree t;
    t.folders = liveFolders_;
    for (const auto &f : liveFiles_) t.files[f.first] = inodes_[(size_t)f.second].live;
    return t;
  }

  // Calls `visit` with every state a crash now may leave (its description
  // for a failure message). Stops early when visit returns false.
  void ForEachCrashState(uint32_t seed, const std::function<bool(const Tree &, const std::string &)> &visit) const {
    // The entries that may or may not have happened, in groups each of
    // which keeps a prefix: per folder (POSIX) or the whole log (Windows).
    std::map<std::string, std::vector<size_t>> groups;
    for (size_t i = 0; i < log_.size(); ++i)
      if (!log_[i].durable) groups[kWindowsModel ? std::string() : log_[i].folder].push_back(i);
    std::vector<const std::vector<size_t> *> open;
    for (const auto &g : groups) open.push_back(&g.second);
    std::vector<size_t> keep(open.size(), 0);  // how many of each group's entries survive
    std::mt19937 rng(seed);
    for (;;) {
      std::vector<bool> happened(log_.size());
      for (size_t i = 0; i < log_.size(); ++i) happened[i] = log_[i].durable;
      std::string choice;
      for (size_t g = 0; g < open.size(); ++g) {
        for (size_t j = 0; j < keep[g]; ++j) happened[(*open[g])[j]] = true;
        choice += " " + std::to_string(keep[g]) + "/" + std::to_string(open[g]->size());
      }
      if (!VisitContents(happened, choice.empty() ? " all entries durable" : " entries kept:" + choice, &rng, visit)) return;
      size_t g = 0;
      while (g < open.size() && ++keep[g] > open[g]->size()) keep[g++] = 0;
      if (g == open.size()) return;
    }
  }

 private:
  bool VisitContents(const std::vector<bool> &happened, const std::string &choice, std::mt19937 *rng,
                     const std::function<bool(const Tree &, const std::string &)> &visit) const {
    // The names on disk after the surviving entries.
    std::map<std::string, int> names = initialFiles_;
    std::set<std::string> folders = initialFolders_;
    for (size_t i = 0; i < log_.size(); ++i) {
      if (!happened[i]) continue;
      const Entry &e = log_[i];
      switch (e.kind) {
        case Entry::kLink: names[e.path] = e.inode; break;
        case Entry::kUnlink: names.erase(e.path); break;
        case Entry::kRename: {
          auto it = names.find(e.from);
          if (it == names.end()) break;  // its creation did not survive
          names[e.path] = it->second;
          names.erase(e.from);
          break;
        }
        case Entry::kMakeFolder: folders.insert(e.path); break;
      }
    }
    for (auto it = names.begin(); it != names.end();) it = folders.count(Parent(it->first)) ? std::next(it) : names.erase(it);
    for (auto it = folders.begin(); it != folders.end();) {
      bool reachable = initialFolders_.count(*it) || folders.count(Parent(*it));
      it = reachable ? std::next(it) : folders.erase(it);
    }

    // The files among them with bytes not yet on disk, and the choices of
    // pieces that survive: a mask per file.
    std::vector<int> open;
    for (const auto &n : names)
      if (!inodes_[(size_t)n.second].pending.empty()) open.push_back(n.second);
    std::sort(open.begin(), open.end());
    open.erase(std::unique(open.begin(), open.end()), open.end());
    using Masks = std::map<int, std::vector<bool>>;
    std::vector<std::pair<Masks, std::string>> variants;
    auto uniform = [&](bool kept) {
      Masks m;
      for (int id : open) m[id] = std::vector<bool>(inodes_[(size_t)id].pending.size(), kept);
      return m;
    };
    variants.push_back({uniform(false), "no pending bytes"});
    if (!open.empty()) variants.push_back({uniform(true), "all pending bytes"});
    for (int id : open) {
      size_t n = inodes_[(size_t)id].pending.size();
      for (size_t p = 0; p < n; ++p) {
        Masks prefix = uniform(true), allBut = uniform(true), alone = uniform(false);
        for (size_t q = p; q < n; ++q) prefix[id][q] = false;
        allBut[id][p] = false;
        alone[id][p] = true;
        std::string which = " of file " + std::to_string(id);
        variants.push_back({prefix, "the first " + std::to_string(p) + " pending pieces" + which});
        variants.push_back({allBut, "all pending pieces but #" + std::to_string(p) + which});
        variants.push_back({alone, "pending piece #" + std::to_string(p) + " alone" + which});
      }
    }
    for (int r = 0; r < 4 && !open.empty(); ++r) {
      Masks m = uniform(false);
      for (auto &entry : m)
        for (size_t q = 0; q < entry.second.size(); ++q) entry.second[q] = ((*rng)() & 1) != 0;
      variants.push_back({m, "a random subset of the pending pieces"});
    }

    for (const auto &v : variants) {
      Tree state;
      state.folders = folders;
      for (const auto &n : names) {
        const Inode &inode = inodes_[(size_t)n.second];
        std::string content = inode.synced;
        auto mask = v.first.find(n.second);
        for (size_t q = 0; q < inode.pending.size(); ++q)
          if (mask != v.first.end() && mask->second[q]) ApplyPiece(&content, inode.pending[q]);
        state.files[n.first] = content;
      }
      if (!visit(state, choice + "; " + v.second)) return false;
    }
    return true;
  }

  std::vector<Inode> inodes_;
  std::map<std::string, int> initialFiles_, liveFiles_;
  std::set<std::string> initialFolders_, liveFolders_;
  std::vector<Entry> log_;
};

// ---- The jobs ----

enum class Job { kBackupOver, kBackupNew, kBinaryInPlace, kKeyedInPlace, kUndoFirst, kUndoPruning };

struct JobCase {
  const char *name;
  Job job;
};

class CrashStatesTest : public ::testing::TestWithParam<JobCase> {
 protected:
  void SetUp() override {
    work_ = dir_.File("work");
    temp_ = dir_.File("tmp");
    launcher_ = dir_.File("launcher");
    for (const std::string &d : {work_, temp_, launcher_}) fs::create_directories(d);
    tempOverride_.reset(new TempFolderOverride(temp_));
    ASSERT_EQ(KStubReset(launcher_.c_str(), KSTUB_SEED_DEMO), 0);
    recorder_.reset(new OsRecorder);
    recorder_->defaultAnswer = OS_IDYES;
  }
  void TearDown() override {
    recorder_.reset();
    tempOverride_.reset();
    KStubReset(nullptr, KSTUB_SEED_EMPTY);
  }

  std::string Join(const std::string &folder, const std::string &name) const {
#ifdef _WIN32
    return folder + "\\" + name;
#else
    return folder + "/" + name;
#endif
  }

  // Buttons enough for a backup of several 4 KiB pieces.
  void AddButtons() {
    KBISET set = KBILoad(0, 1);
    ASSERT_NE(set, nullptr);
    KBIRelease(set);
    set = KBICreate(0);
    ASSERT_NE(set, nullptr);
    for (int g = 0; g < 5; ++g) {
      std::string title = "group " + std::to_string(g) + kSo;
      KBISet(set, g, 0xFFFF, FIELD_GROUP_TITLE, title.data(), (int)title.size());
      for (int i = 0; i < 20; ++i) {
        std::string t = "button " + std::to_string(g) + "-" + std::to_string(i) + kZo;
        std::string f = "C:\\Program Files\\" + kSo + "\\tool" + std::to_string(i) + ".exe";
        unsigned char flag[4] = {(unsigned char)(i & 0x7F), 0, 0, 0};
        KBISet(set, g, i, FIELD_TITLE, t.data(), (int)t.size());
        KBISet(set, g, i, FIELD_FILE1, f.data(), (int)f.size());
        KBISet(set, g, i, FIELD_ICON, f.data(), (int)f.size());
        KBISet(set, g, i, FIELD_FLAG, flag, 4);
      }
    }
    KBIRelease(set);
    SetOpDWORD("ActStyle", 1536);
  }

  static std::string LegacyBinary() {
    LegacyBinaryBuilder b;
    b.title = "legacy " + kSo;
    b.groupTitles[0] = "first" + kZo;
    b.groupTitles[2] = "third";
    for (int i = 0; i < 120; ++i) {
      LegacyButtonRecord r;
      r.group = i % 3;
      r.item = i / 3;
      r.title = "T" + std::to_string(i) + kSo;
      r.icon = "C:\\" + kZo + ".ico::" + std::to_string(i);
      r.file1 = "C:\\" + kSo + "\\a" + std::to_string(i) + ".exe";
      r.path1 = "C:\\";
      r.param1 = "-x " + kPo;
      r.option1 = 1;
      b.buttons.push_back(r);
    }
    b.hotKeys = {LegacyCode(1, 0, 577), LegacyCode(0, 0, 65)};
    return b.Build();
  }

  static std::string LegacyKeyed() {
    std::vector<std::string> lines = {"[KBKFileHeader]", "Comment=keyed " + kSo, "ApDataVer=1", "OpDataVer=1",
                                      "HotKeyDataVer=1", "[Option]", "ActStyle=1536", "GM=2", "GM[000000]=AQI=", "[AP]"};
    char key[32];
    for (int g = 0; g < 8; ++g) {
      snprintf(key, sizeof key, "Group%02d", g);
      lines.push_back(std::string(key) + "=group " + kZo);
      for (int i = 0; i < 10; ++i)
        for (const char *prefix : {"Flg", "AT", "AI", "AP", "PA"}) {
          snprintf(key, sizeof key, "%s%02d%02d", prefix, g, i);
          lines.push_back(std::string(key) + "=" + (std::string(prefix) == "Flg" ? "1" : "text " + std::to_string(i) + kPo));
        }
    }
    lines.push_back("[HotKey]");
    for (int n = 0; n < 8; ++n) lines.push_back(std::to_string(n) + "=" + std::to_string((n % 4) << 16 | (n + 65)));
    return CrLf(lines);
  }

  // Puts the files the job starts from in place; returns the user's file.
  std::string Prepare() {
    switch (GetParam().job) {
      case Job::kBackupOver: {
        std::string target = Join(work_, "backup.kbk");
        EXPECT_EQ(CreateBackupFile(target.c_str(), BACKUP_SETTINGS, "old", nullptr), BACKUP_OK);
        AddButtons();
        return target;
      }
      case Job::kBackupNew:
        AddButtons();
        return Join(work_, "backup.kbk");
      case Job::kBinaryInPlace: {
        std::string target = Join(work_, "legacy.kbk");
        WriteFileBytes(target, LegacyBinary());
        return target;
      }
      case Job::kKeyedInPlace: {
        std::string target = Join(work_, "keyed.kbk");
        WriteFileBytes(target, LegacyKeyed());
        return target;
      }
      case Job::kUndoFirst:
        AddButtons();
        return "";  // named by the job
      case Job::kUndoPruning: {
        AddButtons();
        std::string undo = Join(launcher_, "Undo");
        fs::create_directories(undo);
        for (int day = 1; day <= UNDO_KEEP; ++day) {
          std::string name = "Undo-2020010" + std::to_string(day) + "-120000.kbk";
          EXPECT_EQ(CreateBackupFile(Join(undo, name).c_str(), BACKUP_SETTINGS, name.c_str(), nullptr), BACKUP_OK);
        }
        return "";
      }
    }
    return "";
  }

  // Runs the job: true when it reported success. Sets the user's file when
  // the job names it.
  bool Run(std::string *target) {
    switch (GetParam().job) {
      case Job::kBackupOver:
      case Job::kBackupNew:
        return CreateBackupFile(target->c_str(), BACKUP_BUTTONS | BACKUP_SETTINGS, "new", nullptr) == BACKUP_OK;
      case Job::kBinaryInPlace:
      case Job::kKeyedInPlace:
        return CheckBackupFile(kOwner, target->c_str()) == 0;
      case Job::kUndoFirst:
      case Job::kUndoPruning: {
        // As the restore job: the undo backup, then (after the restore,
        // which writes nothing of ours) the oldest beyond the kept ones go.
        char written[OS_MAX_PATH];
        int rc = WriteUndoBackup(written, sizeof written);
        *target = written;
        return rc == UNDO_OK && PruneUndoBackups() >= 0;
      }
    }
    return false;
  }

  ScratchDir dir_;
  std::string work_, temp_, launcher_;
  std::unique_ptr<TempFolderOverride> tempOverride_;
  std::unique_ptr<OsRecorder> recorder_;
};

TEST_P(CrashStatesTest, EveryStateHoldsTheOldOrTheCompleteNewFile) {
  const JobCase &job = GetParam();
  std::string target = Prepare();
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> roots = {work_, temp_, launcher_};
  const Tree before = ReadTree(roots);

  TraceRecorder trace;
  bool done = Run(&target);
  OsSetTraceHook(nullptr);
  ASSERT_TRUE(done) << job.name << ": the job failed without a fault";
  ASSERT_FALSE(target.empty());
  const Tree after = ReadTree(roots);
  const std::string key = Norm(target);
  ASSERT_EQ(after.files.count(key), 1u) << key;
  const std::string newBytes = after.files.at(key);
  const bool existed = before.files.count(key) == 1;
  const std::string oldBytes = existed ? before.files.at(key) : std::string();
  ASSERT_NE(newBytes, oldBytes);
  ASSERT_GT(newBytes.size(), 2 * kPiece) << "the new file must span several pieces";

  // Every operation stays in the test's folders; the model follows the run
  // to what the disk holds after it.
  std::string rootList;
  for (const std::string &r : roots) rootList += Norm(r) + " ";
  for (const TracedOp &op : trace.ops) {
    for (const std::string &p : {op.path, op.from}) {
      if (p.empty()) continue;
      bool inside = false;
      for (const std::string &r : roots)
        inside = inside || Norm(p) == Norm(r) || Norm(p).compare(0, Norm(r).size() + 1, Norm(r) + "/") == 0;
      EXPECT_TRUE(inside) << job.name << ": " << Describe(op) << " is outside " << rootList;
    }
  }
  ASSERT_FALSE(HasFailure());

  std::string traceText;
  for (size_t i = 0; i < trace.ops.size(); ++i) traceText += std::to_string(i + 1) + " " + Describe(trace.ops[i]) + "\n";
  DiskModel model(before);
  for (const TracedOp &op : trace.ops) {
    std::string why;
    ASSERT_TRUE(model.Apply(op, &why)) << job.name << ": " << why << "\ntrace:\n" << traceText;
  }
  // The stand-in launcher keeps its own files beside Undo, outside the seam.
  Tree live = model.Live();
  for (const auto &f : after.files)
    if (Parent(f.first) != Norm(launcher_)) {
      EXPECT_TRUE(live.files.count(f.first) == 1 && live.files[f.first] == f.second)
          << job.name << ": the replayed trace does not give " << f.first << "\ntrace:\n" << traceText;
    }
  for (const auto &f : live.files)
    EXPECT_EQ(after.files.count(f.first), 1u) << job.name << ": the replayed trace keeps " << f.first;
  ASSERT_FALSE(HasFailure());

  // Each state, against the files as they were before and are after.
  auto checkState = [&](const Tree &state, bool finished, std::string *why) {
    auto it = state.files.find(key);
    if (it == state.files.end()) {
      if (existed) return *why = "the user's file is missing", false;
      if (finished) return *why = "the new file is missing after the job reported it done", false;
    } else if (it->second != oldBytes && it->second != newBytes) {
      return *why = "the user's file holds " + std::to_string(it->second.size()) + " bytes, neither the old (" +
                    std::to_string(oldBytes.size()) + ") nor the new (" + std::to_string(newBytes.size()) + ")",
             false;
    } else if (!existed && it->second.empty()) {
      return *why = "an empty file in the place of the new one", false;
    } else if (finished && it->second != newBytes) {
      return *why = "the old file is back after the job reported the new one done", false;
    }
    for (const auto &f : state.files) {
      if (f.first == key || IsTemporaryName(f.first)) continue;
      auto was = before.files.find(f.first);
      auto is = after.files.find(f.first);
      bool whole = (was != before.files.end() && was->second == f.second) || (is != after.files.end() && is->second == f.second);
      if (!whole) return *why = f.first + " holds " + std::to_string(f.second.size()) + " bytes, neither its old nor its new ones", false;
    }
    return true;
  };

  DiskModel replay(before);
  std::set<size_t> seen;
  long states = 0, visits = 0, bad = 0;
  std::string firstBad;
  for (size_t k = 0; k <= trace.ops.size(); ++k) {
    if (k > 0) {
      std::string why;
      ASSERT_TRUE(replay.Apply(trace.ops[k - 1], &why)) << why;
    }
    bool finished = k == trace.ops.size();
    replay.ForEachCrashState((uint32_t)(20261220u + k), [&](const Tree &state, const std::string &choice) {
      ++visits;
      std::string fingerprint = finished ? "end" : "";
      for (const auto &f : state.files) fingerprint += f.first + '\0' + std::to_string(std::hash<std::string>()(f.second)) + '\0';
      if (!seen.insert(std::hash<std::string>()(fingerprint)).second) return true;
      ++states;
      std::string why;
      if (!checkState(state, finished, &why)) {
        if (++bad == 1)
          firstBad = "after operation " + std::to_string(k) + (k > 0 ? " (" + Describe(trace.ops[k - 1]) + ")" : "") +
                     ", " + choice + ": " + why;
        return bad < 1000;
      }
      return true;
    });
  }
  EXPECT_EQ(bad, 0) << job.name << ": " << bad << " bad states, the first " << firstBad << "\ntrace:\n" << traceText;
  printf("crash states: %-14s %s model: %3zu operations, %6ld states checked (%ld choices), %ld bad\n", job.name,
         kWindowsModel ? "NTFS " : "POSIX", trace.ops.size(), states, visits, bad);
}

const JobCase kJobs[] = {
    {"backup_over", Job::kBackupOver},       {"backup_new", Job::kBackupNew},
    {"binary_in_place", Job::kBinaryInPlace}, {"keyed_in_place", Job::kKeyedInPlace},
    {"undo_first", Job::kUndoFirst},          {"undo_pruning", Job::kUndoPruning},
};
INSTANTIATE_TEST_SUITE_P(Jobs, CrashStatesTest, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<JobCase> &info) { return std::string(info.param.name); });

}  // namespace
