// kbk's JSON of a backup file: the values it holds (the title, the data
// versions, the settings, the entries' fields), with the place in the JSON
// that each was read from; shared by the writer, the checker and the line
// editor of the JSON (cli/json/json.h is their interface).
#pragma once
#include "cli/model.h"

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kbkjson {

// No place: a value that was not read from the JSON.
const size_t kNowhere = SIZE_MAX;
const size_t kTextMax = LAYOUT_TEXT_CAPACITY - 1;  // the item store's texts
const size_t kShownCount = sizeof kShownFields / sizeof *kShownFields;

// A text (UTF-8) or a number, and where the JSON holds it.
struct Value {
  bool isText = false;
  std::string text;
  int64_t number = 0;
  size_t at = kNowhere;
  bool Same(const Value &o) const { return isText == o.isText && text == o.text && number == o.number; }
};
typedef std::map<int, Value> Fields;

struct Entry {
  EntryKey key;
  Fields fields;
};

struct Setting {
  std::string name;  // UTF-8
  std::string raw;   // code page 932, when read from a file
  size_t nameAt = kNowhere;
  Value value;
};

struct Values {
  // Which of the members below the JSON gives at all (null counts as given).
  bool givesTitle = false, givesButtonVersion = false, givesOptionVersion = false, givesSettings = false,
       givesGroups = false;
  bool hasTitle = false, hasButtonVersion = false, hasOptionVersion = false, hasSettings = false;
  Value title, buttonVersion, optionVersion;
  std::vector<Setting> settings;
  std::vector<Entry> entries;
};

Value Text(const std::string &utf8, size_t at = kNowhere);
Value Number(int64_t n, size_t at = kNowhere);
// The value of a field among fields; null when it has none.
const Value *FieldOf(const Fields &fields, int field);
// Whether the field is a number of two bytes.
bool IsSixteenBit(int field);
// The order in which an entry's fields are written: the backup writer's,
// then the fields of the other level.
std::vector<int> KeyOrder(const int *first, size_t firstCount, const int *then, size_t thenCount);
// The length of the run of rows of kShownFields from i that share row i's
// object: 1 for a row of the entry itself.
size_t ObjectRun(size_t i);
// The members of an entry of that level, as kShownFields names them.
std::vector<const char *> ShownMembers(int level);
// The fields that an entry of that level holds under "otherFields": those
// the other level's rows name.
std::set<int> OtherFields(int level);
// Whether the text comes back byte for byte from its UTF-8 form.
bool RoundTrips(const std::string &cp932);
// The values of a file as kbk show read them (texts in UTF-8).
Values FromView(const BackupView &view);

}  // namespace kbkjson
