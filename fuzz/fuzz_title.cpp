// ReadBackupTitle on arbitrary files, with an output buffer of exactly 63
// bytes: the title is always terminated, at most 62 bytes, and the file is
// left as it was.
#include "engine/engine.h"
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = kbkfuzz::WriteInput("title.kbk", data, size);
  char *out = (char *)malloc(63);
  memset(out, 'x', 63);
  int rc = ReadBackupTitle(path.c_str(), out);
  size_t n = strnlen(out, 63);
  if (rc != 0 || n > 62 || kbkfuzz::ReadBytes(path) != std::string((const char *)data, size) ||
      kbkfuzz::ListFolder() != "title.kbk") {
    fprintf(stderr, "fuzz_title: result %d, title of %zu bytes, files %s\n", rc, n, kbkfuzz::ListFolder().c_str());
    abort();
  }
  free(out);
  kbkfuzz::ClearFolder();
  return 0;
}
