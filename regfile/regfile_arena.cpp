// The store's arena: a record's lines come from large blocks of its own,
// freed together when the record is cleared (RegFileIndex's destructor).
#include "regfile/regfile_internal.h"

#include <new>

namespace regfile_internal {

namespace {

// Blocks stay below the size for which the C library maps a block of its
// own, so that the blocks one record frees are taken again by the next
// instead of going back to the system and being faulted in afresh.
enum : size_t { kFirstBlock = 4096, kLargestBlock = 64 * 1024 - 64 };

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

}  // namespace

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
  line->length = len;
  return line;
}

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
  line->length = keyLen + 1 + valueLen;
  return line;
}

}  // namespace regfile_internal
