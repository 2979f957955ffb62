// Generated inputs for the benchmark: a launcher registration in the stand-in
// KStdLib, a legacy keyed backup file and a legacy binary backup file. Every
// text is Shift_JIS and carries the trail bytes 0x5B, 0x5C, 0x5D and 0x7C, so
// a byte-wise mistake in any reader would show in the results as well as in
// the tests.
#pragma once
#include <string>
#include <vector>

namespace kbkbench {

// One text or number of the launcher, as the item store exchanges it.
struct LauncherField {
  int group;
  int item;  // 0xFFFF for the group itself
  int field; // ItemField code
  std::string text; // text fields
  long value;       // numeric fields
  bool numeric;
};

// The fields of `buttons` buttons, spread over groups of at most 200, each
// group with its title, flag and hot key, each button with every field.
std::vector<LauncherField> MakeLauncherFields(int buttons);

// Stores the registration and the launcher options in the stand-in (whose
// data folder the environment names). 0 on success.
int StoreLauncher(const std::vector<LauncherField> &fields);

// A legacy keyed backup file with every field of `itemsPerGroup` items in
// each of 50 groups, the full "Option" set with "GM", and a "HotKey" section.
// 0 on success.
int WriteKeyedLegacyFile(const std::string &path, int itemsPerGroup);

// A legacy binary backup file of `records` button records, 50 group titles
// and a few hot-key records, assembled field by field from the layout.
int WriteBinaryLegacyFile(const std::string &path, int records);

}  // namespace kbkbench
