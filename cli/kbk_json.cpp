// kbk show --json and kbk import: a backup file as JSON, and back.
#include "cli/kbk_json.h"

#include "cli/kbk_internal.h"
#include "cli/kbk_lines.h"
#include "cli/kbk_relocate.h"
#include "cli/kbk_text.h"
#include "engine/engine.h"
#include "os/os.h"
#include "regfile/regfile.h"

#include <nlohmann/json.hpp>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <iterator>
#include <map>
#include <set>

namespace {

using Json = nlohmann::ordered_json;

// Stands for "no offset" and "no line". Values read from a backup file carry it as their place,
// and FileBuilder compares its line lookups with it and passes it to InsertAfter for the lines of
// new sections. Place cuts it down to the length of the text, so an error on such a value still
// gets a line and column.
const size_t kNowhere = SIZE_MAX;
// Counted in bytes of code page 932, not in characters: 160 two-byte characters make 320 bytes,
// and CheckedText refuses them. Path fields have their own limit, see Plain.
const size_t kTextMax = 319;  // the item store's texts

// ---- The values of a file, as the JSON holds them ----

// A text (UTF-8) or a number, and where the JSON holds it.
struct Value {
  bool isText = false;
  std::string text;
  int64_t number = 0;
  size_t at = kNowhere;
  // The place is left out on purpose: a value from the JSON has to equal the one read from the
  // lines, which has none. Numbers compare as 64-bit values, so 4294967295 and -1 differ here
  // although both are written as -1.
  bool Same(const Value &o) const { return isText == o.isText && text == o.text && number == o.number; }
};
typedef std::map<int, Value> Fields;

// A group's own data is an Entry too, with GROUP_ITEM as the item of its key. Entries have no
// existence in a backup file apart from their fields, which is why Checker refuses a button
// without one.
struct Entry {
  EntryKey key;
  Fields fields;
};

struct Setting {
  std::string name;  // UTF-8
  // Finds the setting's lines again under the very bytes the file uses. It stays empty for a
  // setting that came from the JSON; KeyName converts that one's name instead.
  std::string raw;   // code page 932, when read from a file
  size_t nameAt = kNowhere;
  Value value;
};

// Both sides of an import have this form: the base, read from the "lines", and what the user's
// JSON says. FileBuilder writes just the differences between the two.
struct Values {
  // Which of the members below the JSON gives at all (null counts as given).
  bool givesTitle = false, givesButtonVersion = false, givesOptionVersion = false, givesSettings = false,
       givesGroups = false;
  // Read together with the flags above: given but not had (null in the JSON) removes the key from
  // the file, while not given makes ImportBackupJson copy the base value, so that nothing changes.
  bool hasTitle = false, hasButtonVersion = false, hasOptionVersion = false, hasSettings = false;
  Value title, buttonVersion, optionVersion;
  std::vector<Setting> settings;
  std::vector<Entry> entries;
};

Value Text(const std::string &utf8, size_t at = kNowhere) {
  Value v;
  v.isText = true;
  v.text = utf8;
  v.at = at;
  return v;
}

Value Number(int64_t n, size_t at = kNowhere) {
  Value v;
  v.number = n;
  v.at = at;
  return v;
}

// Decides two things that must agree: the range FieldValue accepts (0 to 65535) and the unsigned
// form in which Plain writes the number. A field without a layout row counts as not sixteen bits
// wide.
bool IsSixteenBit(int field) { return LayoutFieldOf(field) != nullptr && LayoutFieldOf(field)->value == FIELD_2_BYTES; }

// The order in which an entry's fields are written: the backup writer's,
// then the fields of the other level.
std::vector<int> KeyOrder(const int *first, size_t firstCount, const int *then, size_t thenCount) {
  std::vector<int> order(first, first + firstCount);
  order.insert(order.end(), then, then + thenCount);
  return order;
}

const size_t kShownCount = sizeof kShownFields / sizeof *kShownFields;

// The length of the run of rows from i that share row i's object: 1 for a
// row of the entry itself.
size_t ObjectRun(size_t i) {
  // Needs the rows of one object to stand next to each other in kShownFields. If they were split,
  // the object would form two runs, and in PutFields the second would overwrite the first.
  size_t j = i + 1;
  if (kShownFields[i].object == nullptr) return 1;
  while (j < kShownCount && kShownFields[j].level == kShownFields[i].level && kShownFields[j].object != nullptr &&
         strcmp(kShownFields[j].object, kShownFields[i].object) == 0)
    ++j;
  return j - i;
}

// The members of an entry of that level, as kShownFields names them.
std::vector<const char *> ShownMembers(int level) {
  std::vector<const char *> names;
  for (size_t i = 0; i < kShownCount; i += ObjectRun(i)) {
    const ShownField &row = kShownFields[i];
    if (row.level != level) continue;
    names.push_back(row.object != nullptr ? row.object : row.member);
    // The table has no row for this member, since it is derived from the code; without this line
    // Members would refuse what PutHotKey prints.
    if (IsHotKeyRow(row)) names.push_back("hotKeyText");
  }
  return names;
}

// The fields that an entry of that level holds under "otherFields": those
// the other level's rows name.
std::set<int> OtherFields(int level) {
  std::set<int> fields;
  for (const ShownField &row : kShownFields)
    if (row.level != level) fields.insert(row.field);
  return fields;
}

bool IsAscii(const std::string &text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Whether the text comes back byte for byte from its UTF-8 form.
bool RoundTrips(const std::string &cp932) {
  // Code page 932 holds some characters under two codes, and broken byte pairs have no character
  // at all, so decoding and encoding again can yield other bytes. Callers use this to choose a
  // form that loses nothing.
  if (IsAscii(cp932)) return true;
  std::string back;
  return Utf8ToCp932(Cp932ToUtf8(cp932), &back) && back == cp932;
}

// Serves both directions: BackupJson prints the result, and ImportBackupJson uses it as the base.
// Since both go through the same conversions, a value left as it was printed compares equal, and
// its line is not touched.
Values FromView(const BackupView &view) {
  Values v;
  v.hasTitle = view.hasTitle;
  if (view.hasTitle) v.title = Text(Cp932ToUtf8(view.title));
  v.hasButtonVersion = view.hasButtonVersion;
  v.buttonVersion = Number(view.buttonVersion);
  v.hasOptionVersion = view.hasOptionVersion;
  v.optionVersion = Number(view.optionVersion);
  // A file can hold options without a version key, or the key without options; either is enough to
  // print "settings" as an object instead of null.
  v.hasSettings = view.hasOptionVersion || !view.options.empty();
  for (const auto &option : view.options) {
    // A name that does not survive the trip to UTF-8 could not be told
    // apart in the JSON; the restore reads none such, and "lines" keeps it.
    if (!RoundTrips(option.first)) continue;
    Setting s;
    s.name = Cp932ToUtf8(option.first);
    s.raw = option.first;
    s.value = Number(ReadInt(option.second));
    v.settings.push_back(s);
  }
  for (const auto &entry : view.entries) {
    Entry e{entry.first, Fields()};
    // Unlike a setting's name, a text here need not survive the trip to UTF-8. The import converts
    // the lines in the same way, so an untouched text still equals its base and the line keeps its
    // bytes.
    for (const auto &field : entry.second)
      e.fields[field.first] = IsTextField(field.first) ? Text(Cp932ToUtf8(field.second))
                                                       : Number(ReadInt(Normal(field.first, field.second)));
    v.entries.push_back(e);
  }
  return v;
}

// ---- Writing the JSON ----

Json FieldJson(const Value &v) { return v.isText ? Json(v.text) : Json(v.number); }

// The pointer leads into the map and null means that the field is absent, which is not the same as
// an empty text or zero: an absent field has no key line in the file.
const Value *FieldOf(const Fields &fields, int field) {
  auto it = fields.find(field);
  return it == fields.end() ? nullptr : &it->second;
}

void PutField(Json &object, const char *name, const Fields &fields, int field) {
  if (const Value *v = FieldOf(fields, field)) object[name] = FieldJson(*v);
}

void PutHotKey(Json &object, const Fields &fields, int field) {
  // The text is for the reader alone. On import the code counts, and Checker::HotKey works the
  // text out again to see that the two still agree.
  if (const Value *v = FieldOf(fields, field)) {
    object["hotKey"] = v->number;
    object["hotKeyText"] = HotKeyText((unsigned)v->number);
  }
}

// The entry's fields as kShownFields names them, in its order (a run of rows
// with one object in that object), then those it leaves out, under
// "otherFields".
void PutFields(Json &object, int level, const Fields &fields) {
  // Steps by whole runs, so an object is written once, at its first row. Checker::ShownEntry walks
  // the same table in the same steps, which keeps what is printed and what is accepted alike.
  for (size_t i = 0; i < kShownCount; i += ObjectRun(i)) {
    const ShownField &row = kShownFields[i];
    if (row.level != level) continue;
    if (row.object != nullptr) {
      Json inner = Json::object();
      for (size_t j = i; j < i + ObjectRun(i); ++j) PutField(inner, kShownFields[j].member, fields, kShownFields[j].field);
      // An object without fields is left out, so the reader is not led to think that the entry
      // holds something there.
      if (!inner.empty()) object[row.object] = inner;
    } else if (IsHotKeyRow(row)) {
      PutHotKey(object, fields, row.field);
    } else {
      PutField(object, row.member, fields, row.field);
    }
  }
  Json others = Json::object();
  for (const auto &field : fields)
    if (!IsShownField(level, field.first)) others[FieldName(field.first)] = FieldJson(field.second);
  if (!others.empty()) object["otherFields"] = others;
}

Json ButtonJson(const Entry &e) {
  Json b = Json::object();
  b["item"] = e.key.item;
  PutFields(b, LEVEL_ITEM, e.fields);
  return b;
}

// Needs the entries of a group side by side, its own entry first. The keys (1, own), (1, 0), (1,
// 3), (2, 0) give group 1 with two buttons and group 2 with hasGroupEntry false. An own entry that
// came after its buttons would open a second object with the same number, which the import
// refuses.
Json GroupsJson(const std::vector<Entry> &entries) {
  Json groups = Json::array();
  for (size_t i = 0; i < entries.size();) {
    int group = entries[i].key.group;
    Json g = Json::object();
    g["group"] = group;
    const Entry *own = entries[i].key.IsGroup() ? &entries[i] : nullptr;
    g["hasGroupEntry"] = own != nullptr;
    if (own != nullptr) {
      PutFields(g, LEVEL_GROUP, own->fields);
      ++i;
    }
    Json buttons = Json::array();
    // Ends the outer loop's pass with at least one entry taken: either the own entry above or the
    // button that opened the group, so the outer loop moves on without a step of its own.
    for (; i < entries.size() && entries[i].key.group == group && !entries[i].key.IsGroup(); ++i)
      buttons.push_back(ButtonJson(entries[i]));
    g["buttons"] = buttons;
    groups.push_back(g);
  }
  return groups;
}

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned, otherwise a byte from 0x80 up could become a negative index
  // where char is signed. 0x8f gives digits[8] and digits[15], "8f".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A line as a string (its text, ending in CR LF), or as an object with its
// bytes in hex when the text does not survive the trip to UTF-8, and with
// its line end when that is not CR LF.
Json LineJson(const FileLine &line) {
  bool text = RoundTrips(line.text);
  if (text && line.end == "\r\n") return Json(Cp932ToUtf8(line.text));
  Json o = Json::object();
  if (text)
    o["text"] = Cp932ToUtf8(line.text);
  else
    o["bytes"] = Hex(line.text);
  // Written in the object form even when it is CR LF, as with a line that had to go out as bytes.
  // A line a=1 that ends in a bare line feed becomes an object with text "a=1" and end "\n".
  o["end"] = line.end;
  return o;
}

// Checker::Top accepts exactly these three words, so a new format needs a change in both places.
const char *FormatKey(int format) {
  switch (format) {
    case VIEW_LEGACY_BINARY: return "legacy-binary";
    case VIEW_LEGACY_KEYED: return "legacy-keyed";
    default: return "current";
  }
}

// ---- Reading the JSON: nlohmann's parser, with the place of every value ----

struct Node {
  // BIG (a whole number above the signed 64-bit range) and FLOAT exist to be refused:
  // Checker::Integer takes INTEGER alone and can then name the place of the wrong number.
  enum Kind { NUL, BOOLEAN, INTEGER, BIG, FLOAT, STRING, ARRAY, OBJECT } kind = NUL;
  bool boolean = false;
  int64_t integer = 0;
  std::string text;
  std::vector<Node> items;
  // A list and not a map, so that a name given twice is still there twice when Members looks for
  // it. keyAt runs parallel to it, one offset for each member.
  std::vector<std::pair<std::string, Node>> members;
  std::vector<size_t> keyAt;
  size_t at = 0;  // the offset of the value's first byte
};

// Reads the text for the parser and remembers the last byte it took, so
// that each event can be given its place.
struct TracingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;
  const char *p;
  // A pointer to a variable outside the iterator, because the parser works on copies of it. All
  // copies write to the same place, and TreeBuilder reads it from there when an event arrives.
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

// Counts open objects and arrays; the 65th is refused. This also bounds the recursion when the
// tree of nodes is destroyed, which goes one call deeper with each level.
const size_t kMaxDepth = 64;

// Receives the parser's events and builds the tree of nodes with the offset of each value.
// Containers that are not closed yet lie on open_, the innermost last, and new values go into that
// one. An event that returns false stops the parse, with error and errorAt filled in by Open or
// parse_error.
class TreeBuilder {
 public:
  TreeBuilder(const std::string &json, const char **last) : json_(json), last_(last) {}
  Node root;
  std::string error;
  size_t errorAt = 0;

  // The event comes when the last letter has been read, so the first one lies three bytes back;
  // for "false" below it is four.
  bool null() { return Add(Leaf(Node::NUL, Back(3))); }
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
  bool number_unsigned(uint64_t value) {
    // Numbers without a minus sign arrive here, small ones too. For a BIG the integer wraps around
    // below, but Checker::Integer looks at the kind first and does not use it.
    Node n = Leaf(value <= (uint64_t)INT64_MAX ? Node::INTEGER : Node::BIG, NumberStart());
    n.integer = (int64_t)value;
    return Add(std::move(n));
  }
  // The value is dropped because no member takes a fraction. 1.0 and 1e3 come this way too and are
  // refused later as not being whole numbers.
  bool number_float(double, const std::string &) { return Add(Leaf(Node::FLOAT, NumberStart())); }
  bool string(std::string &value) {
    Node n = Leaf(Node::STRING, StringStart());
    n.text = value;
    return Add(std::move(n));
  }
  bool binary(Json::binary_t &) { return false; }  // JSON text has none
  bool start_object(size_t) { return Open(Leaf(Node::OBJECT, Here())); }
  bool key(std::string &name) {
    // One slot is enough even for nested objects: the member's value, or its opening bracket, is
    // added under this name before an inner key can arrive.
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
    // The parser's position counts the bytes read, starting at 1, so the offending byte lies one
    // before it.
    errorAt = position > 0 ? position - 1 : 0;
    // nlohmann's message without its number and its own count of the place.
    std::string what = ex.what();
    size_t column = what.find(", column ");
    size_t colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
    error = colon != std::string::npos ? what.substr(colon + 2) : what;
    return false;
  }

 private:
  const std::string &json_;
  const char **last_;
  std::vector<Node *> open_;
  std::string key_;
  size_t keyAt_ = 0;

  // Before the first byte is read the pointer is still null, as with an empty text; the place is
  // then the start.
  size_t Here() const { return *last_ != nullptr ? (size_t)(*last_ - json_.data()) : 0; }
  size_t Back(size_t n) const { return Here() >= n ? Here() - n : 0; }
  // A string's opening quote: the last quote before its closing one that no
  // backslash escapes.
  size_t StringStart() const {
    size_t i = Here();
    while (i > 0) {
      --i;
      if (json_[i] != '"') continue;
      size_t slashes = 0;
      while (i - slashes > 0 && json_[i - slashes - 1] == '\\') ++slashes;
      // An even number of backslashes are escapes of one another, so the quote is a real one. In
      // the text "a\"b" the closing quote lies at 5; the quote at 3 has one backslash before it
      // and is passed over, the one at 0 has none and is returned.
      if (slashes % 2 == 0) return i;
    }
    return 0;
  }
  static bool InNumber(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }
  // The parser has read one byte past a number, unless the text ended.
  size_t NumberStart() const {
    // In [12,3] the event for 12 comes with the comma at 3 as the last byte read: one step back to
    // 2, then down to 1, where the bracket stops the walk. In a text that is just 12 the last byte
    // read is the digit at 1 itself, and the step back is skipped.
    size_t i = Here();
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
  // Returns where the node now lives, which is also the non-null "go on" of the event methods. The
  // pointers in open_ stay valid because new children go into the innermost open container alone:
  // the lists that hold the outer ones do not grow, and so do not move, until the inner ones are
  // closed.
  Node *Add(Node n) {
    if (open_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node *parent = open_.back();
    if (parent->kind == Node::OBJECT) {
      parent->members.emplace_back(key_, std::move(n));
      parent->keyAt.push_back(keyAt_);
      return &parent->members.back().second;
    }
    parent->items.push_back(std::move(n));
    return &parent->items.back();
  }
  bool Open(Node n) {
    if (open_.size() >= kMaxDepth) {
      errorAt = n.at;
      error = "nested too deeply";
      return false;
    }
    open_.push_back(Add(std::move(n)));
    return true;
  }
};

// "line L, column C" of a byte offset (columns count characters).
std::string Place(const std::string &json, size_t at) {
  // Needed for kNowhere and for errors at the end of the text, whose offset may lie behind the
  // last byte.
  if (at > json.size()) at = json.size();
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at; ++i) {
    unsigned char c = (unsigned char)json[i];
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// ---- Reading the JSON: what kbk show prints, and nothing else ----

const int64_t kInt32Min = INT32_MIN;
// With kInt32Min this admits both readings of a 32-bit value: 4294967295 and -1 pass, and
// FileBuilder writes both as -1.
const int64_t kUint32Max = UINT32_MAX;

// Turns the tree into Values and refuses what kbk show would not print. Its methods return false
// at the first fault, and the callers pass that up. FileBuilder reports through the same object,
// since some faults, such as a text too long in code page 932, show up only when a line is made.
class Checker {
 public:
  explicit Checker(const std::string &json) : json_(json) {}
  std::string error;

  bool Fail(size_t at, const std::string &what) {
    // The first message stays. This matters for FileBuilder, whose stages return nothing: after a
    // fault in one of them the next still runs and may report another.
    if (error.empty()) error = Place(json_, at) + ": " + what;
    return false;
  }

  // The object's members by name; false for a repeated or unknown one.
  bool Members(const Node &object, const char *what, const std::vector<const char *> &allowed,
               std::map<std::string, const Node *> *out) {
    // The pointers put into the map lead into the tree, which has to outlive it. Names are looked
    // up in an exact spelling, and an unknown one is an error so that a misspelt member does not
    // silently count as left out.
    if (object.kind != Node::OBJECT) return Fail(object.at, std::string(what) + " must be an object");
    for (size_t i = 0; i < object.members.size(); ++i) {
      const std::string &name = object.members[i].first;
      bool known = false;
      for (const char *a : allowed) known = known || name == a;
      if (!known) {
        std::string list;
        for (const char *a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
        return Fail(object.keyAt[i], "unknown member \"" + name + "\" in " + what + " (kbk show prints " + list + ")");
      }
      if (out->count(name)) return Fail(object.keyAt[i], "\"" + name + "\" is given twice in " + what);
      (*out)[name] = &object.members[i].second;
    }
    return true;
  }

  bool Integer(const Node &n, const std::string &name, int64_t min, int64_t max, int64_t *out) {
    // The kind is tested first, because a BIG holds a wrapped number that could fall into the
    // range by chance.
    if (n.kind != Node::INTEGER || n.integer < min || n.integer > max)
      return Fail(n.at, name + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    *out = n.integer;
    return true;
  }

  bool String(const Node &n, const std::string &name, std::string *out) {
    if (n.kind != Node::STRING) return Fail(n.at, name + " must be a string");
    *out = n.text;
    return true;
  }

  // A field's value, by its kind.
  bool FieldValue(const Node &n, int field, const std::string &name, Value *out) {
    // Length and characters of a text are not checked here but in FileBuilder::CheckedText, which
    // runs for new and changed texts. A text left as printed therefore passes even if it would
    // fail there.
    if (IsTextField(field)) {
      std::string text;
      if (!String(n, name, &text)) return false;
      *out = Text(text, n.at);
      return true;
    }
    int64_t number = 0;
    bool ok = IsSixteenBit(field) ? Integer(n, name, 0, 0xFFFF, &number) : Integer(n, name, kInt32Min, kUint32Max, &number);
    if (ok) *out = Number(number, n.at);
    return ok;
  }

  // "hotKey" and "hotKeyText": the text, when given, must name the code.
  bool HotKey(const std::map<std::string, const Node *> &m, int field, Fields *fields) {
    auto code = m.find("hotKey"), text = m.find("hotKeyText");
    // The code has to be stored before the text is looked at, because the expected text is worked
    // out from the stored number below.
    if (code != m.end() && !FieldValue(*code->second, field, "hotKey", &(*fields)[field])) return false;
    if (text == m.end()) return true;
    std::string shown;
    if (!String(*text->second, "hotKeyText", &shown)) return false;
    if (code == m.end()) return Fail(text->second->at, "hotKeyText without hotKey: the code is what is read back");
    std::string wanted = HotKeyText((unsigned)(*fields)[field].number);
    if (shown != wanted)
      return Fail(text->second->at, "hotKeyText \"" + shown + "\" does not name hotKey " +
                                        std::to_string((*fields)[field].number) + " (\"" + wanted +
                                        "\"); change hotKey, and drop hotKeyText or make it match");
    return true;
  }

  bool Named(const std::map<std::string, const Node *> &m, const char *name, int field, Fields *fields) {
    auto it = m.find(name);
    // A missing member is no error, but it is not "keep as it was" either: inside a group that is
    // given, the field stays out of the entry, and FileBuilder::Buttons deletes its lines. Just
    // the top-level members of the file fall back on the lines.
    return it == m.end() || FieldValue(*it->second, field, name, &(*fields)[field]);
  }

  // "otherFields": fields of the other level, by their key suffixes.
  bool Others(const std::map<std::string, const Node *> &m, const std::set<int> &allowed, Fields *fields) {
    auto it = m.find("otherFields");
    if (it == m.end()) return true;
    const Node &o = *it->second;
    if (o.kind != Node::OBJECT) return Fail(o.at, "otherFields must be an object");
    for (size_t i = 0; i < o.members.size(); ++i) {
      const std::string &name = o.members[i].first;
      int field = 0;
      for (int code : allowed)
        if (FieldName(code) == name) field = code;
      // Zero serves as "no match" here, so the loop above has to leave a field code other than 0
      // for a known name.
      if (field == 0) return Fail(o.keyAt[i], "\"" + name + "\" is no field that otherFields holds here");
      // Catches a field that the entry's named members have given already, which is why ShownEntry
      // calls this method last.
      if (fields->count(field)) return Fail(o.keyAt[i], "the field " + name + " is given twice");
      if (!FieldValue(o.members[i].second, field, name, &(*fields)[field])) return false;
    }
    return true;
  }

  // The run of rows from i, one object's ("command1"): its members.
  bool Object(const std::map<std::string, const Node *> &m, size_t i, Fields *fields) {
    const char *name = kShownFields[i].object;
    auto it = m.find(name);
    if (it == m.end()) return true;
    std::vector<const char *> members;
    for (size_t j = i; j < i + ObjectRun(i); ++j) members.push_back(kShownFields[j].member);
    std::map<std::string, const Node *> c;
    // The inner names are checked against this run alone. An empty object passes and sets no
    // field, like an object left out.
    if (!Members(*it->second, name, members, &c)) return false;
    for (size_t j = i; j < i + ObjectRun(i); ++j)
      if (!Named(c, kShownFields[j].member, kShownFields[j].field, fields)) return false;
    return true;
  }

  // An entry's fields of that level, as kShownFields names them, then its
  // "otherFields".
  bool ShownEntry(const std::map<std::string, const Node *> &m, int level, Fields *fields) {
    for (size_t i = 0; i < kShownCount; i += ObjectRun(i)) {
      const ShownField &row = kShownFields[i];
      if (row.level != level) continue;
      bool ok = row.object != nullptr ? Object(m, i, fields)
                : IsHotKeyRow(row)    ? HotKey(m, row.field, fields)
                                      : Named(m, row.member, row.field, fields);
      if (!ok) return false;
    }
    return Others(m, OtherFields(level), fields);
  }

  bool Button(const Node &n, int group, std::set<int> *items, std::vector<Entry> *entries) {
    std::map<std::string, const Node *> m;
    std::vector<const char *> allowed = {"item"};
    for (const char *name : ShownMembers(LEVEL_ITEM)) allowed.push_back(name);
    allowed.push_back("otherFields");
    if (!Members(n, "a button", allowed, &m)) return false;
    auto item = m.find("item");
    if (item == m.end()) return Fail(n.at, "a button needs its \"item\" number");
    int64_t number = 0;
    if (!Integer(*item->second, "item", 0, 0xFFFE, &number)) return false;
    // The set belongs to one group: Group makes a new one for its buttons, so the same item number
    // may appear in different groups.
    if (!items->insert((int)number).second)
      return Fail(item->second->at, "button " + std::to_string(number) + " of group " + std::to_string(group) +
                                        " is given twice");
    Entry e{EntryKey{group, (int)number}, Fields()};
    if (!ShownEntry(m, LEVEL_ITEM, &e.fields)) return false;
    // A button exists in the file through its key lines alone. With no field there is no line to
    // write, and the button would vanish without a word.
    if (e.fields.empty())
      return Fail(n.at, "button " + std::to_string(number) + " of group " + std::to_string(group) +
                            " has no field: a backup file cannot hold it");
    entries->push_back(e);
    return true;
  }

  bool Group(const Node &n, std::set<int> *groups, std::vector<Entry> *entries) {
    std::map<std::string, const Node *> m;
    std::vector<const char *> allowed = {"group", "hasGroupEntry"};
    for (const char *name : ShownMembers(LEVEL_GROUP)) allowed.push_back(name);
    allowed.push_back("otherFields");
    allowed.push_back("buttons");
    if (!Members(n, "a group", allowed, &m)) return false;
    auto number = m.find("group");
    if (number == m.end()) return Fail(n.at, "a group needs its \"group\" number");
    int64_t group = 0;
    if (!Integer(*number->second, "group", 0, 0xFFFF, &group)) return false;
    if (!groups->insert((int)group).second)
      return Fail(number->second->at, "group " + std::to_string(group) + " is given twice");
    Entry own{EntryKey{(int)group, GROUP_ITEM}, Fields()};
    if (!ShownEntry(m, LEVEL_GROUP, &own.fields)) return false;
    auto has = m.find("hasGroupEntry");
    if (has != m.end()) {
      if (has->second->kind != Node::BOOLEAN) return Fail(has->second->at, "hasGroupEntry must be true or false");
      // The flag is not stored; it is a cross-check on the fields. A user who removes a group's
      // fields has to set it to false or drop it, and learns of it here.
      if (has->second->boolean && own.fields.empty())
        return Fail(has->second->at, "hasGroupEntry is true, but the group has no field of its own");
      if (!has->second->boolean && !own.fields.empty())
        return Fail(has->second->at, "hasGroupEntry is false, but the group has fields of its own");
    }
    size_t before = entries->size();
    // The own entry goes in before its buttons, in the same order as GroupsJson writes them.
    if (!own.fields.empty()) entries->push_back(own);
    auto buttons = m.find("buttons");
    if (buttons != m.end()) {
      if (buttons->second->kind != Node::ARRAY) return Fail(buttons->second->at, "buttons must be an array");
      std::set<int> items;
      for (const Node &b : buttons->second->items)
        if (!Button(b, (int)group, &items, entries)) return false;
    }
    // Compared with the count taken before: group 3 with an empty list of buttons and no field of
    // its own adds no entry and is refused, as no line in the file could stand for it.
    if (entries->size() == before) return Fail(n.at, "group " + std::to_string(group) + " holds nothing");
    return true;
  }

  bool Settings(const Node &n, Values *v) {
    // Null and an empty object have the same effect on import: no setting is listed, so
    // FileBuilder::Settings deletes those that were read from the lines.
    if (n.kind == Node::NUL) return true;
    if (n.kind != Node::OBJECT) return Fail(n.at, "settings must be an object or null");
    v->hasSettings = true;
    for (size_t i = 0; i < n.members.size(); ++i) {
      Setting s;
      s.name = n.members[i].first;
      s.nameAt = n.keyAt[i];
      for (const Setting &other : v->settings)
        if (SameStoreName(other.name, s.name)) return Fail(s.nameAt, "the setting " + s.name + " is given twice");
      int64_t value = 0;
      if (!Integer(n.members[i].second, "a setting", kInt32Min, kUint32Max, &value)) return false;
      s.value = Number(value, n.members[i].second.at);
      v->settings.push_back(s);
    }
    return true;
  }

  bool Version(const Node &n, const char *name, bool *has, Value *out) {
    // The flag stays false, and since the member was given, HeaderValue then removes the key.
    if (n.kind == Node::NUL) return true;
    int64_t value = 0;
    if (!Integer(n, name, kInt32Min, kUint32Max, &value)) return false;
    *has = true;
    *out = Number(value, n.at);
    return true;
  }

  bool HexBytes(const Node &n, std::string *out) {
    std::string text;
    if (!String(n, "bytes", &text)) return false;
    if (text.size() % 2 != 0) return Fail(n.at, "bytes must be pairs of hex digits");
    for (size_t i = 0; i < text.size(); i += 2) {
      int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
      if (hi < 0 || lo < 0) return Fail(n.at, "bytes must be pairs of hex digits");
      char c = (char)(hi * 16 + lo);
      // A line feed would split the line when the file is put together, and the line numbers
      // FileBuilder works with would no longer fit. "4A3d" is fine: 4 * 16 + 10 is J, 3 * 16 + 13
      // is the equals sign.
      if (c == '\n') return Fail(n.at, "a line holds no line feed");
      *out += c;
    }
    return true;
  }

  bool Line(const Node &n, bool last, FileLine *out) {
    if (n.kind == Node::STRING) {
      out->end = "\r\n";
      return LineText(n, &out->text);
    }
    std::map<std::string, const Node *> m;
    if (!Members(n, "a line", {"text", "bytes", "end"}, &m)) return false;
    auto text = m.find("text"), bytes = m.find("bytes"), end = m.find("end");
    // Both sides tell whether a member is missing, so they are equal when neither is given and
    // when both are.
    if ((text == m.end()) == (bytes == m.end())) return Fail(n.at, "a line has either \"text\" or \"bytes\"");
    if (text != m.end() ? !LineText(*text->second, &out->text) : !HexBytes(*bytes->second, &out->text)) return false;
    out->end = "\r\n";
    if (end != m.end()) {
      if (!String(*end->second, "end", &out->end)) return false;
      // An empty end in the middle would run two lines together, so it is accepted for the last
      // line alone, where it means a file without a final line end.
      if (out->end != "\r\n" && out->end != "\n" && !(out->end.empty() && last))
        return Fail(end->second->at, "end is \"\\r\\n\" or \"\\n\" (or \"\" for the last line)");
    }
    return true;
  }

  bool LineText(const Node &n, std::string *out) {
    if (n.kind != Node::STRING) return Fail(n.at, "a line is a string or an object");
    if (n.text.find('\n') != std::string::npos) return Fail(n.at, "a line holds no line feed");
    if (!Utf8ToCp932(n.text, out))
      return Fail(n.at, "this line holds a character that Shift_JIS cannot hold (give it as \"bytes\")");
    return true;
  }

  bool Top(const Node &root, Values *v, bool *hasLines, std::vector<FileLine> *lines, size_t *linesAt) {
    std::map<std::string, const Node *> m;
    if (!Members(root, "the backup file",
                 {"file", "format", "title", "buttonDataVersion", "optionDataVersion", "settings", "groups",
                  "ignoredKeys", "lines"},
                 &m))
      return false;
    std::string text;
    auto it = m.find("file");
    // Type-checked and then forgotten, like "format" below: the name tells a reader where the JSON
    // came from, and the output goes where -o says.
    if (it != m.end() && !String(*it->second, "file", &text)) return false;
    it = m.find("format");
    if (it != m.end()) {
      if (!String(*it->second, "format", &text)) return false;
      if (text != "current" && text != "legacy-binary" && text != "legacy-keyed")
        return Fail(it->second->at, "format is \"current\", \"legacy-binary\" or \"legacy-keyed\"");
    }
    // Asked of the map, not of the values, since a member that is null was given as well. These
    // flags decide later what is taken over from the lines.
    v->givesTitle = m.count("title") != 0;
    v->givesButtonVersion = m.count("buttonDataVersion") != 0;
    v->givesOptionVersion = m.count("optionDataVersion") != 0;
    v->givesSettings = m.count("settings") != 0;
    v->givesGroups = m.count("groups") != 0;
    it = m.find("title");
    if (it != m.end() && it->second->kind != Node::NUL) {
      if (!String(*it->second, "title", &text)) return false;
      v->hasTitle = true;
      v->title = Text(text, it->second->at);
    }
    it = m.find("buttonDataVersion");
    if (it != m.end() && !Version(*it->second, "buttonDataVersion", &v->hasButtonVersion, &v->buttonVersion))
      return false;
    it = m.find("optionDataVersion");
    if (it != m.end() && !Version(*it->second, "optionDataVersion", &v->hasOptionVersion, &v->optionVersion))
      return false;
    it = m.find("settings");
    if (it != m.end() && !Settings(*it->second, v)) return false;
    it = m.find("groups");
    if (it != m.end()) {
      if (it->second->kind != Node::ARRAY) return Fail(it->second->at, "groups must be an array");
      std::set<int> groups;
      for (const Node &g : it->second->items)
        if (!Group(g, &groups, &v->entries)) return false;
    }
    it = m.find("ignoredKeys");  // shown for people; the lines keep them
    if (it != m.end()) {
      if (it->second->kind != Node::ARRAY) return Fail(it->second->at, "ignoredKeys must be an array");
      for (const Node &k : it->second->items)
        if (!String(k, "an ignored key", &text)) return false;
    }
    it = m.find("lines");
    *hasLines = it != m.end();
    if (*hasLines) {
      *linesAt = it->second->at;
      if (it->second->kind != Node::ARRAY) return Fail(it->second->at, "lines must be an array");
      const std::vector<Node> &items = it->second->items;
      for (size_t i = 0; i < items.size(); ++i) {
        FileLine line;
        if (!Line(items[i], i + 1 == items.size(), &line)) return false;
        lines->push_back(line);
      }
    }
    return true;
  }

 private:
  const std::string &json_;
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
};

// ---- Writing the file: the lines, changed where the values differ ----

class FileBuilder {
 public:
  // Indexes the key lines of the button section first; the three stages Header, Settings and
  // Buttons then record edits, and Result puts them together. Line numbers in all of them are
  // those of the original lines, so info_ and edits_ must come from the same list.
  FileBuilder(const std::vector<FileLine> &lines, Checker *checker)
      : info_(DescribeLines(lines)), edits_(lines), checker_(checker) {
    for (size_t i = 0; i < info_.size(); ++i) {
      const LineInfo &li = info_[i];
      int field = 0, group = 0, item = 0;
      // The key as the store's walk gives it to kbk show.
      std::string key = li.key.substr(0, REGFILE_NAME_MAX - 1);
      if (li.kind != LINE_KEY || !SameStoreName(li.section, kLayoutButtonSection) || !ParseItemKey(key.c_str(), &field, &group, &item))
        continue;
      EntryKey entry{group & 0xFFFF, item & 0xFFFF};
      // A file may hold the same key more than once. The numbers go in file order, so the last one
      // in the list is the last in the file.
      fieldLines_[{entry, field}].push_back(i);
      entryEnd_[entry] = i;
    }
  }

  void Header(const Values &base, const Values &user) {
    HeaderValue(kLayoutCommentKey, base.hasTitle, base.title, user.hasTitle, user.title, true);
    HeaderValue(kLayoutButtonVersionKey, base.hasButtonVersion, base.buttonVersion, user.hasButtonVersion, user.buttonVersion, false);
    HeaderValue(kLayoutOptionVersionKey, base.hasOptionVersion, base.optionVersion, user.hasOptionVersion, user.optionVersion, false);
  }

  void Settings(const Values &base, const Values &user) {
    for (const Setting &s : user.settings) {
      const Setting *was = nullptr;
      for (const Setting &b : base.settings)
        if (SameStoreName(b.name, s.name)) was = &b;
      // An unchanged setting keeps its line just as it is spelled, and its name is not put through
      // KeyName.
      if (was != nullptr && was->value.Same(s.value)) continue;
      std::string name;
      if (!KeyName(s, &name)) return;
      // The way through 32 bits makes one signed form of both spellings: 4294967295 becomes -1,
      // and 5 stays 5.
      std::string value = std::to_string((int32_t)(uint32_t)s.value.number);
      size_t line = was != nullptr ? FindKeyLine(info_, kLayoutOptionSection, was->raw) : kNowhere;
      if (line != kNowhere)
        edits_.SetValue(line, info_[line], value);
      else
        Insert(kLayoutOptionSection, name + "=" + value);
    }
    for (const Setting &b : base.settings) {
      bool kept = false;
      for (const Setting &s : user.settings) kept = kept || SameStoreName(b.name, s.name);
      // Settings that FromView left out because of their names are not in the base, so they are
      // not deleted here and their lines stay.
      if (!kept) DeleteKey(kLayoutOptionSection, b.raw);
    }
  }

  // Works in two passes: first the entries the lines hold, with their fields deleted, changed or
  // added; then the entries that just the JSON has. A fault ends the method early, which does no
  // harm because ImportBackupJson then drops the whole result.
  void Buttons(const Values &base, const Values &user) {
    std::map<EntryKey, const Entry *> wanted;
    for (const Entry &e : user.entries) wanted[e.key] = &e;
    std::set<EntryKey> known;
    for (const Entry &b : base.entries) {
      known.insert(b.key);
      auto u = wanted.find(b.key);
      static const Fields kNone;
      // An entry that is gone from the JSON is treated as one without fields, so the loop below
      // deletes its lines one field after the other.
      const Fields &now = u != wanted.end() ? u->second->fields : kNone;
      for (const auto &field : b.fields) {
        const Value *v = FieldOf(now, field.first);
        const std::vector<size_t> &at = fieldLines_[{b.key, field.first}];
        if (v == nullptr) {
          // With duplicate keys the lines before the last have to go as well; otherwise one of
          // them would take effect in its place.
          for (size_t line : at) edits_.Delete(line);
        } else if (!v->Same(field.second) && !at.empty()) {
          std::string value;
          if (!Plain(field.first, *v, &value)) return;
          edits_.SetValue(at.back(), info_[at.back()], value);  // the last one is the one loaded
        }
      }
      for (int field : b.key.IsGroup() ? GroupOrder() : ItemOrder()) {
        const Value *v = FieldOf(now, field);
        if (v == nullptr || b.fields.count(field)) continue;
        std::string line;
        if (!KeyLine(b.key, field, *v, &line)) return;
        // A field new to a known entry goes behind the entry's last line and so stays with it,
        // instead of landing at the end of the section among other entries.
        auto end = entryEnd_.find(b.key);
        if (end != entryEnd_.end())
          edits_.InsertAfter(end->second, line);
        else
          Insert(kLayoutButtonSection, line);
      }
    }
    for (const Entry &e : user.entries) {
      if (known.count(e.key)) continue;
      for (int field : e.key.IsGroup() ? GroupOrder() : ItemOrder()) {
        const Value *v = FieldOf(e.fields, field);
        if (v == nullptr) continue;
        std::string line;
        if (!KeyLine(e.key, field, *v, &line)) return;
        Insert(kLayoutButtonSection, line);
      }
    }
  }

  // To be called once, after the other stages: new sections are held back until here, because
  // their heading has to precede their lines.
  std::string Result(bool fromNothing) {
    // A file made from values alone opens with its header, as a backup does.
    if (fromNothing && (created_.empty() || created_[0].first != kLayoutHeaderSection))
      created_.insert(created_.begin(), {kLayoutHeaderSection, {}});
    for (const auto &section : created_) {
      edits_.InsertAfter(kNowhere, "[" + section.first + "]");
      for (const std::string &line : section.second) edits_.InsertAfter(kNowhere, line);
    }
    return edits_.Result();
  }

 private:
  std::vector<LineInfo> info_;
  LineEdits edits_;
  Checker *checker_;
  std::map<std::pair<EntryKey, int>, std::vector<size_t>> fieldLines_;
  std::map<EntryKey, size_t> entryEnd_;
  // A list, to keep the order in which sections were first needed. Header runs first, so if it
  // created its section, that one is in front.
  std::vector<std::pair<std::string, std::vector<std::string>>> created_;

  static std::vector<int> ItemOrder() {
    return KeyOrder(kItemKeyOrder, sizeof kItemKeyOrder / sizeof *kItemKeyOrder, kGroupKeyOrder,
                    sizeof kGroupKeyOrder / sizeof *kGroupKeyOrder);
  }
  static std::vector<int> GroupOrder() {
    return KeyOrder(kGroupKeyOrder, sizeof kGroupKeyOrder / sizeof *kGroupKeyOrder, kItemKeyOrder,
                    sizeof kItemKeyOrder / sizeof *kItemKeyOrder);
  }

  // A new line at the end of its section, or of a section made for it.
  void Insert(const char *section, const std::string &line) {
    size_t end = SectionEnd(info_, section);
    // Sections of the original come first. The search in created_ after that makes a second new
    // line join the section made for the first, where otherwise a second heading of the same name
    // would appear.
    if (end != kNowhere) {
      edits_.InsertAfter(end, line);
      return;
    }
    for (auto &made : created_)
      if (made.first == section) {
        made.second.push_back(line);
        return;
      }
    created_.push_back({section, {line}});
  }

  void DeleteKey(const char *section, const std::string &key) {
    for (size_t i = 0; i < info_.size(); ++i)
      if (info_[i].kind == LINE_KEY && SameStoreName(info_[i].section, section) && SameStoreName(info_[i].key, key))
        edits_.Delete(i);
  }

  void HeaderValue(const char *key, bool baseHas, const Value &baseValue, bool userHas, const Value &userValue,
                   bool text) {
    if (!userHas) {
      if (baseHas) DeleteKey(kLayoutHeaderSection, key);
      return;
    }
    if (baseHas && baseValue.Same(userValue)) return;
    std::string value;
    if (text) {
      // A title that is too long is an error here, while kbk backup cuts it and prints a note.
      if (!CheckedText(userValue, BACKUP_TITLE_MAX, "the title", &value)) return;
    } else {
      value = std::to_string((int32_t)(uint32_t)userValue.number);
    }
    size_t line = baseHas ? FindKeyLine(info_, kLayoutHeaderSection, key) : kNowhere;
    if (line != kNowhere)
      edits_.SetValue(line, info_[line], value);
    else
      Insert(kLayoutHeaderSection, std::string(key) + "=" + value);
  }

  // A text in code page 932 that a key line can hold.
  bool CheckedText(const Value &v, size_t max, const std::string &what, std::string *out) {
    if (!Utf8ToCp932(v.text, out)) return checker_->Fail(v.at, what + " holds a character that Shift_JIS cannot hold");
    // The length is passed along because the list holds a NUL, at which a plain C string would
    // end.
    if (out->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      return checker_->Fail(v.at, what + " holds a line break or a NUL, which a backup file cannot hold");
    // Measured after the conversion, as the limit applies to the bytes in the file: a title of 10
    // two-byte characters counts as 20.
    if (out->size() > max)
      return checker_->Fail(v.at, what + " is " + std::to_string(out->size()) + " bytes long in Shift_JIS, more than the " +
                                      std::to_string(max) + " it can hold");
    return true;
  }

  bool Plain(int field, const Value &v, std::string *out) {
    if (IsTextField(field))
      return CheckedText(v, IsPathField(field) ? (size_t)RELOCATE_PATH_MAX : kTextMax, FieldName(field), out);
    *out = IsSixteenBit(field) ? std::to_string(v.number) : std::to_string((int32_t)(uint32_t)v.number);
    return true;
  }

  bool KeyLine(const EntryKey &entry, int field, const Value &v, std::string *line) {
    std::string value;
    if (!Plain(field, v, &value)) return false;
    char key[32];
    FormatItemKey(key, entry.group, entry.item, field);
    *line = std::string(key) + "=" + value;
    return true;
  }

  bool KeyName(const Setting &s, std::string *out) {
    if (!Utf8ToCp932(s.name, out)) return checker_->Fail(s.nameAt, "the setting's name holds a character that Shift_JIS cannot hold");
    // The name has to come back unchanged when the line is read: an equals sign would end it
    // early, a semicolon or bracket in front would make the line a comment or a heading, and
    // blanks at the end could be lost.
    bool bad = out->empty() || out->size() >= REGFILE_NAME_MAX || (*out)[0] == ';' || (*out)[0] == '[' ||
               out->back() == ' ' || out->back() == '\t' || out->find_first_of(std::string("=\r\n\0", 4)) != std::string::npos;
    if (bad) return checker_->Fail(s.nameAt, "\"" + s.name + "\" cannot be the name of a setting in a backup file");
    return true;
  }
};

}  // namespace

// The view gives the values as a restore understands them, the bytes give the file line by line.
// Both go into the JSON: the values are there to be edited, and the lines carry what the values do
// not show, such as comments and order.
std::string BackupJson(const std::string &path, const BackupView &view, const std::string &bytes) {
  Values v = FromView(view);
  Json j = Json::object();
  j["file"] = NativeToUtf8(path);
  j["format"] = FormatKey(view.format);
  j["title"] = v.hasTitle ? Json(v.title.text) : Json(nullptr);
  j["buttonDataVersion"] = v.hasButtonVersion ? Json(v.buttonVersion.number) : Json(nullptr);
  j["optionDataVersion"] = v.hasOptionVersion ? Json(v.optionVersion.number) : Json(nullptr);
  if (v.hasSettings) {
    Json settings = Json::object();
    for (const Setting &s : v.settings) settings[s.name] = s.value.number;
    j["settings"] = settings;
  } else {
    j["settings"] = nullptr;
  }
  j["groups"] = GroupsJson(v.entries);
  Json ignored = Json::array();
  for (const std::string &key : view.ignoredKeys) ignored.push_back(Cp932ToUtf8(key));
  j["ignoredKeys"] = ignored;
  Json lines = Json::array();
  for (const FileLine &line : SplitLines(bytes)) lines.push_back(LineJson(line));
  j["lines"] = lines;
  // Characters beyond ASCII are written as they are, not as escapes. With the replace handler a
  // byte sequence that is not valid UTF-8 turns into the replacement character; the default would
  // throw an exception.
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Goes from text to tree, from tree to the user's values, reads the base from the lines, and lets
// FileBuilder edit those lines where the two differ. JSON that was not changed therefore gives
// back the same lines. The file is set on success alone, the error on failure.
int ImportBackupJson(const std::string &json, std::string *file, std::string *error,
                     std::vector<std::string> *notes) {
  const char *last = nullptr;
  TreeBuilder tree(json, &last);
  TracingIterator first{json.data(), &last}, end{json.data() + json.size(), &last};
  if (!Json::sax_parse(first, end, &tree)) {
    *error = Place(json, tree.errorAt) + ": " + tree.error;
    return KBK_EXIT_BAD_JSON;
  }
  Checker checker(json);
  Values user;
  bool hasLines = false;
  std::vector<FileLine> lines;
  size_t linesAt = 0;
  if (!checker.Top(tree.root, &user, &hasLines, &lines, &linesAt)) {
    *error = checker.error;
    return KBK_EXIT_BAD_JSON;
  }
  // Stays empty when there are no lines. Every value of the user then counts as new, and the file
  // is made from values alone.
  Values base;
  if (hasLines) {
    // What the lines hold, read as kbk show read it.
    TempFile temp;
    std::string bytes = JoinLines(lines);
    // A temporary file only needs to be there, not to last a power cut.
    if (!temp.ok() || OsWriteFileAtomic(temp.path(), bytes.data(), bytes.size()) < 0) {
      *error = "no temporary file could be made";
      return KBK_EXIT_NOT_WRITTEN;
    }
    BackupView view;
    // ReadBackupView takes a path, hence the temporary file. A legacy layout is refused because
    // FileBuilder finds and edits the key lines of the current one.
    if (ReadBackupView(temp.path(), &view) != KBK_EXIT_OK || view.format != VIEW_CURRENT) {
      *error = Place(json, linesAt) + ": the lines are no backup file in the current layout";
      return KBK_EXIT_BAD_JSON;
    }
    base = FromView(view);
  }
  // A member left out keeps what the lines hold.
  if (!user.givesTitle) {
    // Copying the base makes both sides equal, so the builder finds no difference and leaves the
    // lines of this member alone.
    user.hasTitle = base.hasTitle;
    user.title = base.title;
  }
  if (!user.givesButtonVersion) {
    user.hasButtonVersion = base.hasButtonVersion;
    user.buttonVersion = base.buttonVersion;
  }
  if (!user.givesOptionVersion) {
    user.hasOptionVersion = base.hasOptionVersion;
    user.optionVersion = base.optionVersion;
  }
  if (!user.givesSettings) {
    user.hasSettings = base.hasSettings;
    user.settings = base.settings;
  }
  if (!user.givesGroups) user.entries = base.entries;
  FileBuilder builder(lines, &checker);
  builder.Header(base, user);
  builder.Settings(base, user);
  builder.Buttons(base, user);
  // The builder's stages return nothing, so this is the one place where their faults come to
  // light. It has to stand before the result is taken.
  if (!checker.error.empty()) {
    *error = checker.error;
    return KBK_EXIT_BAD_JSON;
  }
  *file = builder.Result(!hasLines);
  // Not an error, as such a file can be written and shown; the user is told because the buttons
  // would have no effect.
  if (!user.entries.empty() && !user.hasButtonVersion)
    notes->push_back("the file holds buttons but no buttonDataVersion: a restore does not load them");
  if (!user.settings.empty() && !user.hasOptionVersion)
    notes->push_back("the file holds settings but no optionDataVersion: a restore does not load them");
  return KBK_EXIT_OK;
}

namespace {

// Standard input, whole, as bytes.
bool ReadStandardInput(std::string *out) {
#ifdef _WIN32
  // In text mode Windows would turn CR LF into LF and stop at a Ctrl-Z byte, so the input would
  // not arrive as it was sent.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) out->append(buf, n);
  // A count of zero ends the loop both at the end of the input and on an error; this tells them
  // apart, so a half-read input is not imported.
  return ferror(stdin) == 0;
}

}  // namespace

// The target is not touched until the input has been read and converted without a fault, so a bad
// JSON leaves an existing file as it was.
int CmdImport(KbkIo *io, const KbkArgs &args) {
  const std::string &source = args.positional[0];
  auto output = args.values.find("output");
  if (output == args.values.end() || output->second.empty()) {
    Fail(io, "import: -o OUT names the backup file to write (see kbk import --help)");
    return KBK_EXIT_USAGE;
  }
  const std::string &target = output->second;
  std::string json;
  if (source == "-") {
    if (!ReadStandardInput(&json)) {
      Fail(io, "standard input could not be read");
      return KBK_EXIT_UNREADABLE;
    }
  } else {
    char *data = nullptr;
    size_t size = 0;
    int rc = OsReadWholeFile(source.c_str(), &data, &size);
    if (rc != 0) {
      // A result of -1 means that there is no such file; other failures are reported as a file
      // that cannot be read.
      Fail(io, source + ": " + ClassMessage(rc == -1 ? KBK_EXIT_NO_FILE : KBK_EXIT_UNREADABLE));
      return rc == -1 ? KBK_EXIT_NO_FILE : KBK_EXIT_UNREADABLE;
    }
    json.assign(data, size);
    OsFree(data);
  }
  std::string file, error;
  std::vector<std::string> notes;
  int rc = ImportBackupJson(json, &file, &error, &notes);
  if (rc != KBK_EXIT_OK) {
    // The message quotes the JSON, which is UTF-8.
    KbkWrite(io, KBK_ERR, "kbk: " + NativeToUtf8(source == "-" ? "standard input" : source) + ": " + error +
                              (rc == KBK_EXIT_BAD_JSON ? "; nothing was written" : "") + "\n",
             TEXT_JSON);
    return rc;
  }
  // Both outcomes tested below mean that the new file is in place; they differ in whether it is
  // sure to outlast a power cut. The last line reports that difference through the exit code.
  int written = OsWriteFileAtomic(target.c_str(), file.data(), file.size());
  if (written != OS_REPLACED && written != OS_REPLACED_NOT_DURABLE) {
    Fail(io, target + ": could not be written");
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, target + "\n", TEXT_NATIVE);
  for (const std::string &note : notes) Note(io, note);
  return written == OS_REPLACED_NOT_DURABLE ? NotDurable(io, target) : KBK_EXIT_OK;
}
