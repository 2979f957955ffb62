// kbk show --json: a backup file's values and lines as JSON (cli/json/json.h).
#include "cli/json/json.h"

#include "cli/json/values.h"
#include "cli/edit/lines.h"
#include "cli/terminal/text.h"

#include <nlohmann/json.hpp>

#include <string>

using namespace kbkjson;

namespace {

using Json = nlohmann::ordered_json;

Json FieldJson(const Value &v) { return v.isText ? Json(v.text) : Json(v.number); }

void PutField(Json &object, const char *name, const Fields &fields, int field) {
  if (const Value *v = FieldOf(fields, field)) object[name] = FieldJson(*v);
}

void PutHotKey(Json &object, const Fields &fields, int field) {
  if (const Value *v = FieldOf(fields, field)) {
    object["hotKey"] = v->number;
    object["hotKeyText"] = HotKeyText((unsigned)v->number);
  }
}

// The entry's fields as kShownFields names them, in its order (a run of rows
// with one object in that object), then those it leaves out, under
// "otherFields".
void PutFields(Json &object, int level, const Fields &fields) {
  for (size_t i = 0; i < kShownCount; i += ObjectRun(i)) {
    const ShownField &row = kShownFields[i];
    if (row.level != level) continue;
    if (row.object != nullptr) {
      Json inner = Json::object();
      for (size_t j = i; j < i + ObjectRun(i); ++j) PutField(inner, kShownFields[j].member, fields, kShownFields[j].field);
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
  o["end"] = line.end;
  return o;
}

const char *FormatKey(int format) {
  switch (format) {
    case VIEW_LEGACY_BINARY: return "legacy-binary";
    case VIEW_LEGACY_KEYED: return "legacy-keyed";
    default: return "current";
  }
}

}  // namespace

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
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}
