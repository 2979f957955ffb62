// kbk's check of a JSON text's tree against what kbk show --json prints, and
// nothing else: an unknown member, a wrong type, a number out of range or a
// hot key's text that does not name its code is refused with its place.
#pragma once
#include "cli/json/read.h"
#include "cli/json/values.h"
#include "cli/edit/lines.h"

#include <stddef.h>

#include <vector>

namespace kbkjson {

// The values of the tree into *user, and its "lines" (when *hasLines) into
// *lines, their place in *linesAt; false when the tree is not what kbk show
// prints, the first failure in *errors.
bool CheckBackupJson(const Node &root, JsonError *errors, Values *user, bool *hasLines, std::vector<FileLine> *lines,
                     size_t *linesAt);

}  // namespace kbkjson
