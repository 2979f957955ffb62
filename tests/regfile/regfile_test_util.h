// Helpers shared by the store's tests: a record that closes itself, the
// list as texts, and the Shift_JIS bytes the fixtures use.
#pragma once
#include "regfile/regfile.h"
#include "tests/support/test_support.h"

#include <string>
#include <vector>

namespace regfiletest {

// Shift_JIS characters whose second byte is an ASCII delimiter.
#define SJ_SO "\x83\x5C"   /* ソ: trail byte "\" */
#define SJ_ZO "\x83\x5D"   /* ゾ: trail byte "]" */
#define SJ_BAR "\x81\x5B"  /* ー: trail byte "[" */
#define SJ_PO "\x83\x7C"   /* ポ: trail byte "|" */

// A record that is closed (flushed, then cleared) when it goes away.
struct OpenFile {
  RegFile rf{};
  int status;
  OpenFile(const std::string &path, const char *section) { status = RegFileOpen(&rf, path.c_str(), section); }
  ~OpenFile() { RegFileClose(&rf); }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  RegFile *operator->() { return &rf; }
  RegFile *get() { return &rf; }
};

inline std::vector<std::string> ListTexts(const RegFile *rf) {
  std::vector<std::string> out;
  for (const RegFileLine *l = RegFileFirstLine(rf); l != nullptr; l = l->next) out.push_back(l->text);
  return out;
}

inline std::string Get(RegFile *rf, const char *key, const char *def = "<absent>") {
  char buf[REGFILE_LINE_MAX];
  const char *r = RegFileGetStr(rf, key, buf, sizeof buf, def);
  return r != nullptr ? std::string(r) : std::string("<null>");
}

}  // namespace regfiletest
