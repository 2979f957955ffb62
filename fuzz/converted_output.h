// Shared by the converter fuzz targets: what a converted file may hold. Every
// line is the header of one of the three sections of the current layout or a
// key line of that section's known keys, so no legacy text can add a section,
// a key or an unreadable line.
#pragma once
#include "engine/engine.h"
#include "layout/layout.h"
#include "regfile/regfile.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace kbkfuzz {

inline bool KnownKey(const std::string &section, const char *key) {
  if (section == "KBKFileHeader")
    return strcmp(key, "Comment") == 0 || strcmp(key, "BtnInfoVer") == 0 || strcmp(key, "OpDataVer") == 0;
  if (section == "Option") {
    for (const LayoutSetting &setting : kLayoutSettings)
      if (strcmp(key, setting.name) == 0) return true;
    for (const char *size : kLayoutScreenSizes)
      if (strcmp(key, size) == 0) return true;
    return strcmp(key, "AcHotKey") == 0;
  }
  int field, group, item;
  return section == "BtnInfo" && ParseItemKey(key, &field, &group, &item) == 1;
}

// Empty when the file is well formed, else what is wrong with it.
inline std::string CheckConvertedFile(const std::string &bytes) {
  std::string section;
  size_t start = 0;
  int lineNo = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) return "a line without CR LF";
    std::string line = bytes.substr(start, end - start);
    start = end + 2;
    ++lineNo;
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return "a stray CR, LF or NUL in line " + std::to_string(lineNo);
    char name[REGFILE_NAME_MAX] = "", key[REGFILE_NAME_MAX], value[REGFILE_LINE_MAX];
    int kind = RegFileParseLine(line.c_str(), name, key, value);
    if (kind == LINE_SECTION) {
      section = name;
      if (section != "KBKFileHeader" && section != "Option" && section != "BtnInfo")
        return "section [" + section + "]";
    } else if (kind != LINE_KEY || !KnownKey(section, key)) {
      return "line " + std::to_string(lineNo) + " [" + line + "] in [" + section + "]";
    }
  }
  return "";
}

}  // namespace kbkfuzz
