// ProbeBackupFile on arbitrary files, against its rule: a legacy binary file
// begins with "KavelLauncher BackupFile" and a zero byte; else the file is in
// the current layout when "KBKFileHeader" starts at some p with p + 14 < size;
// else it is unknown.
#include "engine/engine.h"
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = kbkfuzz::WriteInput("probe.kbk", data, size);
  int got = ProbeBackupFile(path.c_str());

  std::string bytes((const char *)data, size);
  int want = PROBE_UNKNOWN;
  if (size >= 25 && memcmp(data, "KavelLauncher BackupFile", 24) == 0 && data[24] == 0) {
    want = PROBE_LEGACY_BINARY;
  } else {
    for (size_t p = 0; p + 14 < size; ++p) {
      if (memcmp(data + p, "KBKFileHeader", 13) == 0) {
        want = PROBE_CURRENT;
        break;
      }
    }
  }
  if (got != want) {
    fprintf(stderr, "fuzz_probe: %d, wanted %d\n", got, want);
    abort();
  }
  std::string left = kbkfuzz::ListFolder();
  if (left != "probe.kbk") {
    fprintf(stderr, "fuzz_probe: files left: %s\n", left.c_str());
    abort();
  }
  kbkfuzz::ClearFolder();
  return 0;
}
