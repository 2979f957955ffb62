// The stand-in KStdLib: the launcher's data library as the program relies on
// it, over a data folder of its own (see KStdStub.h). Every reading call
// reads the folder afresh; every change is saved at once, atomically, under a
// lock on the folder, so several processes share one launcher.
//
// Item sets and log lists are snapshots: KBILoad and KBLLoad copy the stored
// data; a set from KBICreate replaces the stored buttons when it is released,
// a list from KBLCreate (or a loaded list that handed out ids) replaces the
// stored log list. Handles are serial numbers, never reused, so a second
// release of the same handle is seen and counted. The process's state is
// stub_state.cpp's; what tests ask of the stand-in, stub_inspect.cpp's.
#include "KStdStub.h"
#include "os/os.h"
#include "stub_internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>
#endif

using namespace kstub;

namespace {

// ParseVersion gives these back when the environment variable is unset, empty or not wholly a
// number; a version set through KStubSetButtonVersion or KStubSetOptionVersion bypasses both.
enum { kDefaultButtonVersion = 30, kDefaultOptionVersion = 20 };
// Ids are reserved from the folder's counter in blocks, so that a restore of
// many items does not write the disk once per item.
const uint32_t kLogIdBlock = 1024;

// Appends to the shared trace without locking, so the caller must already hold S().mu. A line is
// cut at 511 characters, which only a long option name can reach here.
void Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  S().trace.push_back(line);
}

bool IsKnownField(int field) { return LayoutFieldOf(field) != nullptr; }

// Callers draw a serial only once the call is sure to succeed, so a failed load or create uses up
// no number. Serial 0 stands for failure, since HandleOf turns it into the null handle.
int NewSerial() { return S().nextSerial++; }
void *HandleOf(int serial) { return (void *)(intptr_t)serial; }
int SerialOf(const void *handle) { return (int)(intptr_t)handle; }

// The handle is only looked up as a number, never dereferenced, so a null, released or invented
// handle gives nullptr instead of touching freed memory. The pointer returned lives until the set
// is erased, hence use it only under S().mu.
ItemSet *FindSet(KBISET set) {
  auto it = S().sets.find(SerialOf(set));
  return it == S().sets.end() ? nullptr : it->second.get();
}

LogList *FindList(KBLLIST list) {
  auto it = S().lists.find(SerialOf(list));
  return it == S().lists.end() ? nullptr : it->second.get();
}

// Builds a vector of the keys in map order, so that KBIFind can jump to an index instead of
// walking the map from its start each time. KBISet clears orderValid when it adds an entry; code
// that adds or removes entries elsewhere must do the same.
const std::vector<EntryKey> &Order(ItemSet *set) {
  if (!set->orderValid) {
    set->order.clear();
    for (const auto &entry : set->items) set->order.push_back(entry.first);
    set->orderValid = true;
  }
  return set->order;
}

// The base is chosen by the prefix and never guessed: "0x1E" and "30" both give 30, and "010"
// gives ten, not octal eight. Trailing characters, as in "30b", give the fallback.
int ParseVersion(const char *text, int fallback) {
  if (text == nullptr || text[0] == '\0') return fallback;
  char *end = nullptr;
  unsigned long v;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    v = strtoul(text + 2, &end, 16);
  else
    v = strtoul(text, &end, 10);
  return end != nullptr && *end == '\0' ? (int)(uint32_t)v : fallback;
}

}  // namespace

// ---- Versions and options ----

void KSTDCALL DllVersion(int *btn, int *op, int *other) {
  // The environment is read anew on each call, so a changed variable counts from the next call on,
  // unless an override is set. Null pointers are skipped, so a caller may ask for one version
  // alone.
  Guard g(S().mu);
  State &s = S();
  if (btn != nullptr)
    *btn = s.haveButtonVersion ? s.buttonVersion : ParseVersion(getenv("KBK_BTN_VERSION"), kDefaultButtonVersion);
  if (op != nullptr)
    *op = s.haveOptionVersion ? s.optionVersion : ParseVersion(getenv("KBK_OP_VERSION"), kDefaultOptionVersion);
  if (other != nullptr) *other = 0;
}

