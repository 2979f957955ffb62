/* kbk show --json and its way back, kbk import.
 *
 * The JSON holds the file's values for scripts (title, data versions,
 * settings, groups and buttons, texts in UTF-8) and, under "lines", the
 * current-layout file they were read from, line by line. Import starts from
 * those lines and changes only the lines of the values that differ from
 * what the lines hold, so an unedited JSON gives the file back byte for
 * byte. Without "lines" it writes the values as the backup writer lays a
 * file out.
 *
 * The JSON is read with nlohmann/json; what kbk show does not print (an
 * unknown member, a wrong type, a number out of range, a text Shift_JIS
 * cannot hold) is refused with its line and column, as is malformed JSON.
 *
 * The parts: the values the JSON holds (values.h), the writer of
 * show --json (write.cpp), the reader that keeps every value's place
 * (read.h), the check against what show prints (check.h),
 * the line editor that makes the file (edit.h), and the import
 * (commands/import.cpp). */
#pragma once
#include "cli/model.h"

#include <string>
#include <vector>

/* The JSON of a file: `path` as named on the command line (native text),
 * `bytes` the current-layout file that `view` was read from. UTF-8. */
std::string BackupJson(const std::string &path, const BackupView &view, const std::string &bytes);

/* The backup file for the JSON text. KBK_EXIT_OK with *file set (notes may
 * receive remarks for the user, in native text); KBK_EXIT_BAD_JSON with
 * *error "line L, column C: what"; KBK_EXIT_NOTHING_LOADABLE when the file
 * would hold neither buttons nor settings (neither data version);
 * KBK_EXIT_NOT_WRITTEN when no temporary file could be made. *error is UTF-8
 * and may quote the JSON's bytes as they are. */
int ImportBackupJson(const std::string &json, std::string *file, std::string *error,
                     std::vector<std::string> *notes);
