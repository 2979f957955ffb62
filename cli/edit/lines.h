/* A backup file as its lines, for the commands that change a few of them and
 * keep every other byte: relocate and import.
 *
 * SplitLines keeps each line's own line end, so JoinLines gives the file
 * back byte for byte. DescribeLines reads the lines as the profile file
 * store reads them (a line's text up to its first CR or NUL, headers and
 * keys by the store's rules, every occurrence of a section belonging to it),
 * so that a line found here is the line the store, the restore and kbk show
 * take a value from. LineEdits collects changes by line number and applies
 * them in one pass; new lines get CR LF, as the store writes them. */
#pragma once
#include <stddef.h>

#include <map>
#include <string>
#include <vector>

struct FileLine {
  std::string text; /* the bytes before the line end */
  std::string end;  /* "\r\n", "\n", or "" for a last line without one */
};

std::vector<FileLine> SplitLines(const std::string &bytes);
std::string JoinLines(const std::vector<FileLine> &lines);

struct LineInfo {
  int kind;            /* LINE_ kind of the store's text, or REGFILE_SYNTAX */
  std::string section; /* the section the line belongs to; "" before the first header */
  std::string key;     /* key lines: the key as the store reads it */
  std::string value;   /* key lines: the value as the store reads it */
  size_t valueAt;      /* key lines: where the value begins in the line's text */
};
std::vector<LineInfo> DescribeLines(const std::vector<FileLine> &lines);

/* Section names and keys are equal as the store compares them: ASCII
 * letters without regard to case, every other byte as it is. */
bool SameStoreName(const std::string &a, const std::string &b);

/* The index of the first key line of `key` in `section`, or SIZE_MAX. */
size_t FindKeyLine(const std::vector<LineInfo> &info, const char *section, const std::string &key);
/* Where a new line of `section` goes: after its last key line (of its last
 * occurrence), else after its first header; SIZE_MAX when there is none. */
size_t SectionEnd(const std::vector<LineInfo> &info, const char *section);

class LineEdits {
 public:
  explicit LineEdits(const std::vector<FileLine> &lines) : lines_(lines) {}
  /* A key line's value replaced; the key, the "=" and the bytes that the
   * store does not read (after a lone CR) stay as they are. */
  void SetValue(size_t line, const LineInfo &info, const std::string &value);
  void Delete(size_t line);
  /* New lines after `line` (in the order given), or at the end of the file
   * for SIZE_MAX. */
  void InsertAfter(size_t line, const std::string &text);
  bool Empty() const { return texts_.empty() && deleted_.empty() && after_.empty(); }
  std::string Result() const;

 private:
  const std::vector<FileLine> &lines_;
  std::map<size_t, std::string> texts_;
  std::map<size_t, bool> deleted_;
  std::map<size_t, std::vector<std::string>> after_;
};