// A missing option, a stored zero and a failed load all give 0; KStubStoredOption is the call that
// tells a stored zero from a missing option.
uint32_t KSTDCALL GetOpDWORD(const char *name) {
  if (name == nullptr) return 0;
  Guard g(S().mu);
  Options options;
  if (!EnsureReady() || !LoadOptions(&options)) return 0;
  auto it = options.find(name);
  return it == options.end() ? 0 : it->second;
}

int KSTDCALL SetOpDWORD(const char *name, uint32_t value) {
  Guard g(S().mu);
  ++S().counts.optionSets;
  int result = 0;
  if (name != nullptr && EnsureReady()) {
    // The lock covers the load as well as the save, because the whole options file is rewritten.
    // Were it taken only for the save, two processes setting different options at once could each
    // write back a copy lacking the other's change.
    FolderLock lock(Folder());
    Options options;
    if (LoadOptions(&options)) {
      options[name] = value;
      result = Save(kOptionsFile, FormatOptions(options)) == 0 ? 1 : 0;
    }
  }
  Trace("SetOpDWORD %s %lu -> %d", name ? name : "(null)", (unsigned long)value, result);
  return result;
}

int KSTDCALL GetOpStr(const char *name, char *buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  // The buffer is emptied before the name is checked, so an unknown option leaves an empty string
  // behind along with the 0.
  buf[0] = '\0';
  if (name == nullptr || strcmp(name, "UserDataPath") != 0) return 0;
  Guard g(S().mu);
  if (!EnsureReady()) return 0;
  return CopyOut(Folder(), buf, size) >= 0 ? 1 : 0;
}

// ---- Message boxes and the file dialog ----

int KSTDCALL ErrorMsg(void *instance, void *owner, int id, const char *caption) {
  char text[2048];
  OsLoadString(instance, (unsigned)id, text, (int)sizeof text);
  return OsMessageBox(owner, text, caption, OS_MB_OK | OS_MB_ICONEXCLAMATION);
}

#ifdef _WIN32
// "~" closes each part of the filter; the dialog wants NULs. A "~" can be the
// second byte of a double-byte character, so lead bytes are stepped over.
static void FilterForDialog(const char *filter, char *out, size_t cap) {
  // Turns "Text~*.txt~" into "Text", NUL, "*.txt", NUL and then the closing NULs. A null filter
  // becomes an empty list.
  size_t n = 0;
  for (const char *p = filter ? filter : ""; *p != '\0' && n + 2 < cap; ++p) {
    if (IsDBCSLeadByte((BYTE)*p) && p[1] != '\0') {
      out[n++] = *p++;
      out[n++] = *p;
      continue;
    }
    out[n++] = *p == '~' ? '\0' : *p;
  }
  out[n] = '\0';
  // The dialog reads pairs of strings until it meets an empty one, so the list has to end in two
  // NULs even when the filter lacks its last "~".
  out[n + 1] = '\0';
}

