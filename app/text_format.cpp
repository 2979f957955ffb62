// The dialog's texts; see text_format.h.
#include "app/text_format.h"

#include "os/os.h"

namespace {

enum { TEXT_SIZE = 1024 };

}  // namespace

std::string LoadText(unsigned id) {
  char text[TEXT_SIZE];
  OsLoadString(OsProgramInstance(), id, text, sizeof text);
  return text;
}

std::string FormatText(unsigned id, std::initializer_list<std::string> args) {
  std::string pattern = LoadText(id), out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // "%s" is ASCII: no trail byte of a double-byte character is '%'.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      if (next != args.end()) out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}
