// The section store: one section of one profile file as a list of lines,
// with a key index so that gets, sets and deletes stay constant time on a
// section of many thousand keys while giving exactly the results of walking
// the list from its first line (the first matching key line wins).
#include "regfile/regfile.h"
#include "regfile/text.h"

#include "os/os.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

static_assert((int)REGFILE_PATH_MAX >= (int)OS_TEMP_PATH_MAX, "the writer's temporary path must fit the record");

// The record's lines come from large blocks, freed together by RegFileClear:
// a section of many thousand lines costs a few allocations, not one per line.
// Each line is its RegFileLine with the text right after it; a removed line,
// or the text a line no longer points to, stays in its block until then.
struct ArenaBlock {
  ArenaBlock *older;
  size_t size;  // bytes after the header
  size_t used;
};

// Index over the list: the last line (for appends) and an open-addressing
// table from each ASCII-folded key to the first key line carrying it (the
// match) and the number of later key lines with the same key. The table is
// one flat block: no allocation per key, and a lookup touches one or two
// slots. Comment lines and other non-key lines are never indexed.
struct IndexSlot {
  uint32_t hash;       // of the folded key
  uint32_t more;       // later key lines of the same key, in the list
  RegFileLine *first;  // null: never used; IndexGone(): entry removed
};

// The record's private part, there once the record holds a line: the node
// blocks, the list's tail and length, and the key table.
//
// A set appends its line at once and looks for an earlier line of the same
// key only when the section is next looked up, walked or saved, for all such
// lines together: one by one, each look would wait for its own slot of a
// large table; together, the slots are fetched ahead and the table is built
// or grown once. Settling those lines (the last `pending` of the list) gives
// what the sets one by one would have given: a line whose key came earlier
// puts its text in that first line's place and leaves the list.
struct RegFileIndex {
  RegFileLine *tail = nullptr;
  size_t count = 0;                      // lines in the list
  size_t pending = 0;                    // the last lines, not settled yet
  RegFileLine *beforePending = nullptr;  // the line before them; null: they begin the list
  std::vector<IndexSlot> slots;          // the key table, or empty (not built)
  size_t filled = 0;                     // slots live or removed
  ArenaBlock *blocks = nullptr;          // newest first

  RegFileIndex() = default;
  RegFileIndex(const RegFileIndex &) = delete;
  RegFileIndex &operator=(const RegFileIndex &) = delete;
  ~RegFileIndex() {
    while (blocks != nullptr) {
      ArenaBlock *older = blocks->older;
      ::operator delete(blocks);
      blocks = older;
    }
  }
};