static int ShowFileDialog(void *instance, void *owner, int mode, const char *filter, const char *initial,
                          const char *title, char *out) {
  char filterBuf[2048];
  // One byte is held back because a double-byte character can carry n past the loop's limit. With
  // cap 2047, a pair copied at n = 2044 leaves n = 2046, and the second closing NUL lands at index
  // 2047, the buffer's last byte.
  FilterForDialog(filter, filterBuf, sizeof filterBuf - 1);
  char file[MAX_PATH];
  for (int attempt = 0; attempt < 2; ++attempt) {
    // An initial name the dialog refuses (a folder that is gone) is dropped.
    snprintf(file, sizeof file, "%s", attempt == 0 && initial != nullptr ? initial : "");
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = (HWND)owner;
    ofn.hInstance = (HINSTANCE)instance;
    ofn.lpstrFilter = filterBuf;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = title != nullptr && title[0] != '\0' ? title : nullptr;
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    // Only mode 2 saves, asking before it overwrites; every other mode opens and demands a file
    // that exists.
    ofn.Flags |= mode == 2 ? OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN : OFN_FILEMUSTEXIST;
    BOOL chosen = mode == 2 ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (chosen) {
      // `out` must have room for OS_MAX_PATH bytes. It is written only when a file was chosen, so
      // a cancelled dialog leaves it as it was.
      snprintf(out, OS_MAX_PATH, "%s", file);
      return 1;
    }
    // The extended error is 0 when the user closed the dialog. Anything else means that it could
    // not be shown, which is worth one more round with an empty name.
    if (CommDlgExtendedError() == 0) return 0;  // cancelled
  }
  return 0;
}
#endif

int KSTDCALL OpenFileCommDlg(void *instance, void *owner, int mode, const char *filter, const char *initial,
                    const char *empty, char *out) {
  KStubFileDialogHook hook;
  {
    Guard g(S().mu);
    hook = S().dialogHook;
  }
  if (out == nullptr) return 0;
  if (hook != nullptr) return hook(owner, mode, filter, initial, out);
#ifdef _WIN32
  return ShowFileDialog(instance, owner, mode, filter, initial, empty, out);
#else
  (void)instance;
  (void)empty;
  return 0;
#endif
}

// ---- Item sets ----

KBISET KSTDCALL KBILoad(int zero, int read) {
  Guard g(S().mu);
  State &s = S();
  int serial = 0;
  auto set = std::make_unique<ItemSet>();
  // The order of the tests matters: a simulated failure answers before the folder is touched, and
  // EnsureReady comes before the load. On failure the unique_ptr frees the unused set and the
  // trace shows handle 0.
  if (!(s.failures & KSTUB_FAIL_KBILOAD) && EnsureReady() && LoadItems(&set->items)) {
    serial = NewSerial();
    s.sets[serial] = std::move(set);
    ++s.counts.setsLoaded;
    ++s.counts.liveSets;
  }
  Trace("KBILoad %d %d -> %d", zero, read, serial);
  return HandleOf(serial);
}

KBISET KSTDCALL KBICreate(int zero) {
  Guard g(S().mu);
  State &s = S();
  int serial = 0;
  if (!(s.failures & KSTUB_FAIL_KBICREATE)) {
    serial = NewSerial();
    auto set = std::make_unique<ItemSet>();
    // Only this mark makes KBIRelease write the set out. Until then the folder is not touched, so
    // a created set that is never released changes nothing on disk.
    set->created = true;
    s.sets[serial] = std::move(set);
    ++s.counts.setsCreated;
    ++s.counts.liveSets;
  }
  Trace("KBICreate %d -> %d", zero, serial);
  return HandleOf(serial);
}

int KSTDCALL KBIRelease(KBISET handle) {
  Guard g(S().mu);
  State &s = S();
  ItemSet *set = FindSet(handle);
  int result = 0;
  if (set == nullptr) {
    ++s.counts.badReleases;
  } else {
    result = 1;
    // Changes made to a set from KBILoad end with the set; only a created one is written. It
    // replaces the stored buttons as a whole, so entries the caller did not put into it are gone
    // afterwards.
    if (set->created) {
      bool ready = EnsureReady();
      FolderLock lock(Folder());
      if (ready && Save(kItemsFile, FormatItems(set->items)) == 0)
        ++s.counts.registrations;
      else
        result = 0;
    }
    // The set goes even when its save failed and the result is 0. The handle is dead then, so a
    // second try counts as a bad release and cannot save the data.
    s.sets.erase(SerialOf(handle));
    ++s.counts.setsReleased;
    --s.counts.liveSets;
  }
  Trace("KBIRelease %d -> %d", SerialOf(handle), result);
  return result;
}

