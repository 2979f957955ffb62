// The stand-in's process state and its data folder: where the operations
// and the inspection interface find the sets, lists and records of this
// process, and how they read and save the folder's files.
#include "stub_internal.h"

#include <string.h>

#include <algorithm>

namespace kstub {

const char kItemsFile[] = "StandIn.buttons";
const char kOptionsFile[] = "StandIn.options";
const char kLogFile[] = "StandIn.log";
const char kCounterFile[] = "StandIn.logid";
// A new launcher: its settings are there, but it has stored no buttons yet.
const char kFreshFile[] = "StandIn.fresh";

State &S() {
  static State *state = new State;  // never destroyed: safe at process exit
  return *state;
}

const std::string &Folder() {
  State &s = S();
  if (!s.folderKnown) {
    s.folder = DefaultFolder();
    s.folderKnown = true;
  }
  return s.folder;
}

static std::string PathOf(const char *name) { return JoinPath(Folder(), name); }

int Save(const char *name, const std::string &text) {
  if (S().failures & KSTUB_FAIL_SAVE) return -1;
  return SaveFileAtomic(PathOf(name), text);
}

// Makes the folder and, when it holds no stand-in data, seeds it (the
// buttons file is written last: it marks a complete folder). Called by every
// entry point before it takes the folder lock: the lock does not nest.
// The first test asks only whether the buttons file is there: every call
// comes through here, and reading the whole file each time made a large
// restore quadratic.
bool EnsureReady(int seed) {
  const std::string &folder = Folder();
  if (FileExists(PathOf(kItemsFile)) || FileExists(PathOf(kFreshFile))) return true;
  if (MakeFolders(folder) != 0) return false;
  FolderLock lock(folder);
  if (FileExists(PathOf(kItemsFile)) || FileExists(PathOf(kFreshFile))) return true;
  LauncherData data;
  if (seed == KSTUB_SEED_DEMO) SeedDemo(&data);
  return Save(kCounterFile, FormatCounter(data.nextLogId)) == 0 &&
         Save(kLogFile, FormatLogList(data.logIds)) == 0 &&
         Save(kOptionsFile, FormatOptions(data.options)) == 0 &&
         (seed == KSTUB_SEED_FRESH ? Save(kFreshFile, "") : Save(kItemsFile, FormatItems(data.items))) == 0;
}

bool LoadItems(Items *items) {
  std::string text;
  if (ReadWholeFile(PathOf(kItemsFile), &text) != 0) return false;
  return ParseItems(text, items);
}

bool LoadOptions(Options *options) {
  std::string text;
  int rc = ReadWholeFile(PathOf(kOptionsFile), &text);
  if (rc == 1) {
    options->clear();
    return true;
  }
  return rc == 0 && ParseOptions(text, options);
}

bool LoadLogList(std::vector<uint32_t> *ids) {
  std::string text;
  int rc = ReadWholeFile(PathOf(kLogFile), &text);
  if (rc == 1) {
    ids->clear();
    return true;
  }
  return rc == 0 && ParseLogList(text, ids);
}

bool LoadCounter(uint32_t *next) {
  std::string text;
  int rc = ReadWholeFile(PathOf(kCounterFile), &text);
  if (rc == 1) {
    *next = 1;
    return true;
  }
  return rc == 0 && ParseCounter(text, next);
}

EntryKey KeyOf(int group, int item) { return EntryKey{group & 0xFFFF, item & 0xFFFF}; }

int CopyOut(const std::string &text, char *buf, int cap) {
  if (buf == nullptr || cap <= 0) return -1;
  size_t n = std::min(text.size(), (size_t)cap - 1);
  memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return n == text.size() ? (int)n : -1;
}

}  // namespace kstub
