// kbk's line editor of a backup file (cli/json/edit.h).
#include "cli/json/edit.h"

#include "cli/terminal/lang.h"
#include "cli/model.h"
#include "cli/edit/relocate.h"
#include "cli/terminal/text.h"
#include "engine/engine.h"
#include "regfile/regfile.h"

#include <stdint.h>

#include <map>
#include <utility>

namespace kbkjson {

namespace {

// Turns the difference between two sets of values into line edits of a backup file. The
// constructor maps button fields to the lines that hold them; Header, Settings and Buttons then
// compare base with user and queue a replacement, deletion or insertion only where they differ,
// and Result applies the queue. Line indices refer to the lines as passed in, since info_ does not
// change afterwards. New lines whose section the file lacks gather in created_ until Result. A
// value that cannot be written is recorded in *errors_ and ends its step early, so the caller must
// look there before taking the result.
class FileBuilder {
 public:
  FileBuilder(const std::vector<FileLine> &lines, JsonError *errors)
      : info_(DescribeLines(lines)), edits_(lines), errors_(errors) {
    for (size_t i = 0; i < info_.size(); ++i) {
      const LineInfo &li = info_[i];
      int field = 0, group = 0, item = 0;
      // The key as the store's walk gives it to kbk show.
      std::string key = li.key.substr(0, REGFILE_NAME_MAX - 1);
      if (li.kind != LINE_KEY || !SameStoreName(li.section, kLayoutButtonSection) || !ParseItemKey(key.c_str(), &field, &group, &item))
        continue;
      // Both numbers keep their low 16 bits, so 65537 would fall on entry 1 and share its lines.
      EntryKey entry{group & 0xFFFF, item & 0xFFFF};
      fieldLines_[{entry, field}].push_back(i);
      // Overwritten by each further line of the entry, so it ends on the last one.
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
      if (was != nullptr && was->value.Same(s.value)) continue;
      std::string name;
      if (!KeyName(s, &name)) return;
      // The number goes out as signed 32 bits: 4294967295 is written as -1.
      std::string value = std::to_string((int32_t)(uint32_t)s.value.number);
      // The search needs raw, the name in the file's code page; s.name is UTF-8.
      size_t line = was != nullptr ? FindKeyLine(info_, kLayoutOptionSection, was->raw) : kNowhere;
      if (line != kNowhere)
        edits_.SetValue(line, info_[line], value);
      else
        Insert(kLayoutOptionSection, name + "=" + value);
    }
    // A setting missing from user loses its lines. FromView leaves out names that do not survive
    // UTF-8, so with a base from there such a line is not taken for a removed setting.
    for (const Setting &b : base.settings) {
      bool kept = false;
      for (const Setting &s : user.settings) kept = kept || SameStoreName(b.name, s.name);
      if (!kept) DeleteKey(kLayoutOptionSection, b.raw);
    }
  }

