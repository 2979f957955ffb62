// kbk's reader of JSON text (cli/json/read.h).
#include "cli/json/read.h"

#include "cli/terminal/lang.h"

#include <nlohmann/json.hpp>

#include <iterator>

namespace kbkjson {

namespace {

using Json = nlohmann::ordered_json;

// Reads the text for the parser and remembers the last byte it took, so
// that each event can be given its place.
struct TracingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;
  const char *p;
  // Points to a variable outside the iterator, because the parser works on copies: all of them
  // must report to the same place.
  const char **last;
  reference operator*() const {
    *last = p;
    return *p;
  }
  TracingIterator &operator++() {
    ++p;
    return *this;
  }
  TracingIterator operator++(int) {
    TracingIterator old = *this;
    ++p;
    return old;
  }
  bool operator==(const TracingIterator &o) const { return p == o.p; }
  bool operator!=(const TracingIterator &o) const { return p != o.p; }
};

// A container is refused when 64 are already open. Nodes hold their children by value, so this
// also bounds the recursion when a tree is destroyed.
const size_t kMaxDepth = 64;

// Receives the parser's events and builds the tree; a handler that returns false stops the parse.
// Value events carry no position, so each place is worked back from the last byte read, which
// requires json_ to be the very string the iterators walk.
class TreeBuilder {
 public:
  TreeBuilder(const std::string &json, const char **last) : json_(json), last_(last) {}
  Node root;
  std::string error;
  size_t errorAt = 0;

  bool null() { return Add(Leaf(Node::NUL, Back(3))); }
  // The last byte read is the word's final letter: in [true] that is offset 4, and 3 back gives 1;
  // false has one letter more.
  bool boolean(bool value) {
    Node n = Leaf(Node::BOOLEAN, Back(value ? 3 : 4));
    n.boolean = value;
    return Add(std::move(n));
  }
  bool number_integer(int64_t value) {
    Node n = Leaf(Node::INTEGER, NumberStart());
    n.integer = value;
    return Add(std::move(n));
  }
  // Above INT64_MAX the cast no longer gives the value, so BIG marks a node whose integer must not
  // be used.
  bool number_unsigned(uint64_t value) {
    Node n = Leaf(value <= (uint64_t)INT64_MAX ? Node::INTEGER : Node::BIG, NumberStart());
    n.integer = (int64_t)value;
    return Add(std::move(n));
  }
  bool number_float(double, const std::string &) { return Add(Leaf(Node::FLOAT, NumberStart())); }
  bool string(std::string &value) {
    Node n = Leaf(Node::STRING, StringStart());
    n.text = value;
    return Add(std::move(n));
  }
  bool binary(Json::binary_t &) { return false; }  // JSON text has none
  bool start_object(size_t) { return Open(Leaf(Node::OBJECT, Here())); }
  bool key(std::string &name) {
    key_ = name;
    keyAt_ = StringStart();
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(size_t) { return Open(Leaf(Node::ARRAY, Here())); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <typename Exception>
  bool parse_error(size_t position, const std::string &, const Exception &ex) {
    // The position counts bytes from 1, so 5 means offset 4.
    errorAt = position > 0 ? position - 1 : 0;
    // nlohmann's message without its number and its own count of the place.
    std::string what = ex.what();
    size_t column = what.find(", column ");
    size_t colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
    // The parser's words stay English: a frame in the user's language says
    // what they are about.
    error = KbkText(TEXT_JSON, KM_JSON_SYNTAX, {colon != std::string::npos ? what.substr(colon + 2) : what});
    return false;
  }

 private:
  const std::string &json_;
  const char **last_;
  std::vector<Node *> open_;
  std::string key_;
  size_t keyAt_ = 0;

  size_t Here() const { return *last_ != nullptr ? (size_t)(*last_ - json_.data()) : 0; }
  size_t Back(size_t n) const { return Here() >= n ? Here() - n : 0; }
  // A string's opening quote: the last quote before its closing one that no
  // backslash escapes.
  size_t StringStart() const {
    // Starts on the closing quote, so the loop steps back before looking. In "a\"b" the quote at 3
    // follows one backslash and is skipped; the one at 0 follows none and is returned.
    size_t i = Here();
    while (i > 0) {
      --i;
      if (json_[i] != '"') continue;
      size_t slashes = 0;
      while (i - slashes > 0 && json_[i - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return 0;
  }
  static bool InNumber(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }
  // The parser has read one byte past a number, unless the text ended.
  size_t NumberStart() const {
    size_t i = Here();
    // In [12,3] the byte read after 12 is the comma at 3: one step back to 2, then over the digits
    // to 1.
    if (i < json_.size() && !InNumber(json_[i]) && i > 0) --i;
    while (i > 0 && InNumber(json_[i - 1])) --i;
    return i;
  }
  static Node Leaf(Node::Kind kind, size_t at) {
    Node n;
    n.kind = kind;
    n.at = at;
    return n;
  }
  Node *Add(Node n) {
    if (open_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node *parent = open_.back();
    if (parent->kind == Node::OBJECT) {
      parent->members.emplace_back(key_, std::move(n));
      // Keeps keyAt parallel to members, index for index. A repeated key is added again, not
      // replaced.
      parent->keyAt.push_back(keyAt_);
      return &parent->members.back().second;
    }
    parent->items.push_back(std::move(n));
    return &parent->items.back();
  }
  bool Open(Node n) {
    if (open_.size() >= kMaxDepth) {
      errorAt = n.at;
      error = KbkText(TEXT_JSON, KM_JSON_TOO_DEEP, {});
      return false;
    }
    // The pointers in open_ stay valid because only the innermost open container grows; when its
    // vector moves its children, those are already closed.
    open_.push_back(Add(std::move(n)));
    return true;
  }
};

}  // namespace

bool ReadJsonTree(const std::string &json, Node *root, std::string *error) {
  const char *last = nullptr;
  TreeBuilder tree(json, &last);
  TracingIterator first{json.data(), &last}, end{json.data() + json.size(), &last};
  if (!Json::sax_parse(first, end, &tree)) {
    *error = Place(json, tree.errorAt) + ": " + tree.error;
    return false;
  }
  *root = std::move(tree.root);
  return true;
}

std::string Place(const std::string &json, size_t at) {
  if (at > json.size()) at = json.size();
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at; ++i) {
    // A byte of the form 10xxxxxx continues a UTF-8 character and adds no column, so a three-byte
    // character counts once.
    unsigned char c = (unsigned char)json[i];
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return KbkText(TEXT_JSON, KM_JSON_PLACE, {std::to_string(line), std::to_string(column)});
}

}  // namespace kbkjson
