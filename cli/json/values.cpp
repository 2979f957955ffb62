// The values of kbk's JSON of a backup file (cli/json/values.h).
#include "cli/json/values.h"

#include "cli/terminal/text.h"

#include <string.h>

namespace kbkjson {

namespace {

bool IsAscii(const std::string &text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

Value Text(const std::string &utf8, size_t at) {
  Value v;
  v.isText = true;
  v.text = utf8;
  v.at = at;
  return v;
}

Value Number(int64_t n, size_t at) {
  Value v;
  v.number = n;
  v.at = at;
  return v;
}

const Value *FieldOf(const Fields &fields, int field) {
  auto it = fields.find(field);
  return it == fields.end() ? nullptr : &it->second;
}

bool IsSixteenBit(int field) { return LayoutFieldOf(field) != nullptr && LayoutFieldOf(field)->value == FIELD_2_BYTES; }

// The order in which an entry's fields are written: the backup writer's,
// then the fields of the other level.
std::vector<int> KeyOrder(const int *first, size_t firstCount, const int *then, size_t thenCount) {
  std::vector<int> order(first, first + firstCount);
  order.insert(order.end(), then, then + thenCount);
  return order;
}

// The length of the run of rows from i that share row i's object: 1 for a
// row of the entry itself.
size_t ObjectRun(size_t i) {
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

// Whether the text comes back byte for byte from its UTF-8 form.
bool RoundTrips(const std::string &cp932) {
  if (IsAscii(cp932)) return true;
  std::string back;
  return Utf8ToCp932(Cp932ToUtf8(cp932), &back) && back == cp932;
}

Values FromView(const BackupView &view) {
  Values v;
  v.hasTitle = view.hasTitle;
  if (view.hasTitle) v.title = Text(Cp932ToUtf8(view.title));
  v.hasButtonVersion = view.hasButtonVersion;
  v.buttonVersion = Number(view.buttonVersion);
  v.hasOptionVersion = view.hasOptionVersion;
  v.optionVersion = Number(view.optionVersion);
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
    for (const auto &field : entry.second)
      e.fields[field.first] = IsTextField(field.first) ? Text(Cp932ToUtf8(field.second))
                                                       : Number(ReadInt(Normal(field.first, field.second)));
    v.entries.push_back(e);
  }
  return v;
}

}  // namespace kbkjson