int KSTDCALL KBIGetCount(KBISET handle) {
  Guard g(S().mu);
  ItemSet *set = FindSet(handle);
  // A dead handle gives -1, which keeps it apart from a live set without entries, which gives 0.
  return set == nullptr ? -1 : (int)set->items.size();
}

int KSTDCALL KBIFind(KBISET handle, int index, int *group, int *item) {
  Guard g(S().mu);
  ItemSet *set = FindSet(handle);
  if (set == nullptr || index < 0) return -1;
  const std::map<int, int> &holes = S().holes;
  auto hole = holes.find(index);
  if (hole != holes.end() && hole->second != 1) return hole->second;
  size_t before = (size_t)std::distance(holes.begin(), holes.lower_bound(index));
  size_t at = (size_t)index - before;
  const std::vector<EntryKey> &order = Order(set);
  // A hole of 1 lists the entry before it once more.
  if (hole != holes.end()) {
    if (at == 0) return -1;
    --at;
  }
  if (at >= order.size()) return -1;
  if (group != nullptr) *group = order[at].group;
  if (item != nullptr) *item = order[at].item;
  return 1;
}

int KSTDCALL KBIGet(KBISET handle, int group, int item, int field, void *buf, int *size) {
  Guard g(S().mu);
  ItemSet *set = FindSet(handle);
  if (set == nullptr || buf == nullptr || size == nullptr || *size <= 0) return 0;
  auto entry = set->items.find(KeyOf(group, item));
  if (entry == set->items.end()) return 0;
  auto value = entry->second.find(field);
  if (value == entry->second.end()) return 0;
  const std::string &bytes = value->second;
  int cap = *size;
  // Text keeps one byte for the terminator: "calc.exe" read with *size 4 delivers "cal" and sets
  // *size to 3. Other fields may fill the whole capacity.
  if (IsTextField(field)) {
    size_t n = std::min(bytes.size(), (size_t)cap - 1);
    memcpy(buf, bytes.data(), n);
    ((char *)buf)[n] = '\0';
    *size = (int)n;
  } else {
    size_t n = std::min(bytes.size(), (size_t)cap);
    // Clearing first means that a value shorter than the caller's variable reads as zero-extended
    // on a little-endian machine: the bytes 41 06 read into four bytes give 0x00000641.
    memset(buf, 0, (size_t)cap);
    memcpy(buf, bytes.data(), n);
    *size = (int)n;
  }
  return 1;
}

int KSTDCALL KBISet(KBISET handle, int group, int item, int field, const void *data, int size) {
  Guard g(S().mu);
  State &s = S();
  ItemSet *set = FindSet(handle);
  int result = 0;
  if (set != nullptr && IsKnownField(field) && size >= 0 && (data != nullptr || size == 0)) {
    EntryKey key = KeyOf(group, item);
    auto entry = set->items.find(key);
    // The cached order is dropped only for a new key. Overwriting a field of an existing entry
    // moves nothing, so a caller may do that while stepping through KBIFind without a rebuild.
    if (entry == set->items.end()) {
      entry = set->items.emplace(key, Fields()).first;
      set->orderValid = false;
    }
    entry->second[field] = std::string((const char *)data, (size_t)size);
    result = 1;
  }
  // Refused calls are counted and recorded too, with result 0, so tests see what was attempted and
  // not just what was stored.
  ++s.counts.kbiSets;
  KStubSetCall call = {};
  call.set = SerialOf(handle);
  call.created = set != nullptr && set->created ? 1 : 0;
  call.group = group;
  call.item = item;
  call.field = field;
  call.size = size;
  call.result = result;
  // At most 1024 bytes are kept, while call.size holds the size as passed; a reader of the record
  // must not take size as the length of data. The rest of data stays zero from the initialiser.
  if (data != nullptr && size > 0) memcpy(call.data, data, std::min((size_t)size, sizeof call.data));
  s.calls.push_back(call);
  return result;
}

