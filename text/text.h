/* Small helpers on the byte strings that every layer passes around, each
 * written once: decimal digits written and read by hand (a large backup
 * formats and reads several numbers per button, and snprintf was a sixth of
 * its time), the ASCII letter fold by which names match, and the code page
 * 932 lead-byte test. Header only; it includes nothing of the project. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Writes v in decimal, zero-padded to at least `width` digits (at most 10);
 * returns the end of what it wrote (no NUL). */
inline char *PutDecimal(char *p, uint32_t v, int width) {
  int n = 1;
  for (uint32_t t = v; t >= 10u; t /= 10u) ++n;
  if (n < width) n = width < 10 ? width : 10;
  char *end = p + n;
  for (char *q = end; q > p; v /= 10u) *--q = (char)('0' + v % 10u);
  return end;
}

/* A decimal as atoi reads it: leading white space (blank, tab, LF, VT, FF,
 * CR), one sign, then digits up to the first other byte; no digits give 0.
 * The arithmetic is taken modulo 2^32, so "-1" and "4294967295" both give
 * 0xFFFFFFFF. */
inline uint32_t ParseDecimal(const char *text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + (uint32_t)(*text - '0');
  return negative ? 0u - value : value;
}

/* Copies n bytes eight at a time, inline: for the few words of a line the C
 * library's memcpy is a call into another DLL on Windows, which costs
 * several times the copy. The tail is copied without a loop, so that the
 * compiler does not make a memcpy call of it again. */
inline void CopyBytes(char *to, const char *from, size_t n) {
  for (; n >= 8; n -= 8, to += 8, from += 8) {
    uint64_t w;
    memcpy(&w, from, 8);
    memcpy(to, &w, 8);
  }
  if (n & 4) {
    uint32_t w;
    memcpy(&w, from, 4);
    memcpy(to, &w, 4);
    to += 4;
    from += 4;
  }
  if (n & 2) {
    uint16_t w;
    memcpy(&w, from, 2);
    memcpy(to, &w, 2);
    to += 2;
    from += 2;
  }
  if (n & 1) *to = *from;
}

/* The byte with "A" to "Z" made "a" to "z"; every other byte stays. */
inline char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

/* Whether the n bytes at a and at b are equal but for the case of ASCII
 * letters (no other byte is folded). */
inline bool EqualFolded(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

/* The first byte of a code page 932 double-byte character. Its second byte
 * may be any of 0x40 to 0xFC, "[", "\", "]" and "|" among them. */
inline bool IsCp932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

/* The offset of a path's name part: just after its last '\\' or '/' that is
 * no trail byte; 0 when it has none. */
inline size_t NameOffset(const char *path) {
  size_t name = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (IsCp932LeadByte((unsigned char)path[i]) && path[i + 1] != '\0') {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') name = i + 1;
  }
  return name;
}

/* The length of the longest start of text (n bytes) of at most max bytes
 * that ends where a character ends: a double-byte character is never cut in
 * two (a lead byte that is the text's last byte counts as one character). */
inline size_t Cp932CutLength(const char *text, size_t n, size_t max) {
  size_t k = 0;
  while (k < n) {
    size_t width = IsCp932LeadByte((unsigned char)text[k]) && k + 1 < n ? 2 : 1;
    if (k + width > max) break;
    k += width;
  }
  return k;
}
