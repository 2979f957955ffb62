// The store opening an arbitrary file, walking the loaded section, reading
// every key it saw and saving a change into the file. Checks that a key is
// found as the walk showed it, that a saved change reads back, and that a
// save which fails leaves the file byte for byte as it was with no
// temporary file behind.
#include "fuzz_support.h"
#include "regfile/regfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

void Fail(const char *what, const std::string &detail) {
  fprintf(stderr, "fuzz_regfile_store: %s: %s\n", what, detail.c_str());
  abort();
}

bool SameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The section to load: the first header named in the input, so that the
// fuzzer reaches arbitrary names; else one of the system's own.
std::string PickSection(const uint8_t *data, size_t size) {
  static const char *const kNames[] = {"KBKFileHeader", "Option", "BtnInfo", "AP", "HotKey"};
  std::string text((const char *)data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t cut = line.find_first_of(std::string("\r\0", 2));
    if (cut != std::string::npos) line.resize(cut);
    if (!line.empty() && line[0] == '[' && line.size() < 200) {
      char section[REGFILE_NAME_MAX] = "", key[REGFILE_NAME_MAX], value[REGFILE_LINE_MAX];
      if (RegFileParseLine(line.c_str(), section, key, value) == LINE_SECTION) return section;
    }
    start = end + 1;
  }
  return kNames[size % 5];
}

struct Seen {
  std::string key, value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = kbkfuzz::WriteInput("in.kbk", data, size);
  std::string before((const char *)data, size);
  std::string section = PickSection(data, size);

  RegFile file;
  memset(&file, 0, sizeof file);
  int rc = RegFileOpen(&file, path.c_str(), section.c_str());
  if (rc != 0 && rc != REGFILE_SYNTAX && rc != REGFILE_NOMEM) Fail("open", std::to_string(rc));

  // Walk: the loaded list holds only the section's comments and keys.
  std::vector<Seen> seen;
  char key[REGFILE_NAME_MAX], value[REGFILE_LINE_MAX];
  for (RegFileLine *line = RegFileFirstLine(&file); line != nullptr;) {
    int kind = -100;
    line = RegFileNextLine(line, key, value, &kind);
    if (kind != LINE_COMMENT && kind != LINE_KEY) Fail("walk kind", std::to_string(kind));
    if (kind == LINE_KEY) seen.push_back({key, value});
  }

  // Every key reads as its first line in the walk shows it (within the
  // buffers' limits, beyond which cutting is the store's own choice).
  for (size_t i = 0; i < seen.size(); ++i) {
    const Seen &s = seen[i];
    if (s.key.size() >= REGFILE_NAME_MAX - 1 || s.value.size() >= REGFILE_LINE_MAX - 1) continue;
    bool first = true;
    for (size_t j = 0; j < i && first; ++j) first = !SameName(seen[j].key, s.key);
    if (!first) continue;
    char got[REGFILE_LINE_MAX];
    if (RegFileGetStr(&file, s.key.c_str(), got, sizeof got, "\x01") == nullptr) Fail("get", s.key);
    if (s.value != got) Fail("get value", s.key + " = " + s.value + " / " + got);
    int32_t n = RegFileGetInt(&file, s.key.c_str(), 7);
    (void)n;
  }

  // A change, including one to a key of the file, then the save.
  if (!seen.empty() && seen[0].key.size() < 200) RegFileSetStr(&file, seen[0].key.c_str(), "\x83\x5c=1");
  RegFileSetStr(&file, "FuzzKey", "v a=l\x83\x7c");
  RegFileSetInt(&file, "FuzzInt", -12345);
  int saved = RegFileFlush(&file);
  RegFileClear(&file);

  std::string left = kbkfuzz::ListFolder();
  if (left != "in.kbk") Fail("files left", left);
  if (saved != 0) {
    if (kbkfuzz::ReadBytes(path) != before) Fail("failed save changed the file", std::to_string(saved));
  } else if (rc == 0) {
    RegFile again;
    memset(&again, 0, sizeof again);
    int rc2 = RegFileOpen(&again, path.c_str(), section.c_str());
    char got[REGFILE_LINE_MAX];
    if (rc2 != 0) Fail("reopen", std::to_string(rc2));
    RegFileGetStr(&again, "FuzzKey", got, sizeof got, "");
    if (strcmp(got, "v a=l\x83\x7c") != 0) Fail("saved value", got);
    if (RegFileGetInt(&again, "FuzzInt", 0) != -12345) Fail("saved int", "FuzzInt");
    RegFileClear(&again);
  }
  kbkfuzz::ClearFolder();
  return 0;
}
