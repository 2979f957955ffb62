// The store's key index: an open-addressing table from each ASCII-folded key
// of a record's lines to the first line that carries it, so that gets, sets
// and deletes stay constant time on a section of many thousand keys while
// giving exactly the results of walking the list from its first line.
#include "regfile/regfile_internal.h"
#include "text/text.h"

#include <new>

namespace regfile_internal {

namespace {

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
    if (c == '\0' || c == '=' || FoldAscii(c) != FoldAscii(key[k])) return false;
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
        ParsedLine p = Parse(line->text, line->length);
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
        index->slots[at].first->length = e.line->length;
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
      first->length = line->length;
      Unlink(file, line, prev);
    } else {
      prev = line;
    }
    line = next;
  }
  index->pending = 0;
  index->beforePending = nullptr;
}

}  // namespace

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

int AppendPending(RegFile *file, const char *key, size_t keyLen, const char *value, size_t valueLen) {
  RegFileIndex *index = RecordIndex(file);
  RegFileLine *line = index != nullptr ? NewKeyLine(index, key, keyLen, value, valueLen) : nullptr;
  if (line == nullptr) return REGFILE_NOMEM;
  if (index->pending == 0) index->beforePending = index->tail;
  Link(file, line);
  ++index->pending;
  return 0;
}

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

void RemoveLine(RegFile *file, const Match &m) {
  RegFileIndex *index = file->index;
  RegFileLine *line = m.line;
  if (m.indexed) {
    IndexSlot &s = index->slots[m.slot];
    if (s.more == 0) {
      s.first = IndexGone();
    } else {
      // The next line of the key lies after this one in the list.
      ParsedLine p = Parse(line->text, line->length);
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

}  // namespace regfile_internal
