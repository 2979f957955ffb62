// Binary values on top of the string keys: the key holds the byte count,
// "key[%06d]" chunks hold 54 bytes each as Base64; and the Base64 coder.
#include "regfile/regfile.h"

#include <stdio.h>
#include <string.h>
#include <new>
#include <string>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum { CHUNK_BYTES = 54, CHUNK_TEXT_MAX = 80, CHUNK_DECODED_MAX = 60 };

// The 6-bit value of a Base64 character; "=" and anything outside the
// alphabet count as 0.
unsigned SixBits(char c) {
  if (c >= 'A' && c <= 'Z') return (unsigned)(c - 'A');
  if (c >= 'a' && c <= 'z') return (unsigned)(c - 'a') + 26;
  if (c >= '0' && c <= '9') return (unsigned)(c - '0') + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

// "key[000012]"; the key may be any length.
std::string ChunkKey(const char *key, int number) {
  char suffix[24];
  snprintf(suffix, sizeof suffix, "[%06d]", number);
  return std::string(key) + suffix;
}

}  // namespace

void Base64Encode(const void *data, int size, char *text) {
  if (text == nullptr) return;
  const unsigned char *in = (const unsigned char *)data;
  char *out = text;
  if (in == nullptr) size = 0;
  for (int i = 0; i < size; i += 3) {
    int left = size - i;
    unsigned b0 = in[i];
    unsigned b1 = left > 1 ? in[i + 1] : 0;
    unsigned b2 = left > 2 ? in[i + 2] : 0;
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = left > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    *out++ = left > 2 ? kAlphabet[b2 & 63] : '=';
  }
  *out = '\0';
}

int Base64DecodeLine(const char *text, void *out) {
  if (text == nullptr || out == nullptr) return 0;
  unsigned char *dst = (unsigned char *)out;
  int total = 0;
  const char *pos = text;
  while (*pos != '\0' && *pos != '\n') {
    // A group ends early at the end of the text or a LF: it is then the
    // last, and is read as if padded with "=".
    char group[4] = {'=', '=', '=', '='};
    int n = 0;
    while (n < 4 && pos[n] != '\0' && pos[n] != '\n') {
      group[n] = pos[n];
      ++n;
    }
    if (group[0] != '=') {
      int count = group[3] != '=' ? 3 : (group[2] == '=' ? 1 : 2);
      unsigned c0 = SixBits(group[0]), c1 = SixBits(group[1]);
      unsigned c2 = SixBits(group[2]), c3 = SixBits(group[3]);
      unsigned char bytes[3] = {(unsigned char)((c0 << 2) | (c1 >> 4)), (unsigned char)(((c1 & 15) << 4) | (c2 >> 2)),
                                (unsigned char)(((c2 & 3) << 6) | c3)};
      // A short group carries n - 1 whole bytes at most, and never writes
      // more: the caller's buffer holds three bytes per four characters.
      int store = 3;
      if (n < 4) {
        if (count > n - 1) count = n - 1;
        store = count;
      }
      memcpy(dst, bytes, (size_t)store);
      total += count;
    }
    if (n < 4) break;
    pos += 4;
    dst += 3;
  }
  return total;
}

int RegFileGetBinary(RegFile *file, const char *key, void *buffer, int size, const void *defaultData,
                     int defaultSize) {
  if (key == nullptr || buffer == nullptr || defaultData == nullptr || size < 0 || defaultSize < 0) {
    return REGFILE_BADARG;
  }
  unsigned char *out = (unsigned char *)buffer;
  memcpy(out, defaultData, (size_t)(size < defaultSize ? size : defaultSize));
  int32_t count = RegFileGetInt(file, key, 0);
  if (count < 0) return REGFILE_SYNTAX;

  int placed = 0;
  try {
    for (int number = 0; placed < count && placed < size; ++number) {
      char text[CHUNK_TEXT_MAX + 1];
      unsigned char decoded[CHUNK_DECODED_MAX] = {0};
      if (RegFileGetStr(file, ChunkKey(key, number).c_str(), text, sizeof text, "") == nullptr) break;
      int got = Base64DecodeLine(text, decoded);
      // An absent or empty chunk ends the value: no later chunk is looked
      // for, so a damaged value cannot keep the reader going.
      if (got <= 0) break;
      int room = size - placed;
      int take = got < room ? got : room;
      memcpy(out + placed, decoded, (size_t)take);
      placed += take;
    }
  } catch (const std::bad_alloc &) {
    // no memory for a chunk key: the bytes placed so far stand
  }
  return placed;
}

int RegFileSetBinary(RegFile *file, const char *key, const void *data, int size) {
  if (key == nullptr || data == nullptr || size < 0) return REGFILE_BADARG;
  if (file == nullptr) return 0;
  const unsigned char *in = (const unsigned char *)data;
  RegFileSetInt(file, key, size);
  try {
    for (int offset = 0; offset < size; offset += CHUNK_BYTES) {
      int n = size - offset < CHUNK_BYTES ? size - offset : CHUNK_BYTES;
      char text[CHUNK_BYTES / 3 * 4 + 1];
      Base64Encode(in + offset, n, text);
      RegFileSetStr(file, ChunkKey(key, offset / CHUNK_BYTES).c_str(), text);
    }
  } catch (const std::bad_alloc &) {
    // like a failed set, not passed on
  }
  return 0;
}
