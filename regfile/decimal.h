/* Decimal digits written by hand, as the store writes integers and the
 * layouts number their keys: a large backup formats several numbers per
 * button, and snprintf was a sixth of its time. */
#pragma once
#include <stdint.h>

/* Writes v in decimal, zero-padded to at least `width` digits (at most 10);
 * returns the end of what it wrote (no NUL). */
inline char *PutDecimal(char *p, uint32_t v, int width) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10u);
    v /= 10u;
  } while (v != 0);
  while (n < width && n < 10) digits[n++] = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}
