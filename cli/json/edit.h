// kbk's line editor of a backup file for kbk import: the file's lines,
// changed only where the values differ from what the lines hold (a changed
// value in the line the restore loads it from, a removed one's lines
// deleted, a new one added at the end of its entry or section), or, from no
// lines, the values laid out as the backup writer lays a file out.
#pragma once
#include "cli/json/read.h"
#include "cli/json/values.h"
#include "cli/edit/lines.h"

#include <string>
#include <vector>

namespace kbkjson {

// The file for `user` into *file, from `lines`, which hold `base` (both
// empty and `fromNothing` for a file of the values alone); false when a
// value cannot be written into a backup file, the first failure in *errors.
bool EditBackupLines(const std::vector<FileLine> &lines, const Values &base, const Values &user, bool fromNothing,
                     JsonError *errors, std::string *file);

}  // namespace kbkjson
