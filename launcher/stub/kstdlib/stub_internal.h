// Inside the stand-in KStdLib: its data model, its own file format, its file
// helpers and the process's state that the operations (kstdlib.cpp) and the
// inspection interface (stub_inspect.cpp) share. Nothing here is shared with
// the product: the stand-in keeps its data in a format of its own so that
// round trips test the product.
#pragma once
#include "KStdStub.h"

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kstub {

// Entries are ordered by group, then the group's own entry (item 0xFFFF)
// before its items, then by item number: the order KBIFind reports.
struct EntryKey {
  int group;  // 0..0xFFFF
  int item;   // 0..0xFFFF, 0xFFFF for the group
  bool operator<(const EntryKey &o) const {
    if (group != o.group) return group < o.group;
    int a = item == 0xFFFF ? -1 : item, b = o.item == 0xFFFF ? -1 : o.item;
    return a < b;
  }
  bool operator==(const EntryKey &o) const { return group == o.group && item == o.item; }
};
using Fields = std::map<int, std::string>;  // field code -> bytes as stored
using Items = std::map<EntryKey, Fields>;
using Options = std::map<std::string, uint32_t>;

struct LauncherData {
  Items items;
  Options options;
  std::vector<uint32_t> logIds;  // the stored log list
  uint32_t nextLogId = 1;        // first id not yet reserved
};

// ---- The file format (stub_format.cpp) ----
// Every file is ASCII text, one record a line, LF ends: a first line naming
// the file's kind, then records whose texts are escaped (bytes outside
// 0x21..0x7E and "%" as %XX).
std::string FormatItems(const Items &items);
bool ParseItems(const std::string &text, Items *items);
std::string FormatOptions(const Options &options);
bool ParseOptions(const std::string &text, Options *options);
std::string FormatLogList(const std::vector<uint32_t> &ids);
bool ParseLogList(const std::string &text, std::vector<uint32_t> *ids);
std::string FormatCounter(uint32_t next);
bool ParseCounter(const std::string &text, uint32_t *next);

// ---- The demo launcher (stub_demo.cpp) ----
void SeedDemo(LauncherData *data);

// ---- Files (stub_files.cpp) ----
char Separator();
std::string JoinPath(const std::string &folder, const char *name);
// The folder from KBK_LAUNCHER_DATA, else the per-user default.
std::string DefaultFolder();
// Creates the folder and its parents; 0 or -1.
int MakeFolders(const std::string &folder);
bool FileExists(const std::string &path);
// 0 read; 1 no such file; -1 unreadable.
int ReadWholeFile(const std::string &path, std::string *out);
// Writes a sibling temporary file, pushes it to disk and renames it over
// `path`; on failure `path` is unchanged and the temporary file is gone.
int SaveFileAtomic(const std::string &path, const std::string &data);

// Serialises the stand-in's processes on one folder while it lives.
class FolderLock {
 public:
  explicit FolderLock(const std::string &folder);
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

 private:
  intptr_t handle_;
};

// ---- The process's state and its data folder (stub_state.cpp) ----
// The files of the data folder.
extern const char kItemsFile[];
extern const char kOptionsFile[];
extern const char kLogFile[];
extern const char kCounterFile[];
extern const char kFreshFile[];  // a new launcher: settings, but no buttons stored yet

struct ItemSet {
  bool created = false;
  Items items;
  std::vector<EntryKey> order;  // KBIFind's view; rebuilt after a new entry
  bool orderValid = false;
};

struct LogList {
  bool created = false;
  bool changed = false;
  std::vector<uint32_t> ids;
};

struct State {
  std::recursive_mutex mu;
  bool folderKnown = false;
  std::string folder;
  bool haveButtonVersion = false, haveOptionVersion = false;
  int buttonVersion = 0, optionVersion = 0;
  unsigned failures = 0;
  std::map<int, int> holes;  // KBIFind position -> result
  KStubFileDialogHook dialogHook = nullptr;
  std::map<int, std::unique_ptr<ItemSet>> sets;
  std::map<int, std::unique_ptr<LogList>> lists;
  int nextSerial = 1;
  uint32_t reservedNext = 0, reservedEnd = 0;
  KStubCounts counts = {};
  std::vector<KStubSetCall> calls;
  std::vector<std::string> trace;
};

// The one state of the process, under its mutex (Guard). Never destroyed:
// safe at process exit.
State &S();
using Guard = std::lock_guard<std::recursive_mutex>;

// The data folder in use (the default one until KStubReset names another).
const std::string &Folder();
// Saves a file of the data folder (failing when KSTUB_FAIL_SAVE is set).
int Save(const char *name, const std::string &text);
// Makes the folder and, when it holds no stand-in data, seeds it. Called by
// every entry point before it takes the folder lock: the lock does not nest.
bool EnsureReady(int seed = KSTUB_SEED_DEMO);
bool LoadItems(Items *items);
bool LoadOptions(Options *options);
bool LoadLogList(std::vector<uint32_t> *ids);
bool LoadCounter(uint32_t *next);

// The entry of (group, item), of their low 16 bits.
EntryKey KeyOf(int group, int item);
// text into buf, cut to cap - 1 bytes and terminated: its length, -1 when
// cut (or without a buffer).
int CopyOut(const std::string &text, char *buf, int cap);

}  // namespace kstub