namespace {

const char kCrLf[] = "\r\n";


inline unsigned char FoldByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Byte-wise equality with ASCII letters folded; nothing else is folded.
bool NamesMatch(const char *a, size_t an, const char *b, size_t bn) {
  if (an != bn) return false;
  for (size_t i = 0; i < an; ++i) {
    if (FoldByte((unsigned char)a[i]) != FoldByte((unsigned char)b[i])) return false;
  }
  return true;
}

// What one line's text holds. Spans point into the text; the text is taken
// whole, whatever its length.
struct ParsedLine {
  int kind = LINE_OTHER;
  const char *name = nullptr;  // section name (header) or key (key line)
  size_t nameLen = 0;
  const char *value = nullptr;  // key line: the bytes after the first "="
  size_t valueLen = 0;
};

ParsedLine Parse(const char *text, size_t len) {
  ParsedLine p;
  if (len == 0) return p;
  if (text[0] == ';') {
    p.kind = LINE_COMMENT;
    return p;
  }
  if (text[0] == '[') {
    const char *close = (const char *)memchr(text + 1, ']', len - 1);
    if (close == nullptr) {
      p.kind = REGFILE_SYNTAX;
      return p;
    }
    const char *b = text + 1;
    const char *e = close;
    while (b < e && IsBlank(*b)) ++b;
    while (e > b && IsBlank(e[-1])) --e;
    p.kind = LINE_SECTION;
    p.name = b;
    p.nameLen = (size_t)(e - b);
    return p;
  }
  const char *eq = (const char *)memchr(text, '=', len);
  if (eq == nullptr) return p;
  size_t keyLen = (size_t)(eq - text);
  while (keyLen > 0 && IsBlank(text[keyLen - 1])) --keyLen;
  p.kind = LINE_KEY;
  p.name = text;
  p.nameLen = keyLen;
  p.value = eq + 1;
  p.valueLen = len - (size_t)(eq + 1 - text);
  return p;
}

// Copies n bytes cut to cap - 1 and terminates (cap > 0).
void CopyCut(char *dst, size_t cap, const char *src, size_t n) {
  if (n > cap - 1) n = cap - 1;
  memmove(dst, src, n);
  dst[n] = '\0';
}

// Blocks stay below the size for which the C library maps a block of its
// own, so that the blocks one record frees are taken again by the next
// instead of going back to the system and being faulted in afresh.
enum : size_t { kFirstBlock = 4096, kLargestBlock = 64 * 1024 - 64 };
// Lines a record may hold unsettled (see RegFileIndex).
enum : size_t { kMaxPending = 1u << 18 };

// n bytes (rounded up to keep nodes aligned) from the record's blocks; null
// when no block can be had.
void *ArenaTake(RegFileIndex *index, size_t n) {
  const size_t align = alignof(RegFileLine);
  n = (n + align - 1) & ~(align - 1);
  ArenaBlock *b = index->blocks;
  if (b == nullptr || b->size - b->used < n) {
    size_t size = b == nullptr ? kFirstBlock : b->size * 2;
    if (size > kLargestBlock) size = kLargestBlock;
    if (size < n) size = n;
    b = (ArenaBlock *)::operator new(sizeof(ArenaBlock) + size, std::nothrow);
    if (b == nullptr) return nullptr;
    b->older = index->blocks;
    b->size = size;
    b->used = 0;
    index->blocks = b;
  }
  void *p = (char *)(b + 1) + b->used;
  b->used += n;
  return p;
}

// The record's private part, made when it takes its first line.
RegFileIndex *RecordIndex(RegFile *file) {
  if (file->index == nullptr) file->index = new (std::nothrow) RegFileIndex;
  return file->index;
}

RegFileLine *NewLine(RegFileIndex *index, const char *text, size_t len) {
  RegFileLine *line = (RegFileLine *)ArenaTake(index, sizeof(RegFileLine) + len + 1);
  if (line == nullptr) return nullptr;
  char *copy = (char *)(line + 1);
  memcpy(copy, text, len);
  copy[len] = '\0';
  line->next = nullptr;
  line->text = copy;
  return line;
}

// A new line "key=value", made from its two parts.
RegFileLine *NewKeyLine(RegFileIndex *index, const char *key, size_t keyLen, const char *value, size_t valueLen) {
  RegFileLine *line = (RegFileLine *)ArenaTake(index, sizeof(RegFileLine) + keyLen + valueLen + 2);
  if (line == nullptr) return nullptr;
  char *text = (char *)(line + 1);
  memcpy(text, key, keyLen);
  text[keyLen] = '=';
  memcpy(text + keyLen + 1, value, valueLen);
  text[keyLen + 1 + valueLen] = '\0';
  line->next = nullptr;
  line->text = text;
  return line;
}

// Asks for the memory at p ahead of its use (a hint; nothing without one).
inline void Prefetch(const void *p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Marks a slot whose entry was removed; a probe goes on past it.
RegFileLine *IndexGone() {
  static RegFileLine gone;
  return &gone;
}

// Eight bytes with the ASCII letters "A" to "Z" of each made lower case
// and every other byte left as it is.
inline uint64_t FoldWord(uint64_t w) {
  const uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
  uint64_t low = w & ~high;                        // each byte's low seven bits
  uint64_t atLeastA = low + (0x80 - 'A') * ones;   // top bit: low >= 'A'
  uint64_t pastZ = low + (0x80 - 'Z' - 1) * ones;  // top bit: low > 'Z'
  uint64_t upper = atLeastA & ~pastZ & ~w & high;  // and the byte below 0x80
  return w | (upper >> 2);                         // 0x80 >> 2 is 0x20
}

// A hash of the folded bytes, eight at a time, mixed so that the high bits
// (which choose the slot) depend on every byte.
uint32_t FoldHash(const char *s, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15u ^ n;
  for (;;) {
    uint64_t w = 0;
    size_t k = n < 8 ? n : 8;
    memcpy(&w, s, k);
    h = (h ^ FoldWord(w)) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
    if (n <= 8) break;
    s += 8;
    n -= 8;
  }
  h *= 0xC4CEB9FE1A85EC53u;
  return (uint32_t)(h >> 32);
}

// The slot a hash starts probing at, in a table of n slots (any n).
inline size_t HomeSlot(uint32_t hash, size_t n) { return (size_t)(((uint64_t)hash * n) >> 32); }

// Whether the key line `line` carries the key (the parsed key, as a walk
// of the list would compare it).
bool LineHasKey(const RegFileLine *line, const char *key, size_t keyLen) {
  // The same answer as parsing the line and comparing its key, without
  // measuring the whole line: a comment or a header line has no key, a key
  // read from a line never ends in a blank, and the line's key is its bytes
  // up to the first "=", trailing blanks and tabs dropped.
  const char *t = line->text;
  if (t[0] == ';' || t[0] == '[') return false;
  if (keyLen > 0 && IsBlank(key[keyLen - 1])) return false;
  for (size_t k = 0; k < keyLen; ++k) {
    char c = t[k];
    if (c == '\0' || c == '=' || FoldByte((unsigned char)c) != FoldByte((unsigned char)key[k])) return false;
  }
  const char *p = t + keyLen;
  while (IsBlank(*p)) ++p;
  return *p == '=';
}

// The live slot of key, or SIZE_MAX. *free receives the first slot that an
// insertion of the key may take (removed or never used).
size_t IndexProbe(const RegFileIndex *index, const char *key, size_t keyLen, uint32_t hash, size_t *free) {
  size_t n = index->slots.size();
  size_t found = SIZE_MAX;
  size_t reuse = SIZE_MAX;
  for (size_t i = HomeSlot(hash, n);; i = i + 1 == n ? 0 : i + 1) {
    const IndexSlot &s = index->slots[i];
    if (s.first == nullptr) {
      if (reuse == SIZE_MAX) reuse = i;
      break;
    }
    if (s.first == IndexGone()) {
      if (reuse == SIZE_MAX) reuse = i;
    } else if (s.hash == hash && LineHasKey(s.first, key, keyLen)) {
      found = i;
      break;
    }
  }
  if (free != nullptr) *free = reuse;
  return found;
}

// Makes room for `entries` live entries at a load of at most 3/4, dropping
// removed slots. A new table is built at a load of 2/3, so that a few more
// keys fit without a rebuild, and a table that must grow grows by half at
// least. Throws std::bad_alloc (the index is then unchanged).
void IndexReserve(RegFileIndex *index, size_t entries) {
  size_t have = index->slots.size();
  if (have > 0 && entries <= have / 4 * 3) return;
  size_t want = entries + entries / 2 + 16;
  if (want < have + have / 2) want = have + have / 2;
  std::vector<IndexSlot> slots(want, IndexSlot{0, 0, nullptr});
  size_t live = 0;
  for (const IndexSlot &s : index->slots) {
    if (s.first == nullptr || s.first == IndexGone()) continue;
    size_t i = HomeSlot(s.hash, want);
    while (slots[i].first != nullptr) i = i + 1 == want ? 0 : i + 1;
    slots[i] = s;
    ++live;
  }
  index->slots.swap(slots);
  index->filled = live;
}

// Takes a key line into the table as the last line of its key in list
// order: a new entry, or one more line of a key already there. The table
// must have room.
void IndexAddKey(RegFileIndex *index, RegFileLine *line, const ParsedLine &p, uint32_t hash) {
  size_t free = SIZE_MAX;
  size_t at = IndexProbe(index, p.name, p.nameLen, hash, &free);
  if (at != SIZE_MAX) {
    ++index->slots[at].more;
    return;
  }
  IndexSlot &s = index->slots[free];
  if (s.first == nullptr) ++index->filled;
  s = IndexSlot{hash, 0, line};
}

// Unlinks a line from the list, given the line before it (null for the
// first); the caller has dropped it from the table. The list has no back
// links: a line is 16 bytes and its text.
void Unlink(RegFile *file, RegFileLine *line, RegFileLine *prev) {
  RegFileIndex *index = file->index;
  if (prev != nullptr) {
    prev->next = line->next;
  } else {
    file->lines = line->next;
  }
  if (index->tail == line) index->tail = prev;
  --index->count;
}

// A pending line: its key is the caller's (no "=", no trailing blank, not
// a comment or header), so it runs to the first "=".
ParsedLine PendingKey(const RegFileLine *line) {
  ParsedLine p;
  p.kind = LINE_KEY;
  p.name = line->text;
  p.nameLen = (size_t)((const char *)strchr(line->text, '=') - line->text);
  return p;
}

// Settles the pending lines through the table, in list order: a line whose
// key is there gives its text to the first line of that key and leaves the
// list; any other becomes its key's entry. Lines before them that have no
// entry yet (`from` on, while the table is being built) are taken in first,
// each as the next line of its key. The table must have room for all.
void SettleInto(RegFile *file, RegFileLine *from) {
  RegFileIndex *index = file->index;
  RegFileLine *firstPending = index->beforePending != nullptr ? index->beforePending->next : file->lines;
  bool inPending = from == nullptr;
  // The last line kept so far: what a line that leaves the list follows.
  RegFileLine *kept = from == nullptr ? index->beforePending : nullptr;
  RegFileLine *line = from == nullptr ? firstPending : from;
  // Lines go in batches: the keys of a batch are hashed and their slots
  // fetched first, so that the lookups do not wait for each slot in turn
  // (a large table's slots are far apart in memory).
  enum { kBatch = 16 };
  struct Entry {
    RegFileLine *line;
    const char *key;  // null: no key line
    size_t keyLen;
    uint32_t hash;
    bool pending;
  } batch[kBatch];
  size_t slots = index->slots.size();
  while (line != nullptr) {
    int n = 0;
    for (; line != nullptr && n < kBatch; line = line->next) {
      if (line == firstPending && index->pending > 0) inPending = true;
      Entry &e = batch[n++];
      e.line = line;
      e.pending = inPending;
      if (inPending) {
        e.key = line->text;
        e.keyLen = (size_t)(strchr(line->text, '=') - line->text);
      } else {
        ParsedLine p = Parse(line->text, strlen(line->text));
        e.key = p.kind == LINE_KEY ? p.name : nullptr;
        e.keyLen = p.nameLen;
      }
      if (e.key == nullptr) continue;
      e.hash = FoldHash(e.key, e.keyLen);
      Prefetch(&index->slots[HomeSlot(e.hash, slots)]);
    }
    for (int k = 0; k < n; ++k) {
      Entry &e = batch[k];
      if (e.key == nullptr) {
        kept = e.line;
        continue;
      }
      size_t free = SIZE_MAX;
      size_t at = IndexProbe(index, e.key, e.keyLen, e.hash, &free);
      if (at != SIZE_MAX && e.pending) {
        index->slots[at].first->text = e.line->text;
        Unlink(file, e.line, kept);
        continue;
      }
      kept = e.line;
      if (at != SIZE_MAX) {
        ++index->slots[at].more;
        continue;
      }
      IndexSlot &slot = index->slots[free];
      if (slot.first == nullptr) ++index->filled;
      slot = IndexSlot{e.hash, 0, e.line};
    }
  }
  index->pending = 0;
  index->beforePending = nullptr;
}

// The same without a table (no memory for one): each pending line looks for
// the first line of its key by walking the list.
void SettleByWalking(RegFile *file) {
  RegFileIndex *index = file->index;
  RegFileLine *prev = index->beforePending;
  RegFileLine *line = prev != nullptr ? prev->next : file->lines;
  while (line != nullptr) {
    RegFileLine *next = line->next;
    ParsedLine p = PendingKey(line);
    RegFileLine *first = file->lines;
    while (first != line && !LineHasKey(first, p.name, p.nameLen)) first = first->next;
    if (first != line) {
      first->text = line->text;
      Unlink(file, line, prev);
    } else {
      prev = line;
    }
    line = next;
  }
  index->pending = 0;
  index->beforePending = nullptr;
}

// Settles the pending lines; with `table`, also builds the key table when
// there is none. False when the table could not be had (no memory): the
// pending lines are then settled by walking, and the record has no table.
bool Settle(RegFile *file, bool table) {
  RegFileIndex *index = file->index;
  if (index == nullptr || (index->pending == 0 && (!table || !index->slots.empty()))) return true;
  // A walk or a save needs no table, but the pending lines are settled
  // through one.
  bool build = index->slots.empty();
  if (build && !table && index->pending == 0) return true;
  try {
    IndexReserve(index, build ? index->count : index->filled + index->pending);
  } catch (const std::bad_alloc &) {
    if (index->pending > 0) SettleByWalking(file);
    return false;
  }
  SettleInto(file, build ? file->lines : nullptr);
  return true;
}

// A lookup's result: the first key line matching the key, and the index
// slot that holds it (when found through the index).
struct Match {
  RegFileLine *line = nullptr;
  bool indexed = false;
  size_t slot = 0;
};

// Finds the first key line matching key, the pending lines settled first.
// Walks the list when no table can be had.
Match FindFirst(RegFile *file, const char *key) {
  Match m;
  if (file->lines == nullptr) return m;
  size_t keyLen = strlen(key);
  RegFileIndex *index = file->index;
  if (Settle(file, true)) {
    size_t at = IndexProbe(index, key, keyLen, FoldHash(key, keyLen), nullptr);
    if (at != SIZE_MAX) {
      m.line = index->slots[at].first;
      m.indexed = true;
      m.slot = at;
    }
    return m;
  }
  for (RegFileLine *line = file->lines; line != nullptr; line = line->next) {
    if (LineHasKey(line, key, keyLen)) {
      m.line = line;
      return m;
    }
  }
  return m;
}

// Links a new last line.
void Link(RegFile *file, RegFileLine *line) {
  RegFileIndex *index = file->index;
  if (index->tail != nullptr) {
    index->tail->next = line;
  } else {
    file->lines = line;
  }
  index->tail = line;
  ++index->count;
}

// Appends "key=value" as the new last line, its key to be settled later
// (a key of the caller's that a walk would find again). 0 or REGFILE_NOMEM
// (the list is then unchanged).
int AppendPending(RegFile *file, const char *key, size_t keyLen, const char *value, size_t valueLen) {
  RegFileIndex *index = RecordIndex(file);
  RegFileLine *line = index != nullptr ? NewKeyLine(index, key, keyLen, value, valueLen) : nullptr;
  if (line == nullptr) return REGFILE_NOMEM;
  if (index->pending == 0) index->beforePending = index->tail;
  Link(file, line);
  ++index->pending;
  return 0;
}

// Appends "key=value" as the new last line and takes it into the table at
// once, if there is one (the list must hold no pending lines), under the key
// the line itself has. 0 or REGFILE_NOMEM (the list is then unchanged).
int AppendSettled(RegFile *file, const char *key, size_t keyLen, const char *value, size_t valueLen) {
  RegFileIndex *index = RecordIndex(file);
  RegFileLine *line = index != nullptr ? NewKeyLine(index, key, keyLen, value, valueLen) : nullptr;
  if (line == nullptr) return REGFILE_NOMEM;
  if (!index->slots.empty()) {
    ParsedLine p = Parse(line->text, keyLen + 1 + valueLen);
    if (p.kind == LINE_KEY) {
      try {
        if ((index->filled + 1) > index->slots.size() / 4 * 3) IndexReserve(index, index->filled + 1);
        IndexAddKey(index, line, p, FoldHash(p.name, p.nameLen));
      } catch (const std::bad_alloc &) {
        return REGFILE_NOMEM;  // the unlinked line stays in its block
      }
    }
  }
  Link(file, line);
  return 0;
}

// Unlinks the matched line and drops it from the index; the next
// line of the same key, if any, becomes the first.
void RemoveLine(RegFile *file, const Match &m) {
  RegFileIndex *index = file->index;
  RegFileLine *line = m.line;
  if (m.indexed) {
    IndexSlot &s = index->slots[m.slot];
    if (s.more == 0) {
      s.first = IndexGone();
    } else {
      // The next line of the key lies after this one in the list.
      ParsedLine p = Parse(line->text, strlen(line->text));
      RegFileLine *next = line->next;
      while (next != nullptr && !LineHasKey(next, p.name, p.nameLen)) next = next->next;
      // A null first would end other keys' probes early: never leave one.
      s.first = next != nullptr ? next : IndexGone();
      s.more = next != nullptr ? s.more - 1 : 0;
    }
  }
  // A deletion walks to the line before: no caller deletes often.
  RegFileLine *prev = nullptr;
  if (line != file->lines) {
    prev = file->lines;
    while (prev->next != line) prev = prev->next;
  }
  Unlink(file, line, prev);
}

// Reads a file's lines through one buffer of 64 KB (a line longer than the
// buffer grows it), so that neither an open nor a save holds a copy of the
// file: a line runs to and including LF, or to the end of the file. Reads
// exactly the bytes the file had when it was opened.
class FileLines {
 public:
  enum { kNoMemory = -2, kReadFailed = -1, kEnd = 0, kLine = 1 };
  explicit FileLines(OsFile *file) : file_(file) {}
  ~FileLines() { delete[] buf_; }
  FileLines(const FileLines &) = delete;
  FileLines &operator=(const FileLines &) = delete;

  // Sizes the file and takes the buffer: 0, kReadFailed or kNoMemory.
  int Start() {
    int64_t size = 0;
    if (OsFileSize(file_, &size) != 0 || size < 0) return kReadFailed;
    left_ = (uint64_t)size;
    cap_ = 64 * 1024;
    buf_ = new (std::nothrow) char[cap_];
    return buf_ != nullptr ? 0 : kNoMemory;
  }

  // The next line's bytes without its LF: kLine, kEnd, or a failure. With
  // `headers`, only the next line that begins with "[" (the others are
  // passed over here, where each costs one search for its LF).
  int Next(const char **text, size_t *len, bool headers = false) {
    for (;;) {
      const char *lf = (const char *)memchr(buf_ + start_, '\n', end_ - start_);
      if (lf != nullptr || (left_ == 0 && start_ < end_)) {
        size_t n = lf != nullptr ? (size_t)(lf - (buf_ + start_)) : end_ - start_;
        const char *line = buf_ + start_;
        start_ += lf != nullptr ? n + 1 : n;
        if (headers && (n == 0 || line[0] != '[')) continue;
        *text = line;
        *len = n;
        return kLine;
      }
      if (left_ == 0) return kEnd;
      // The line goes on past the buffer: keep its start, read more.
      if (start_ > 0) {
        memmove(buf_, buf_ + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (end_ == cap_) {
        char *bigger = new (std::nothrow) char[cap_ * 2];
        if (bigger == nullptr) return kNoMemory;
        memcpy(bigger, buf_, end_);
        delete[] buf_;
        buf_ = bigger;
        cap_ *= 2;
      }
      size_t want = cap_ - end_ < left_ ? cap_ - end_ : (size_t)left_;
      size_t got = 0;
      // A read that ends before the size the file had is a failed one too.
      if (OsFileRead(file_, buf_ + end_, want, &got) != 0 || got == 0) return kReadFailed;
      end_ += got;
      left_ -= got;
    }
  }

 private:
  OsFile *file_;
  char *buf_ = nullptr;
  size_t cap_ = 0, start_ = 0, end_ = 0;
  uint64_t left_ = 0;  // bytes of the file not read yet
};

// Closes a file opened for reading when it goes out of scope (a read-only
// close has nothing to lose).
struct ReadCloser {
  OsFile *file;
  ~ReadCloser() {
    if (file != nullptr) OsFileClose(file);
  }
};

// The text as the list sees it: a NUL ends it (names and values hold none).
inline size_t CText(const char *text, size_t len) {
  const char *nul = (const char *)memchr(text, '\0', len);
  return nul != nullptr ? (size_t)(nul - text) : len;
}

bool SectionMatches(const RegFile *file, const ParsedLine &p) {
  return NamesMatch(p.name, p.nameLen, file->section, strlen(file->section));
}

// The new file as a save makes it: the bytes gather in one 64 KB buffer,
// and the temporary file beside the target is made only when the buffer
// first fills, or at the end, so that a save that finds the old file
// unusable before then touches nothing.
class SaveOutput {
 public:
  enum { kSize = 64 * 1024 };
  SaveOutput(const char *target, OsDurability durability) : target_(target), durability_(durability) {}
  ~SaveOutput() {
    if (file_ != nullptr) OsAtomicAbort(file_);
    delete[] buf_;
  }
  SaveOutput(const SaveOutput &) = delete;
  SaveOutput &operator=(const SaveOutput &) = delete;

  bool Start() {
    buf_ = new (std::nothrow) char[kSize];
    return buf_ != nullptr;
  }
  void Put(const char *p, size_t n) {
    while (n > 0 && !failed_) {
      if (used_ == kSize) Drain();
      size_t k = n < kSize - used_ ? n : kSize - used_;
      memcpy(buf_ + used_, p, k);
      used_ += k;
      p += k;
      n -= k;
    }
  }
  void PutLine(const char *p, size_t n) {
    if (kSize - used_ >= n + 2 && !failed_) {
      memcpy(buf_ + used_, p, n);
      buf_[used_ + n] = '\r';
      buf_[used_ + n + 1] = '\n';
      used_ += n + 2;
      return;
    }
    Put(p, n);
    Put(kCrLf, 2);
  }
  // Writes the rest and puts the new file in the target's place: 0 or -1.
  int Finish() {
    Drain();
    if (failed_) return -1;
    OsAtomicFile *f = file_;
    file_ = nullptr;
    return OsAtomicCommit(f);
  }

 private:
  void Drain() {
    if (failed_) return;
    if (file_ == nullptr) file_ = OsAtomicBegin(target_, durability_);
    if (file_ == nullptr || (used_ > 0 && OsAtomicWrite(file_, buf_, used_) != 0)) failed_ = true;
    used_ = 0;
  }
  const char *target_;
  OsDurability durability_;
  OsAtomicFile *file_ = nullptr;
  char *buf_ = nullptr;
  size_t used_ = 0;
  bool failed_ = false;
};

void WriteSection(const RegFile *file, SaveOutput *out, bool header) {
  if (header) {
    out->Put("[", 1);
    out->Put(file->section, strlen(file->section));
    out->PutLine("]", 1);
  }
  for (const RegFileLine *line = file->lines; line != nullptr; line = line->next)
    out->PutLine(line->text, strlen(line->text));
}

// Copies the old file's lines into the new one, the section's list in place
// of the section: 0, REGFILE_SYNTAX, or a failure of `reader`.
int CopyWithSection(const RegFile *file, FileLines *reader, SaveOutput *out) {
  const char *text;
  size_t whole;
  bool inside = false;
  bool written = false;
  int rc;
  // The lines of the section are dropped: only a header can end it.
  while (reader != nullptr && (rc = reader->Next(&text, &whole, inside)) == FileLines::kLine) {
    // `whole`: every byte but the line end (LF, CR LF, or a CR that ends the
    // file), what is copied of a line not loaded; the text ends at the
    // first CR.
    if (whole > 0 && text[whole - 1] == '\r') --whole;
    // Only a line that begins with "[" can be a header (or a malformed
    // one); every other line is copied or dropped without being parsed.
    ParsedLine p;
    if (whole > 0 && text[0] == '[') {
      const char *cr = (const char *)memchr(text, '\r', whole);
      p = Parse(text, CText(text, cr != nullptr ? (size_t)(cr - text) : whole));
    }
    if (p.kind == REGFILE_SYNTAX) return REGFILE_SYNTAX;
    if (p.kind == LINE_SECTION) {
      inside = SectionMatches(file, p);
      if (inside) {
        // Later occurrences of the section are dropped: the list, which
        // gathered all of them, stands at the first.
        if (!written && file->lines != nullptr) WriteSection(file, out, true);
        written = true;
        continue;
      }
    }
    // Copied byte for byte, a lone CR included; only the line end becomes
    // CR LF.
    if (!inside) out->PutLine(text, whole);
  }
  if (reader != nullptr && rc != FileLines::kEnd) return rc;
  if (!written) WriteSection(file, out, true);
  return 0;
}

// "%d" of a 32-bit value into out (12 bytes suffice), without snprintf: a
// backup writes one integer per numeric field of every button.
void FormatInt(char *out, int32_t value) {
  uint32_t v = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  if (value < 0) *out++ = '-';
  *PutDecimal(out, v, 1) = '\0';
}

}  // namespace

int RegFileParseLine(const char *text, char *section, char *key, char *value) {
  if (text == nullptr || section == nullptr || key == nullptr || value == nullptr) return REGFILE_BADARG;
  ParsedLine p = Parse(text, strlen(text));
  // Cut into work buffers first: the text may share storage with an output.
  char name[REGFILE_NAME_MAX] = "";
  char val[REGFILE_LINE_MAX] = "";
  if (p.kind == LINE_SECTION || p.kind == LINE_KEY) CopyCut(name, sizeof name, p.name, p.nameLen);
  if (p.kind == LINE_KEY) CopyCut(val, sizeof val, p.value, p.valueLen);
  if (p.kind == LINE_SECTION) strcpy(section, name);
  strcpy(key, p.kind == LINE_KEY ? name : "");
  strcpy(value, val);
  return p.kind;
}

namespace {

int OpenRecord(RegFile *file, const char *path, const char *section, uint32_t scratch) {
  if (file == nullptr || path == nullptr || section == nullptr) return REGFILE_BADARG;
  file->dirty = 0;
  file->scratch = scratch;
  file->lines = nullptr;
  file->index = nullptr;
  if (strlen(path) >= sizeof file->path || strlen(section) >= sizeof file->section) {
    // Never keep a cut path: a later save would write some other file.
    file->path[0] = '\0';
    file->section[0] = '\0';
    return REGFILE_BADARG;
  }
  strcpy(file->path, path);
  strcpy(file->section, section);

  ReadCloser in{OsFileOpen(path, OS_OPEN_READ)};
  if (in.file == nullptr) return REGFILE_NOFILE;
  FileLines reader(in.file);
  int rc = reader.Start();
  if (rc != 0) return rc == FileLines::kNoMemory ? REGFILE_NOMEM : REGFILE_NOFILE;

  // The lines are linked without the key index: a section that is only
  // walked (the restore's) never needs one, and the first lookup builds it.
  const char *text;
  size_t len;
  bool inside = false;
  while ((rc = reader.Next(&text, &len, !inside)) == FileLines::kLine) {
    // The line's text ends at its first CR; lines of other sections are
    // looked at only for a header.
    const char *cr = (const char *)memchr(text, '\r', len);
    if (cr != nullptr) len = (size_t)(cr - text);
    len = CText(text, len);
    ParsedLine p = Parse(text, len);
    if (p.kind == REGFILE_SYNTAX) return REGFILE_SYNTAX;
    if (p.kind == LINE_SECTION) {
      inside = SectionMatches(file, p);
    } else if (inside && (p.kind == LINE_COMMENT || p.kind == LINE_KEY)) {
      RegFileIndex *index = RecordIndex(file);
      RegFileLine *line = index != nullptr ? NewLine(index, text, len) : nullptr;
      if (line == nullptr) return REGFILE_NOMEM;
      Link(file, line);
    }
  }
  if (rc == FileLines::kNoMemory) return REGFILE_NOMEM;
  if (rc == FileLines::kReadFailed) {
    // The file could not be read whole: it counts as not readable, and
    // none of it is kept.
    RegFileClear(file);
    return REGFILE_NOFILE;
  }
  return 0;
}

}  // namespace

int RegFileOpen(RegFile *file, const char *path, const char *section) { return OpenRecord(file, path, section, 0); }

int RegFileOpenScratch(RegFile *file, const char *path, const char *section) {
  return OpenRecord(file, path, section, 1);
}

int RegFileSave(RegFile *file) {
  if (file == nullptr || file->path[0] == '\0') return REGFILE_BADARG;
  Settle(file, false);
  // The old file is read as the new one is written; a file that is there
  // but cannot be read is never replaced: its content would be lost.
  ReadCloser in{OsFileOpen(file->path, OS_OPEN_READ)};
  if (in.file == nullptr && OsFileExists(file->path)) return REGFILE_NOWRITE;
  FileLines reader(in.file);
  SaveOutput out(file->path, file->scratch ? OS_SCRATCH : OS_DURABLE);
  if (in.file != nullptr) {
    int started = reader.Start();
    if (started == FileLines::kNoMemory) return REGFILE_NOMEM;
    if (started != 0) return REGFILE_NOWRITE;
  }
  if (!out.Start()) return REGFILE_NOMEM;
  int rc = CopyWithSection(file, in.file != nullptr ? &reader : nullptr, &out);
  if (rc == FileLines::kNoMemory) return REGFILE_NOMEM;
  if (rc == FileLines::kReadFailed) return REGFILE_NOWRITE;
  if (rc != 0) return rc;
  // Closed before the replace: an old file still open could refuse it.
  OsFileClose(in.file);
  in.file = nullptr;
  return out.Finish() == 0 ? 0 : REGFILE_NOWRITE;
}

int RegFileFlush(RegFile *file) {
  if (file == nullptr) return REGFILE_BADARG;
  if (file->dirty == 0) return 0;
  int rc = RegFileSave(file);
  if (rc < 0) return rc;
  file->dirty = 0;
  return 0;
}

int RegFileClear(RegFile *file) {
  if (file == nullptr) return REGFILE_BADARG;
  file->lines = nullptr;
  delete file->index;  // every node with its blocks
  file->index = nullptr;
  return 0;
}

void RegFileClose(RegFile *file) {
  RegFileFlush(file);
  RegFileClear(file);
}

char *RegFileGetStr(RegFile *file, const char *key, char *buffer, int size, const char *defaultValue) {
  if (file == nullptr || key == nullptr || buffer == nullptr || defaultValue == nullptr || size <= 0) return nullptr;
  RegFileLine *line = FindFirst(file, key).line;
  if (line != nullptr) {
    ParsedLine p = Parse(line->text, strlen(line->text));
    CopyCut(buffer, (size_t)size, p.value, p.valueLen);
  } else {
    CopyCut(buffer, (size_t)size, defaultValue, strlen(defaultValue));
  }
  return buffer;
}

int RegFileDeleteKey(RegFile *file, const char *key) {
  if (file == nullptr || key == nullptr) return REGFILE_BADARG;
  Match m = FindFirst(file, key);
  if (m.line == nullptr) return REGFILE_NOKEY;
  RemoveLine(file, m);
  if (file->lines == nullptr) {
    delete file->index;
    file->index = nullptr;
  }
  return 0;
}

int RegFileSetStr(RegFile *file, const char *key, const char *value) {
  if (file == nullptr) return REGFILE_BADARG;
  file->dirty = 1;
  if (key == nullptr) return RegFileClear(file);
  if (value == nullptr) return RegFileDeleteKey(file, key);

  // The key is short: measured and searched for "=" in one pass.
  size_t keyLen = 0;
  bool equals = false;
  for (; key[keyLen] != '\0'; ++keyLen) equals = equals || key[keyLen] == '=';
  size_t valueLen = strlen(value);
  // The line's own key is the caller's key only when the key holds no "=",
  // does not end in a blank or tab and does not make the line a comment or
  // a header. Only such a key can match a line; its line is settled later
  // with the other new ones (see RegFileIndex). Any other key never matches:
  // its line is appended as it is.
  bool ownKey = !equals && (keyLen == 0 || (key[0] != ';' && key[0] != '[' && !IsBlank(key[keyLen - 1])));
  if (!ownKey) {
    Settle(file, false);
    return AppendSettled(file, key, keyLen, value, valueLen);
  }
  int rc = AppendPending(file, key, keyLen, value, valueLen);
  // A long run of sets of the same few keys must not pile up lines.
  if (rc == 0 && file->index->pending >= kMaxPending) Settle(file, true);
  return rc;
}

int32_t RegFileGetInt(RegFile *file, const char *key, int32_t defaultValue) {
  char fallback[16];
  char text[64];
  FormatInt(fallback, defaultValue);
  if (RegFileGetStr(file, key, text, sizeof text, fallback) == nullptr) return defaultValue;
  // As atoi reads it, with the arithmetic taken modulo 2^32.
  const char *s = text;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint32_t n = 0;
  while (*s >= '0' && *s <= '9') n = n * 10u + (uint32_t)(*s++ - '0');
  if (negative) n = 0u - n;
  return (int32_t)n;
}

int RegFileSetInt(RegFile *file, const char *key, int32_t value) {
  char text[16];
  FormatInt(text, value);
  return RegFileSetStr(file, key, text);
}

RegFileLine *RegFileFirstLine(const RegFile *file) {
  if (file == nullptr) return nullptr;
  // Settling changes nothing a reader can see but the list itself.
  Settle(const_cast<RegFile *>(file), false);
  return file->lines;
}

RegFileLine *RegFileNextLine(const RegFileLine *line, char *key, char *value, int *kind) {
  if (line == nullptr) return nullptr;
  ParsedLine p = Parse(line->text, strlen(line->text));
  if (kind != nullptr) *kind = p.kind;
  if (p.kind == LINE_COMMENT) {
    if (key != nullptr) key[0] = '\0';
    if (value != nullptr) CopyCut(value, REGFILE_LINE_MAX, line->text, strlen(line->text));
  } else if (p.kind == LINE_KEY) {
    if (key != nullptr) CopyCut(key, REGFILE_NAME_MAX, p.name, p.nameLen);
    if (value != nullptr) CopyCut(value, REGFILE_LINE_MAX, p.value, p.valueLen);
  }
  return line->next;
}
