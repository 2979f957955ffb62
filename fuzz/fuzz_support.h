/* Shared by the fuzz targets: one private folder per fuzzing process, in
 * which inputs are written as files and which the product sees as its
 * temporary folder (TMPDIR) and as the stand-in launcher's data folder
 * (KBK_LAUNCHER_DATA). Made on first use, removed when the process exits. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace kbkfuzz {

/* The process's folder, without a trailing separator. */
const std::string &Folder();
/* Folder() joined with name. */
std::string PathOf(const char *name);
/* Writes the bytes to PathOf(name), replacing the file; aborts on failure
 * (a harness that cannot write its input tests nothing). */
std::string WriteInput(const char *name, const uint8_t *data, size_t size);
/* Reads a whole file; empty when missing. */
std::string ReadBytes(const std::string &path);
/* Removes every file in Folder() except the launcher's data folder. */
void ClearFolder();
/* Names of the files left in Folder() (the launcher's folder excepted). */
std::string ListFolder();

}  // namespace kbkfuzz
