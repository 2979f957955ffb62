// The stand-in KStdLib's inspection interface (KStdStub.h): what tests and
// development tools ask of it and tell it, apart from the launcher's own
// operations in kstdlib.cpp.
#include "KStdStub.h"
#include "stub_internal.h"

#include <string.h>

#include <algorithm>

using namespace kstub;

// Lets a caller choose the data folder, set versions, failures, find holes and a dialog hook, and
// read back counts, recorded calls, trace lines and stored values. Every function holds the mutex
// of the one State, which is recursive so that KStubReset can call KStubClearRecords. The
// functions that report stored data call EnsureReady and then read the file again, so they show
// what was saved, not what an open set holds in memory.
int KStubReset(const char *folder, int seed) {
  Guard g(S().mu);
  State &s = S();
  KStubFileDialogHook none = nullptr;
  s.folder = folder != nullptr ? std::string(folder) : DefaultFolder();
  s.folderKnown = true;
  s.haveButtonVersion = s.haveOptionVersion = false;
  // Must precede EnsureReady: with KSTUB_FAIL_SAVE still set, Save would refuse to write the seed.
  s.failures = 0;
  s.holes.clear();
  s.dialogHook = none;
  s.sets.clear();
  s.lists.clear();
  s.reservedNext = s.reservedEnd = 0;
  // Runs after sets and lists are emptied, so both live counts become 0.
  KStubClearRecords();
  // The seed matters only for a folder without a buttons or fresh file; existing data stays as it
  // is.
  return EnsureReady(seed) ? 0 : -1;
}

int KStubDataFolder(char *buf, int cap) {
  Guard g(S().mu);
  return CopyOut(Folder(), buf, cap);
}

void KStubSetButtonVersion(int version) {
  Guard g(S().mu);
  S().haveButtonVersion = true;
  S().buttonVersion = version;
}

void KStubSetOptionVersion(int version) {
  Guard g(S().mu);
  S().haveOptionVersion = true;
  S().optionVersion = version;
}

void KStubClearVersions(void) {
  Guard g(S().mu);
  S().haveButtonVersion = S().haveOptionVersion = false;
}

void KStubSetFailures(unsigned mask) {
  Guard g(S().mu);
  S().failures = mask;
}

void KStubAddFindHole(int index, int result) {
  Guard g(S().mu);
  if (index >= 0) S().holes[index] = result;
}

void KStubSetFileDialogHook(KStubFileDialogHook hook) {
  Guard g(S().mu);
  S().dialogHook = hook;
}

void KStubGetCounts(KStubCounts *out) {
  Guard g(S().mu);
  if (out != nullptr) *out = S().counts;
}

void KStubClearRecords(void) {
  Guard g(S().mu);
  State &s = S();
  s.counts = KStubCounts{};
  // Sets and lists stay open when the records are cleared, so their live counts are taken from the
  // maps again.
  s.counts.liveSets = (int)s.sets.size();
  s.counts.liveLists = (int)s.lists.size();
  s.calls.clear();
  s.trace.clear();
}

int KStubSetCallCount(void) {
  Guard g(S().mu);
  return (int)S().calls.size();
}

int KStubGetSetCall(int index, KStubSetCall *out) {
  Guard g(S().mu);
  if (index < 0 || (size_t)index >= S().calls.size() || out == nullptr) return 0;
  *out = S().calls[(size_t)index];
  return 1;
}

int KStubTraceCount(void) {
  Guard g(S().mu);
  return (int)S().trace.size();
}

int KStubGetTrace(int index, char *buf, int cap) {
  Guard g(S().mu);
  if (index < 0 || (size_t)index >= S().trace.size()) return -1;
  const std::string &line = S().trace[(size_t)index];
  CopyOut(line, buf, cap);
  // The full length, even when the copy was cut: a line of 10 bytes with cap 5 puts 4 bytes and a
  // NUL in buf and returns 10.
  return (int)line.size();
}

int KStubStoredEntryCount(void) {
  Guard g(S().mu);
  Items items;
  // Groups' own entries count too. A fresh launcher has no buttons file, so it gives -1, while a
  // stored but empty one gives 0.
  return EnsureReady() && LoadItems(&items) ? (int)items.size() : -1;
}

int KStubStoredField(int group, int item, int field, void *buf, int cap) {
  Guard g(S().mu);
  Items items;
  if (!EnsureReady() || !LoadItems(&items)) return -1;
  auto entry = items.find(KeyOf(group, item));
  if (entry == items.end()) return -1;
  auto value = entry->second.find(field);
  if (value == entry->second.end()) return -1;
  // Raw bytes without a terminator; the returned size may exceed cap.
  if (buf != nullptr && cap > 0) memcpy(buf, value->second.data(), std::min(value->second.size(), (size_t)cap));
  return (int)value->second.size();
}

int KStubStoredOption(const char *name, uint32_t *value) {
  Guard g(S().mu);
  Options options;
  if (name == nullptr || !EnsureReady() || !LoadOptions(&options)) return 0;
  auto it = options.find(name);
  if (it == options.end()) return 0;
  if (value != nullptr) *value = it->second;
  return 1;
}

uint32_t KStubNextFreeLogID(void) {
  Guard g(S().mu);
  uint32_t next = 0;
  if (!EnsureReady()) return 0;
  FolderLock lock(Folder());
  // A missing counter file counts as 1; 0 reports a failure.
  return LoadCounter(&next) ? next : 0;
}