int KSTDCALL KBIIsExistence(KBISET handle, int group, int item) {
  Guard g(S().mu);
  ItemSet *set = FindSet(handle);
  return set != nullptr && set->items.count(KeyOf(group, item)) != 0 ? 1 : 0;
}

// ---- Log lists ----

KBLLIST KSTDCALL KBLLoad(int zero) {
  Guard g(S().mu);
  State &s = S();
  int serial = 0;
  auto list = std::make_unique<LogList>();
  if (!(s.failures & KSTUB_FAIL_KBLLOAD) && EnsureReady() && LoadLogList(&list->ids)) {
    serial = NewSerial();
    s.lists[serial] = std::move(list);
    ++s.counts.listsLoaded;
    ++s.counts.liveLists;
  }
  Trace("KBLLoad %d -> %d", zero, serial);
  return HandleOf(serial);
}

KBLLIST KSTDCALL KBLCreate(int zero) {
  Guard g(S().mu);
  State &s = S();
  int serial = 0;
  if (!(s.failures & KSTUB_FAIL_KBLCREATE)) {
    serial = NewSerial();
    auto list = std::make_unique<LogList>();
    // As with created sets, the mark alone makes the release write: a created list released
    // without any ids still replaces the stored list, with an empty one.
    list->created = true;
    s.lists[serial] = std::move(list);
    ++s.counts.listsCreated;
    ++s.counts.liveLists;
  }
  Trace("KBLCreate %d -> %d", zero, serial);
  return HandleOf(serial);
}

int KSTDCALL KBLRelease(KBLLIST handle) {
  Guard g(S().mu);
  State &s = S();
  LogList *list = FindList(handle);
  int result = 0;
  if (list == nullptr) {
    ++s.counts.badReleases;
  } else {
    result = 1;
    // A loaded list that handed out no ids is not written back. It is an old copy, and saving it
    // would undo what another process has stored since the load.
    if (list->created || list->changed) {
      bool ready = EnsureReady();
      FolderLock lock(Folder());
      if (!ready || Save(kLogFile, FormatLogList(list->ids)) != 0) result = 0;
    }
    s.lists.erase(SerialOf(handle));
    ++s.counts.listsReleased;
    --s.counts.liveLists;
  }
  Trace("KBLRelease %d -> %d", SerialOf(handle), result);
  return result;
}

uint32_t KSTDCALL KBLGetNewLogID(KBLLIST handle, int minusOne) {
  Guard g(S().mu);
  State &s = S();
  LogList *list = FindList(handle);
  uint32_t id = 0;
  if (list != nullptr) {
    // Equal bounds mean that the block is used up or none was taken yet. The block belongs to the
    // process, not to the list, so all its lists draw from one sequence.
    if (s.reservedNext == s.reservedEnd && EnsureReady()) {
      FolderLock lock(Folder());
      uint32_t next = 0;
      // The counter is saved before any id of the block is used, so a crash leaves a gap but never
      // a duplicate. A counter of 1025 is stored as 2049 and gives the ids 1025 to 2048. The upper
      // limit keeps next + 1024 from wrapping round, and 0 is refused because it means failure.
      if (LoadCounter(&next) && next != 0 && next <= 0xFFFFFFFFu - kLogIdBlock &&
          Save(kCounterFile, FormatCounter(next + kLogIdBlock)) == 0) {
        s.reservedNext = next;
        s.reservedEnd = next + kLogIdBlock;
      }
    }
    if (s.reservedNext != s.reservedEnd) {
      id = s.reservedNext++;
      // The id goes into the list at once, but reaches the stored log list only when this list is
      // released.
      list->ids.push_back(id);
      list->changed = true;
      ++s.counts.logIdsIssued;
    }
  }
  Trace("KBLGetNewLogID %d %d -> %lu", SerialOf(handle), minusOne, (unsigned long)id);
  return id;
}
