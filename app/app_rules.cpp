// The shell's small rules; see app_rules.h.
#include "app/app_rules.h"

#include "layout/layout.h"
#include "text/text.h"

#include <string.h>

namespace {

const char kExtension[] = ".kbk";

// True when the four bytes at p are ".kbk", the letters in any case.
bool IsBackupExtension(const char *p) { return EqualFolded(p, kExtension, 4); }

}  // namespace

int OptionVersionAccepted(int version) { return DataLevel((unsigned)version & 0xFFFFu) == 2; }

// Byte-wise is safe in code page 932: "." is never a trail byte, so a
// matching dot always starts a character, and so do the letters after it.
int AppendBackupExtension(char *name, size_t cap) {
  size_t n = strlen(name);
  if (n >= 4 && IsBackupExtension(name + n - 4)) return 0;
  if (n + sizeof kExtension > cap) return -1;
  memcpy(name + n, kExtension, sizeof kExtension);
  return 0;
}

intptr_t BackupProgressRange(int count) {
  uint16_t upper = (uint16_t)((unsigned)count + 10u);
  return (intptr_t)((uint32_t)upper << 16);
}
