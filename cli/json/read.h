// kbk's reader of JSON text: nlohmann's parser, with the place of every
// value kept, so that whatever is refused later is named by its line and
// column.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace kbkjson {

struct Node {
  enum Kind { NUL, BOOLEAN, INTEGER, BIG, FLOAT, STRING, ARRAY, OBJECT } kind = NUL;
  bool boolean = false;
  int64_t integer = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
  std::vector<size_t> keyAt;
  size_t at = 0;  // the offset of the value's first byte
};

// The tree of the JSON text into *root; false with *error "line L, column
// C: what" (in the user's language, UTF-8) when the text is malformed (or
// nested more than 64 deep).
bool ReadJsonTree(const std::string &json, Node *root, std::string *error);

// "line L, column C" of a byte offset (columns count characters), in the
// user's language, UTF-8.
std::string Place(const std::string &json, size_t at);

// The first failure found in a JSON text, with its place.
class JsonError {
 public:
  explicit JsonError(const std::string &json) : json_(json) {}
  std::string error;  // "line L, column C: what"; empty while nothing failed
  // Keeps the first failure only; returns false.
  bool Fail(size_t at, const std::string &what) {
    if (error.empty()) error = Place(json_, at) + ": " + what;
    return false;
  }

 private:
  const std::string &json_;
};

}  // namespace kbkjson
