// kbk's check of a JSON text's tree (cli/json/check.h).
#include "cli/json/check.h"

#include "cli/terminal/lang.h"
#include "cli/model.h"
#include "cli/terminal/text.h"

#include <stdint.h>

#include <map>
#include <set>
#include <string>

namespace kbkjson {

namespace {

const int64_t kInt32Min = INT32_MIN;
const int64_t kUint32Max = UINT32_MAX;

// A message in the user's language, in UTF-8 as the rest of the JSON's words.
std::string T(int id, std::initializer_list<std::string> values = {}) { return KbkText(TEXT_JSON, id, values); }

// What holds a set of members, for the messages about them: a JSON member's
// name (the texts take it as a value), else one of the wholes the texts name.
struct Holder {
  const char *name;  // nullptr for a whole
  int notObject, unknown, twice;
};
const Holder kFileHolder = {nullptr, KM_JSON_FILE_NOT_OBJECT, KM_JSON_FILE_UNKNOWN_MEMBER, KM_JSON_FILE_MEMBER_TWICE};
const Holder kGroupHolder = {nullptr, KM_JSON_GROUP_NOT_OBJECT, KM_JSON_GROUP_UNKNOWN_MEMBER,
                             KM_JSON_GROUP_MEMBER_TWICE};
const Holder kButtonHolder = {nullptr, KM_JSON_BUTTON_NOT_OBJECT, KM_JSON_BUTTON_UNKNOWN_MEMBER,
                              KM_JSON_BUTTON_MEMBER_TWICE};
const Holder kLineHolder = {nullptr, KM_JSON_LINE_NOT_OBJECT, KM_JSON_LINE_UNKNOWN_MEMBER, KM_JSON_LINE_MEMBER_TWICE};
Holder Member(const char *name) { return {name, KM_JSON_NOT_OBJECT, KM_JSON_UNKNOWN_MEMBER, KM_JSON_MEMBER_TWICE}; }

class Checker {
 public:
  explicit Checker(JsonError *errors) : errors_(errors) {}

  bool Fail(size_t at, const std::string &what) { return errors_->Fail(at, what); }

