/* Decimal digits written by hand, as the store writes integers and the
 * layouts number their keys: a large backup formats several numbers per
 * button, and snprintf was a sixth of its time. */
#pragma once
#include <stdint.h>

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
