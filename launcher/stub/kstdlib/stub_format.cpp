// The stand-in's own file format: ASCII lines, texts escaped as %XX, so that
// any byte (Shift_JIS, CR, LF, NUL) survives and a torn line is detected.
#include "stub_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>

namespace kstub {
namespace {

// Turns the buttons, the options, the log list and the log id counter into text and back, with one
// Format and Parse pair for each. A writer puts its kind's head line first and ends each record
// with LF. Each parser goes through Lines, which checks the head and the final LF, and then reads
// its records with ReadNumber, Unescape or both. A parser gives up at the first bad record, when
// its output may already be cleared and partly filled, so callers may use the output only after
// true.
const char kItemsHead[] = "kavel-launcher-stand-in buttons 1";
const char kOptionsHead[] = "kavel-launcher-stand-in options 1";
const char kLogHead[] = "kavel-launcher-stand-in log 1";
const char kCounterHead[] = "kavel-launcher-stand-in logid 1";

// The space is escaped as well, which lets a record use a plain blank as its separator: "A %"
// becomes "A%20%25".
std::string Escape(const std::string &bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned here: 0x83 as a negative char would index outside hex.
  for (unsigned char c : bytes) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += (char)c;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string &text, std::string *out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and the text
    // is refused, while "%41" passes.
    if (i + 2 >= text.size()) return false;
    int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back((char)(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Reads an unsigned decimal at *p, moving past it; false without digits or
// beyond 32 bits.
bool ReadNumber(const char **p, uint32_t *value) {
  const char *s = *p;
  if (*s < '0' || *s > '9') return false;
  uint64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (uint64_t)(*s - '0');
    // Testing after each digit keeps v small enough that the next multiplication cannot wrap 64
    // bits: 4294967295 is accepted, 4294967296 is not.
    if (v > 0xFFFFFFFFull) return false;
    ++s;
  }
  *value = (uint32_t)v;
  *p = s;
  return true;
}

// Splits text into lines; false unless the first is `head` and the text
// ends with a line end (a torn file).
bool Lines(const std::string &text, const char *head, std::vector<std::string> *lines) {
  lines->clear();
  // With LF known to be the last byte, the find in the loop below always succeeds, so end is never
  // npos.
  if (text.empty() || text.back() != '\n') return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return !lines->empty() && (*lines)[0] == head;
}

}  // namespace

std::string FormatItems(const Items &items) {
  std::string out = std::string(kItemsHead) + "\n";
  char head[64];
  for (const auto &entry : items) {
    // An entry without fields writes no line, so it is gone after a round trip.
    for (const auto &field : entry.second) {
      snprintf(head, sizeof head, "%d %d %d :", entry.first.group, entry.first.item, field.first);
      out += head;
      out += Escape(field.second);
      out += '\n';
    }
  }
  return out;
}

bool ParseItems(const std::string &text, Items *items) {
  std::vector<std::string> lines;
  if (!Lines(text, kItemsHead, &lines)) return false;
  items->clear();
  for (size_t i = 1; i < lines.size(); ++i) {
    const char *p = lines[i].c_str();
    uint32_t group, item, field;
    // The tests run left to right and stop at the first mismatch, so p never moves past the
    // terminating NUL of a short line. For "1 65535 22 :Mail" they read group 1, item 65535 and
    // field 22, and leave p at "Mail".
    if (!ReadNumber(&p, &group) || *p++ != ' ' || !ReadNumber(&p, &item) || *p++ != ' ' ||
        !ReadNumber(&p, &field) || *p++ != ' ' || *p++ != ':')
      return false;
    // KeyOf masks both numbers to 16 bits, so an entry with a larger one could not be looked up.
    if (group > 0xFFFF || item > 0xFFFF) return false;
    std::string bytes;
    if (!Unescape(p, &bytes)) return false;
    (*items)[EntryKey{(int)group, (int)item}][(int)field] = bytes;
  }
  return true;
}

std::string FormatOptions(const Options &options) {
  std::string out = std::string(kOptionsHead) + "\n";
  for (const auto &option : options) out += Escape(option.first) + " " + std::to_string(option.second) + "\n";
  return out;
}

bool ParseOptions(const std::string &text, Options *options) {
  std::vector<std::string> lines;
  if (!Lines(text, kOptionsHead, &lines)) return false;
  options->clear();
  for (size_t i = 1; i < lines.size(); ++i) {
    // Escape leaves no blank in a name, so the first one ends it: "320,240 1" gives the name
    // "320,240" and the value 1.
    size_t blank = lines[i].find(' ');
    if (blank == std::string::npos) return false;
    std::string name;
    if (!Unescape(lines[i].substr(0, blank), &name)) return false;
    const char *p = lines[i].c_str() + blank + 1;
    uint32_t value;
    if (!ReadNumber(&p, &value) || *p != '\0') return false;
    (*options)[name] = value;
  }
  return true;
}

std::string FormatLogList(const std::vector<uint32_t> &ids) {
  std::string out = std::string(kLogHead) + "\n";
  for (uint32_t id : ids) out += std::to_string(id) + "\n";
  return out;
}

bool ParseLogList(const std::string &text, std::vector<uint32_t> *ids) {
  std::vector<std::string> lines;
  if (!Lines(text, kLogHead, &lines)) return false;
  ids->clear();
  for (size_t i = 1; i < lines.size(); ++i) {
    const char *p = lines[i].c_str();
    uint32_t id;
    if (!ReadNumber(&p, &id) || *p != '\0') return false;
    ids->push_back(id);
  }
  return true;
}

std::string FormatCounter(uint32_t next) {
  return std::string(kCounterHead) + "\nnext " + std::to_string(next) + "\n";
}

bool ParseCounter(const std::string &text, uint32_t *next) {
  std::vector<std::string> lines;
  // Exactly the head and one record: an extra line is refused too.
  if (!Lines(text, kCounterHead, &lines) || lines.size() != 2) return false;
  const char *p = lines[1].c_str();
  if (strncmp(p, "next ", 5) != 0) return false;
  p += 5;
  return ReadNumber(&p, next) && *p == '\0';
}

}  // namespace kstub
