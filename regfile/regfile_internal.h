// Between the store's files; not for the layers above. The record's private
// part (RegFileIndex), the line parser that they share, the arena that holds
// a record's lines (regfile_arena.cpp) and the key index over them
// (regfile_index.cpp); regfile.cpp reads and saves the files.
#pragma once
#include "regfile/regfile.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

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

namespace regfile_internal {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Scans of a line's bytes, a machine word at a time and inline: the C
// library's memchr is a call into another DLL on Windows, which for the few
// words of a line costs several times the scan itself, and a file has a
// hundred thousand lines. Words of 64 bits where the machine has them, of 32
// where it has not (x86: there a 64-bit word costs two of everything, and
// its lowest set bit a call). Each reads only the bytes it is given.
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef uint64_t ScanWord;
#else
typedef uint32_t ScanWord;
#endif
//
// The top bit of each byte of w that equals c (exact for the lowest such
// byte, which is all the scans use).
inline ScanWord BytesEqual(ScanWord w, unsigned char c) {
  const ScanWord ones = (ScanWord)0x0101010101010101u, high = (ScanWord)0x8080808080808080u;
  ScanWord x = w ^ (ones * c);
  return (x - ones) & ~x & high;
}
// The byte index of the lowest top bit in m (m != 0), bytes in memory order.
inline size_t FirstMarked(ScanWord m) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return (size_t)(sizeof m == 8 ? __builtin_clzll(m) : __builtin_clz((uint32_t)m)) >> 3;
#else
  return (size_t)(sizeof m == 8 ? __builtin_ctzll(m) : __builtin_ctz((uint32_t)m)) >> 3;
#endif
}
// The offset of the first byte of p[0..n) that is a or b; n when none is.
inline size_t FindEither(const char *p, size_t n, char a, char b) {
  size_t i = 0;
  for (; i + sizeof(ScanWord) <= n; i += sizeof(ScanWord)) {
    ScanWord w;
    memcpy(&w, p + i, sizeof w);
    ScanWord m = BytesEqual(w, (unsigned char)a) | BytesEqual(w, (unsigned char)b);
    if (m != 0) return i + FirstMarked(m);
  }
  for (; i < n; ++i)
    if (p[i] == a || p[i] == b) return i;
  return n;
}
inline size_t FindByte(const char *p, size_t n, char c) { return FindEither(p, n, c, c); }

// What one line's text holds. Spans point into the text; the text is taken
// whole, whatever its length.
struct ParsedLine {
  int kind = LINE_OTHER;
  const char *name = nullptr;  // section name (header) or key (key line)
  size_t nameLen = 0;
  const char *value = nullptr;  // key line: the bytes after the first "="
  size_t valueLen = 0;
};

inline ParsedLine Parse(const char *text, size_t len) {
  ParsedLine p;
  if (len == 0) return p;
  if (text[0] == ';') {
    p.kind = LINE_COMMENT;
    return p;
  }
  if (text[0] == '[') {
    size_t at = FindByte(text + 1, len - 1, ']');
    const char *close = at < len - 1 ? text + 1 + at : nullptr;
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
  size_t keyLen = FindByte(text, len, '=');
  if (keyLen == len) return p;
  const char *eq = text + keyLen;
  while (keyLen > 0 && IsBlank(text[keyLen - 1])) --keyLen;
  p.kind = LINE_KEY;
  p.name = text;
  p.nameLen = keyLen;
  p.value = eq + 1;
  p.valueLen = len - (size_t)(eq + 1 - text);
  return p;
}

// ---- The arena (regfile_arena.cpp) ----

// The record's private part, made when it takes its first line; null when
// there is no memory for it.
RegFileIndex *RecordIndex(RegFile *file);
// A new line holding a copy of text (len bytes, then a NUL), not linked yet;
// null when no block can be had.
RegFileLine *NewLine(RegFileIndex *index, const char *text, size_t len);
// A new line "key=value", made from its two parts.
RegFileLine *NewKeyLine(RegFileIndex *index, const char *key, size_t keyLen, const char *value, size_t valueLen);

// ---- The key index (regfile_index.cpp) ----

// Lines a record may hold unsettled (see RegFileIndex).
enum : size_t { kMaxPending = 1u << 18 };

// A lookup's result: the first key line matching the key, and the index
// slot that holds it (when found through the index).
struct Match {
  RegFileLine *line = nullptr;
  bool indexed = false;
  size_t slot = 0;
};

// Settles the pending lines; with `table`, also builds the key table when
// there is none. False when the table could not be had (no memory): the
// pending lines are then settled by walking, and the record has no table.
bool Settle(RegFile *file, bool table);
// Finds the first key line matching key, the pending lines settled first.
// Walks the list when no table can be had.
Match FindFirst(RegFile *file, const char *key);
// Links a new last line.
void Link(RegFile *file, RegFileLine *line);
// Appends "key=value" as the new last line, its key to be settled later
// (a key of the caller's that a walk would find again). 0 or REGFILE_NOMEM
// (the list is then unchanged).
int AppendPending(RegFile *file, const char *key, size_t keyLen, const char *value, size_t valueLen);
// Appends "key=value" as the new last line and takes it into the table at
// once, if there is one (the list must hold no pending lines), under the key
// the line itself has. 0 or REGFILE_NOMEM (the list is then unchanged).
int AppendSettled(RegFile *file, const char *key, size_t keyLen, const char *value, size_t valueLen);
// Unlinks the matched line and drops it from the index; the next line of the
// same key, if any, becomes the first.
void RemoveLine(RegFile *file, const Match &m);

}  // namespace regfile_internal
