// ExtractFileNameFromCmdLine: the first name on a command line. Portable, so
// that it is tested natively as well.
#include "launcher/KavelDlg.h"

#include <string.h>

namespace {

const int kNameMax = 260;  // characters before the terminator

int IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// A quoted name runs to the closing quote (or the end of the line), an
// unquoted one to the first blank. Scanning bytes is safe in code page 932:
// quote, space and tab are never trail bytes. A name longer than the buffer
// is refused whole rather than cut into the name of some other file.
// Returns 1 when a name was taken, 0 when the line names none, -1 when the
// name is too long (out is then empty too).
extern "C" KAVELDLGAPI int KAVELDLGCALL ExtractFileNameFromCmdLine(const char *cmdLine, char *out) {
  if (out == nullptr) return -1;
  out[0] = '\0';
  if (cmdLine == nullptr) return 0;
  const char *p = cmdLine;
  while (IsBlank(*p)) ++p;
  const char *start = p;
  const char *end;
  if (*p == '"') {
    start = ++p;
    while (*p != '\0' && *p != '"') ++p;
    end = p;
  } else {
    while (*p != '\0' && !IsBlank(*p)) ++p;
    end = p;
  }
  size_t n = (size_t)(end - start);
  if (n == 0) return 0;
  if (n > (size_t)kNameMax) return -1;
  memcpy(out, start, n);
  out[n] = '\0';
  return 1;
}