  // The object's members by name; false for a repeated or unknown one.
  bool Members(const Node &object, const Holder &what, const std::vector<const char *> &allowed,
               std::map<std::string, const Node *> *out) {
    if (object.kind != Node::OBJECT)
      return Fail(object.at, what.name != nullptr ? T(what.notObject, {what.name}) : T(what.notObject));
    for (size_t i = 0; i < object.members.size(); ++i) {
      const std::string &name = object.members[i].first;
      bool known = false;
      for (const char *a : allowed) known = known || name == a;
      if (!known) {
        std::string list;
        for (const char *a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
        return Fail(object.keyAt[i], what.name != nullptr ? T(what.unknown, {name, what.name, list})
                                                          : T(what.unknown, {name, list}));
      }
      if (out->count(name))
        return Fail(object.keyAt[i], what.name != nullptr ? T(what.twice, {name, what.name}) : T(what.twice, {name}));
      (*out)[name] = &object.members[i].second;
    }
    return true;
  }

  static bool InRange(const Node &n, int64_t min, int64_t max) {
    return n.kind == Node::INTEGER && n.integer >= min && n.integer <= max;
  }

  bool Integer(const Node &n, const std::string &name, int64_t min, int64_t max, int64_t *out) {
    if (!InRange(n, min, max))
      return Fail(n.at, T(KM_JSON_NOT_INTEGER, {name, std::to_string(min), std::to_string(max)}));
    *out = n.integer;
    return true;
  }

  bool String(const Node &n, const std::string &name, std::string *out) {
    if (n.kind != Node::STRING) return Fail(n.at, T(KM_JSON_NOT_STRING, {name}));
    *out = n.text;
    return true;
  }

  // A field's value, by its kind.
  bool FieldValue(const Node &n, int field, const std::string &name, Value *out) {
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
    if (code != m.end() && !FieldValue(*code->second, field, "hotKey", &(*fields)[field])) return false;
    if (text == m.end()) return true;
    std::string shown;
    if (!String(*text->second, "hotKeyText", &shown)) return false;
    if (code == m.end()) return Fail(text->second->at, T(KM_JSON_HOTKEY_TEXT_ALONE));
    std::string wanted = HotKeyText((unsigned)(*fields)[field].number);
    if (shown != wanted)
      return Fail(text->second->at,
                  T(KM_JSON_HOTKEY_TEXT_MISMATCH, {shown, std::to_string((*fields)[field].number), wanted}));
    return true;
  }

  bool Named(const std::map<std::string, const Node *> &m, const char *name, int field, Fields *fields) {
    auto it = m.find(name);
    return it == m.end() || FieldValue(*it->second, field, name, &(*fields)[field]);
  }

  // "otherFields": fields of the other level, by their key suffixes.
  bool Others(const std::map<std::string, const Node *> &m, const std::set<int> &allowed, Fields *fields) {
    auto it = m.find("otherFields");
    if (it == m.end()) return true;
    const Node &o = *it->second;
    if (o.kind != Node::OBJECT) return Fail(o.at, T(KM_JSON_NOT_OBJECT, {"otherFields"}));
    for (size_t i = 0; i < o.members.size(); ++i) {
      const std::string &name = o.members[i].first;
      int field = 0;
      for (int code : allowed)
        if (FieldName(code) == name) field = code;
      if (field == 0) return Fail(o.keyAt[i], T(KM_JSON_NOT_OTHER_FIELD, {name}));
      if (fields->count(field)) return Fail(o.keyAt[i], T(KM_JSON_FIELD_TWICE, {name}));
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
    if (!Members(*it->second, Member(name), members, &c)) return false;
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
    if (!Members(n, kButtonHolder, allowed, &m)) return false;
    auto item = m.find("item");
    if (item == m.end()) return Fail(n.at, T(KM_JSON_BUTTON_NO_ITEM));
    int64_t number = 0;
    if (!Integer(*item->second, "item", 0, 0xFFFE, &number)) return false;
    if (!items->insert((int)number).second)
      return Fail(item->second->at, T(KM_JSON_BUTTON_TWICE, {std::to_string(number), std::to_string(group)}));
    Entry e{EntryKey{group, (int)number}, Fields()};
    if (!ShownEntry(m, LEVEL_ITEM, &e.fields)) return false;
    if (e.fields.empty())
      return Fail(n.at, T(KM_JSON_BUTTON_EMPTY, {std::to_string(number), std::to_string(group)}));
    entries->push_back(e);
    return true;
  }

  bool Group(const Node &n, std::set<int> *groups, std::vector<Entry> *entries) {
    std::map<std::string, const Node *> m;
    std::vector<const char *> allowed = {"group", "hasGroupEntry"};
    for (const char *name : ShownMembers(LEVEL_GROUP)) allowed.push_back(name);
    allowed.push_back("otherFields");
    allowed.push_back("buttons");
    if (!Members(n, kGroupHolder, allowed, &m)) return false;
    auto number = m.find("group");
    if (number == m.end()) return Fail(n.at, T(KM_JSON_GROUP_NO_NUMBER));
    int64_t group = 0;
    if (!Integer(*number->second, "group", 0, 0xFFFF, &group)) return false;
    if (!groups->insert((int)group).second)
      return Fail(number->second->at, T(KM_JSON_GROUP_TWICE, {std::to_string(group)}));
    Entry own{EntryKey{(int)group, GROUP_ITEM}, Fields()};
    if (!ShownEntry(m, LEVEL_GROUP, &own.fields)) return false;
    auto has = m.find("hasGroupEntry");
    if (has != m.end()) {
      if (has->second->kind != Node::BOOLEAN) return Fail(has->second->at, T(KM_JSON_NOT_BOOLEAN, {"hasGroupEntry"}));
      if (has->second->boolean && own.fields.empty())
        return Fail(has->second->at, T(KM_JSON_GROUP_ENTRY_EMPTY));
      if (!has->second->boolean && !own.fields.empty())
        return Fail(has->second->at, T(KM_JSON_GROUP_ENTRY_FIELDS));
    }
    size_t before = entries->size();
    if (!own.fields.empty()) entries->push_back(own);
    auto buttons = m.find("buttons");
    if (buttons != m.end()) {
      if (buttons->second->kind != Node::ARRAY) return Fail(buttons->second->at, T(KM_JSON_NOT_ARRAY, {"buttons"}));
      std::set<int> items;
      for (const Node &b : buttons->second->items)
        if (!Button(b, (int)group, &items, entries)) return false;
    }
    if (entries->size() == before) return Fail(n.at, T(KM_JSON_GROUP_EMPTY, {std::to_string(group)}));
    return true;
  }

  bool Settings(const Node &n, Values *v) {
    if (n.kind == Node::NUL) return true;
    if (n.kind != Node::OBJECT) return Fail(n.at, T(KM_JSON_NOT_OBJECT_OR_NULL, {"settings"}));
    v->hasSettings = true;
    for (size_t i = 0; i < n.members.size(); ++i) {
      Setting s;
      s.name = n.members[i].first;
      s.nameAt = n.keyAt[i];
      for (const Setting &other : v->settings)
        if (SameStoreName(other.name, s.name)) return Fail(s.nameAt, T(KM_JSON_SETTING_TWICE, {s.name}));
      const Node &value = n.members[i].second;
      if (!InRange(value, kInt32Min, kUint32Max))
        return Fail(value.at, T(KM_JSON_SETTING_NOT_INTEGER, {std::to_string(kInt32Min), std::to_string(kUint32Max)}));
      s.value = Number(value.integer, value.at);
      v->settings.push_back(s);
    }
    return true;
  }

  bool Version(const Node &n, const char *name, bool *has, Value *out) {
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
    if (text.size() % 2 != 0) return Fail(n.at, T(KM_JSON_BYTES_NOT_HEX));
    for (size_t i = 0; i < text.size(); i += 2) {
      int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
      if (hi < 0 || lo < 0) return Fail(n.at, T(KM_JSON_BYTES_NOT_HEX));
      char c = (char)(hi * 16 + lo);
      if (c == '\n') return Fail(n.at, T(KM_JSON_LINE_FEED));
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
    if (!Members(n, kLineHolder, {"text", "bytes", "end"}, &m)) return false;
    auto text = m.find("text"), bytes = m.find("bytes"), end = m.find("end");
    if ((text == m.end()) == (bytes == m.end())) return Fail(n.at, T(KM_JSON_LINE_TEXT_OR_BYTES));
    if (text != m.end() ? !LineText(*text->second, &out->text) : !HexBytes(*bytes->second, &out->text)) return false;
    out->end = "\r\n";
    if (end != m.end()) {
      if (!String(*end->second, "end", &out->end)) return false;
      if (out->end != "\r\n" && out->end != "\n" && !(out->end.empty() && last))
        return Fail(end->second->at, T(KM_JSON_LINE_END));
    }
    return true;
  }

  bool LineText(const Node &n, std::string *out) {
    if (n.kind != Node::STRING) return Fail(n.at, T(KM_JSON_LINE_NOT_STRING));
    if (n.text.find('\n') != std::string::npos) return Fail(n.at, T(KM_JSON_LINE_FEED));
    if (!Utf8ToCp932(n.text, out))
      return Fail(n.at, T(KM_JSON_LINE_NOT_SJIS));
    return true;
  }

  bool Top(const Node &root, Values *v, bool *hasLines, std::vector<FileLine> *lines, size_t *linesAt) {
    std::map<std::string, const Node *> m;
    if (!Members(root, kFileHolder,
                 {"file", "format", "title", "buttonDataVersion", "optionDataVersion", "settings", "groups",
                  "ignoredKeys", "lines"},
                 &m))
      return false;
    std::string text;
    auto it = m.find("file");
    if (it != m.end() && !String(*it->second, "file", &text)) return false;
    it = m.find("format");
    if (it != m.end()) {
      if (!String(*it->second, "format", &text)) return false;
      if (text != "current" && text != "legacy-binary" && text != "legacy-keyed")
        return Fail(it->second->at, T(KM_JSON_FORMAT));
    }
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
      if (it->second->kind != Node::ARRAY) return Fail(it->second->at, T(KM_JSON_NOT_ARRAY, {"groups"}));
      std::set<int> groups;
      for (const Node &g : it->second->items)
        if (!Group(g, &groups, &v->entries)) return false;
    }
    it = m.find("ignoredKeys");  // shown for people; the lines keep them
    if (it != m.end()) {
      if (it->second->kind != Node::ARRAY) return Fail(it->second->at, T(KM_JSON_NOT_ARRAY, {"ignoredKeys"}));
      for (const Node &k : it->second->items)
        if (k.kind != Node::STRING) return Fail(k.at, T(KM_JSON_IGNORED_KEY_NOT_STRING));
    }
    it = m.find("lines");
    *hasLines = it != m.end();
    if (*hasLines) {
      *linesAt = it->second->at;
      if (it->second->kind != Node::ARRAY) return Fail(it->second->at, T(KM_JSON_NOT_ARRAY, {"lines"}));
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
  JsonError *errors_;
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
};

}  // namespace

bool CheckBackupJson(const Node &root, JsonError *errors, Values *user, bool *hasLines, std::vector<FileLine> *lines,
                     size_t *linesAt) {
  Checker checker(errors);
  return checker.Top(root, user, hasLines, lines, linesAt);
}

}  // namespace kbkjson