  // Entries of base come first, field by field, then those only user has. An entry gone from user
  // is compared with the empty kNone, so all its fields count as removed.
  void Buttons(const Values &base, const Values &user) {
    std::map<EntryKey, const Entry *> wanted;
    for (const Entry &e : user.entries) wanted[e.key] = &e;
    std::set<EntryKey> known;
    for (const Entry &b : base.entries) {
      known.insert(b.key);
      auto u = wanted.find(b.key);
      static const Fields kNone;
      const Fields &now = u != wanted.end() ? u->second->fields : kNone;
      for (const auto &field : b.fields) {
        const Value *v = FieldOf(now, field.first);
        const std::vector<size_t> &at = fieldLines_[{b.key, field.first}];
        if (v == nullptr) {
          // Each line of the field goes, as a remaining duplicate would still hold a value for it.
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
        // A new field goes after the entry's last line to keep the entry together; if the entry
        // has no line, it goes to the end of the section.
        auto end = entryEnd_.find(b.key);
        if (end != entryEnd_.end())
          edits_.InsertAfter(end->second, line);
        else
          Insert(kLayoutButtonSection, line);
      }
    }
    for (const Entry &e : user.entries) {
      // The first pass has finished these entries; without the check their fields would be
      // inserted a second time.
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

  // Call it once, after the three steps: a second call would queue the created sections again.
  // Because Header runs first, a header section made for a value is the first in created_, so
  // looking at index 0 is enough.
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
  JsonError *errors_;
  std::map<std::pair<EntryKey, int>, std::vector<size_t>> fieldLines_;
  std::map<EntryKey, size_t> entryEnd_;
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
    if (end != kNowhere) {
      edits_.InsertAfter(end, line);
      return;
    }
    // info_ does not know sections made during this run, so they are looked up here; otherwise
    // each further line would open the same section anew.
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

  // If user lacks the value, the key's lines go; if it is unchanged, its line is left alone;
  // otherwise it is written into its line or a new one. The flag text selects a checked title over
  // a 32-bit number.
  void HeaderValue(const char *key, bool baseHas, const Value &baseValue, bool userHas, const Value &userValue,
                   bool text) {
    if (!userHas) {
      if (baseHas) DeleteKey(kLayoutHeaderSection, key);
      return;
    }
    if (baseHas && baseValue.Same(userValue)) return;
    std::string value;
    if (text) {
      if (!CheckedText(userValue, BACKUP_TITLE_MAX, nullptr, &value)) return;
    } else {
      value = std::to_string((int32_t)(uint32_t)userValue.number);
    }
    size_t line = baseHas ? FindKeyLine(info_, kLayoutHeaderSection, key) : kNowhere;
    if (line != kNowhere)
      edits_.SetValue(line, info_[line], value);
    else
      Insert(kLayoutHeaderSection, std::string(key) + "=" + value);
  }

  // A text in code page 932 that a key line can hold: the title's (field
  // nullptr) or the named field's.
  bool CheckedText(const Value &v, size_t max, const char *field, std::string *out) {
    if (!Utf8ToCp932(v.text, out))
      return errors_->Fail(v.at, field != nullptr ? KbkText(TEXT_JSON, KM_JSON_FIELD_NOT_SJIS, {field})
                                                  : KbkText(TEXT_JSON, KM_JSON_TITLE_NOT_SJIS, {}));
    // The length 3 is needed: without it the set would stop before its NUL, and a NUL in the text
    // would not be found.
    if (out->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      return errors_->Fail(v.at, field != nullptr ? KbkText(TEXT_JSON, KM_JSON_FIELD_LINE_BREAK, {field})
                                                  : KbkText(TEXT_JSON, KM_JSON_TITLE_LINE_BREAK, {}));
    // The size is in bytes of code page 932, not characters: ten two-byte characters count as 20.
    if (out->size() > max) {
      std::string size = std::to_string(out->size()), most = std::to_string(max);
      return errors_->Fail(v.at, field != nullptr ? KbkText(TEXT_JSON, KM_JSON_FIELD_TOO_LONG, {field, size, most})
                                                  : KbkText(TEXT_JSON, KM_JSON_TITLE_TOO_LONG, {size, most}));
    }
    return true;
  }

  // Makes the part of a key line after the equals sign. Numbers of fields that are not sixteen-bit
  // pass through signed 32 bits, so 4294967295 becomes -1. FieldName's temporary string lives
  // until CheckedText returns, so its c_str() is valid there.
  bool Plain(int field, const Value &v, std::string *out) {
    if (IsTextField(field))
      return CheckedText(v, IsPathField(field) ? (size_t)RELOCATE_PATH_MAX : kTextMax, FieldName(field).c_str(), out);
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
    if (!Utf8ToCp932(s.name, out)) return errors_->Fail(s.nameAt, KbkText(TEXT_JSON, KM_JSON_SETTING_NAME_NOT_SJIS, {}));
    // Tests the converted bytes, since those would stand in the file; the message quotes the UTF-8
    // name.
    if (!RegFileKeyWritable(out->data(), out->size())) return errors_->Fail(s.nameAt, KbkText(TEXT_JSON, KM_JSON_SETTING_NAME_BAD, {s.name}));
    return true;
  }
};

}  // namespace

// The order of the steps is also that of newly made sections: header, settings, buttons. Later
// steps run even after a failure, but JsonError keeps only the first one, and *file is then left
// untouched.
bool EditBackupLines(const std::vector<FileLine> &lines, const Values &base, const Values &user, bool fromNothing,
                     JsonError *errors, std::string *file) {
  FileBuilder builder(lines, errors);
  builder.Header(base, user);
  builder.Settings(base, user);
  builder.Buttons(base, user);
  if (!errors->error.empty()) return false;
  *file = builder.Result(fromNothing);
  return true;
}

}  // namespace kbkjson
