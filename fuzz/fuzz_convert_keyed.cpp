// ConvertKeyedBackup on arbitrary files in place. A converted file holds only
// the sections and keys of the current layout; a file not converted is left
// byte for byte as it was; the temporary file never stays behind.
#include "converted_output.h"
#include "fuzz_support.h"
#include "launcher/stub/kstdlib/KStdStub.h"
#include "legacy/legacy.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = KStubReset(kbkfuzz::PathOf("launcher").c_str(), KSTUB_SEED_EMPTY) == 0;
  if (!ready) abort();
  std::string path = kbkfuzz::WriteInput("keyed.kbk", data, size);
  int rc = ConvertKeyedBackup(path.c_str());
  std::string bytes = kbkfuzz::ReadBytes(path);
  std::string problem;
  if (rc == 1) {
    problem = kbkfuzz::CheckConvertedFile(bytes);
    if (problem.empty() && ProbeBackupFile(path.c_str()) != PROBE_CURRENT) problem = "output does not probe as current";
  } else if (bytes != std::string((const char *)data, size)) {
    problem = "not converted, but changed";
  }
  if (problem.empty() && kbkfuzz::ListFolder() != "keyed.kbk") problem = "files left: " + kbkfuzz::ListFolder();
  if (!problem.empty()) {
    fprintf(stderr, "fuzz_convert_keyed: result %d: %s\n", rc, problem.c_str());
    abort();
  }
  kbkfuzz::ClearFolder();
  return 0;
}
