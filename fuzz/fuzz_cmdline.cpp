// ExtractFileNameFromCmdLine on arbitrary command lines, with an output
// buffer of exactly 261 bytes (260 characters and the terminator).
#include "fuzz_support.h"
#include "launcher/KavelDlg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string line((const char *)data, size);
  line = line.substr(0, line.find('\0'));
  char *in = (char *)malloc(line.size() + 1);
  memcpy(in, line.c_str(), line.size() + 1);
  char *out = (char *)malloc(261);
  memset(out, 'x', 261);  // not cleared beforehand, as the shell's buffer
  int rc = ExtractFileNameFromCmdLine(in, out);
  size_t n = strnlen(out, 261);
  bool ok = n <= 260;
  // A name is a piece of the line, without the blanks around it; a quoted
  // name without its quotes.
  size_t first = line.find_first_not_of(" \t");
  bool quoted = first != std::string::npos && line[first] == '"';
  if (ok && n > 0) {
    ok = line.find(std::string(out, n)) != std::string::npos &&
         (quoted ? strchr(out, '"') == nullptr : strpbrk(out, " \t") == nullptr);
  }
  if (ok) ok = (rc == 1) == (n > 0);
  if (!ok) {
    fprintf(stderr, "fuzz_cmdline: result %d, name of %zu bytes for [%s]\n", rc, n, line.c_str());
    abort();
  }
  free(out);
  free(in);
  return 0;
}
