// A backup file as its lines: split and joined byte for byte, read as the
// store reads them, changed a few lines at a time.
#include "cli/edit/lines.h"

#include "regfile/regfile.h"
#include "text/text.h"

#include <stdint.h>
#include <string.h>

std::vector<FileLine> SplitLines(const std::string &bytes) {
  std::vector<FileLine> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    FileLine line;
    if (lf == std::string::npos) {
      line.text = bytes.substr(start);
      start = bytes.size();
    } else {
      size_t n = lf - start;
      bool cr = n > 0 && bytes[lf - 1] == '\r';
      line.text = bytes.substr(start, cr ? n - 1 : n);
      line.end = cr ? "\r\n" : "\n";
      start = lf + 1;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string JoinLines(const std::vector<FileLine> &lines) {
  std::string out;
  for (const FileLine &line : lines) out += line.text + line.end;
  return out;
}

bool SameStoreName(const std::string &a, const std::string &b) {
  return RegFileSameName(a.data(), a.size(), b.data(), b.size()) != 0;
}

std::vector<LineInfo> DescribeLines(const std::vector<FileLine> &lines) {
  std::vector<LineInfo> info;
  info.reserve(lines.size());
  std::string section;
  for (const FileLine &line : lines) {
    // The store's text of the line ends at its first CR (and a NUL ends
    // every C string).
    std::string text = line.text.substr(0, line.text.find('\r'));
    text = text.c_str();
    LineInfo li;
    li.valueAt = 0;
    // The store's own grammar; names and values taken whole.
    RegFileLineView view;
    li.kind = RegFileDescribeLine(text.data(), text.size(), &view);
    if (li.kind == LINE_SECTION) section.assign(view.key, view.keyLength);
    li.section = section;
    if (li.kind == LINE_KEY) {
      li.valueAt = (size_t)(view.value - text.data());
      li.key.assign(view.key, view.keyLength);
      li.value.assign(view.value, view.valueLength);
    }
    info.push_back(li);
  }
  return info;
}

size_t FindKeyLine(const std::vector<LineInfo> &info, const char *section, const std::string &key) {
  for (size_t i = 0; i < info.size(); ++i)
    if (info[i].kind == LINE_KEY && SameStoreName(info[i].section, section) && SameStoreName(info[i].key, key))
      return i;
  return SIZE_MAX;
}

size_t SectionEnd(const std::vector<LineInfo> &info, const char *section) {
  size_t header = SIZE_MAX, last = SIZE_MAX;
  for (size_t i = 0; i < info.size(); ++i) {
    if (!SameStoreName(info[i].section, section)) continue;
    if (info[i].kind == LINE_SECTION && header == SIZE_MAX) header = i;
    if (info[i].kind == LINE_KEY) last = i;
  }
  return last != SIZE_MAX ? last : header;
}

void LineEdits::SetValue(size_t line, const LineInfo &info, const std::string &value) {
  const std::string &text = lines_[line].text;
  // What the store does not read of the line (after a lone CR) stays.
  size_t storeEnd = info.valueAt + info.value.size();
  texts_[line] = text.substr(0, info.valueAt) + value + text.substr(storeEnd);
}

void LineEdits::Delete(size_t line) { deleted_[line] = true; }

void LineEdits::InsertAfter(size_t line, const std::string &text) { after_[line].push_back(text); }

std::string LineEdits::Result() const {
  std::string out;
  bool open = false;  // the last line written has no line end yet
  auto put = [&](const std::string &text, const std::string &end) {
    if (open) out += "\r\n";
    out += text + end;
    open = end.empty();
  };
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!deleted_.count(i)) {
      auto text = texts_.find(i);
      put(text != texts_.end() ? text->second : lines_[i].text, lines_[i].end);
    }
    auto more = after_.find(i);
    if (more != after_.end())
      for (const std::string &text : more->second) put(text, "\r\n");
  }
  auto tail = after_.find(SIZE_MAX);
  if (tail != after_.end())
    for (const std::string &text : tail->second) put(text, "\r\n");
  return out;
}
