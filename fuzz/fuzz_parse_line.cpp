// RegFileParseLine on arbitrary line texts, long ones included, with output
// buffers of exactly the documented sizes (so ASan sees any overrun), checked
// against the line syntax.
#include "fuzz_support.h"
#include "regfile/regfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

void Fail(const char *what, const std::string &text) {
  fprintf(stderr, "fuzz_parse_line: %s: [%s]\n", what, text.c_str());
  abort();
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(std::string s, bool front) {
  while (!s.empty() && Blank(s.back())) s.pop_back();
  size_t i = 0;
  if (front) while (i < s.size() && Blank(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  text = text.substr(0, text.find('\0'));  // the store hands over C strings

  char *section = (char *)malloc(REGFILE_NAME_MAX);
  char *key = (char *)malloc(REGFILE_NAME_MAX);
  char *value = (char *)malloc(REGFILE_LINE_MAX);
  strcpy(section, "untouched");
  int kind = RegFileParseLine(text.c_str(), section, key, value);

  // The syntax, tried in order; only lines that fit the format are held to
  // the exact outputs (longer ones may be cut, as the store chooses).
  bool fits = text.size() <= REGFILE_LINE_MAX - 2;
  size_t close = text.find(']');
  size_t eq = text.find('=');
  int want = !text.empty() && text[0] == ';' ? LINE_COMMENT
             : !text.empty() && text[0] == '[' ? (close == std::string::npos ? REGFILE_SYNTAX : LINE_SECTION)
             : eq != std::string::npos ? LINE_KEY
                                       : LINE_OTHER;
  if (kind != want && fits) Fail(("kind " + std::to_string(kind)).c_str(), text);
  if (kind == LINE_SECTION) {
    if (strlen(section) >= REGFILE_NAME_MAX) Fail("section unterminated", text);
    std::string name = Trim(text.substr(1, close - 1), true);
    if (fits && name.size() < REGFILE_NAME_MAX - 1 && name != section) Fail("section name", text);
  } else if (strcmp(section, "untouched") != 0) {
    Fail("section written for another kind", text);
  }
  if (kind == LINE_KEY && fits) {
    std::string k = Trim(text.substr(0, eq), false);
    if (k.size() < REGFILE_NAME_MAX - 1 && k != key) Fail("key", text);
    if (text.substr(eq + 1) != value) Fail("value", text);
  }
  if (kind == LINE_COMMENT || kind == LINE_OTHER || kind == REGFILE_SYNTAX) {
    if (kind != REGFILE_SYNTAX && (key[0] != '\0' || value[0] != '\0')) Fail("key or value set", text);
  }
  free(section);
  free(key);
  free(value);
  return 0;
}
