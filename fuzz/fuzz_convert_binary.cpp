// ConvertBinaryBackup on arbitrary legacy binary files (damaged counts,
// texts that fill their fields, any bytes in texts). A converted file holds
// only the sections and keys of the current layout; a refused one leaves no
// output.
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
  std::string in = kbkfuzz::WriteInput("legacy.bin", data, size);
  std::string out = kbkfuzz::PathOf("out.kbk");
  int rc = ConvertBinaryBackup(in.c_str(), out.c_str());
  std::string problem;
  if (kbkfuzz::ReadBytes(in) != std::string((const char *)data, size)) problem = "the legacy file changed";
  if (rc == 0) {
    std::string bytes = kbkfuzz::ReadBytes(out);
    if (problem.empty()) problem = kbkfuzz::CheckConvertedFile(bytes);
    if (problem.empty() && ProbeBackupFile(out.c_str()) != PROBE_CURRENT) problem = "output does not probe as current";
    if (problem.empty() && kbkfuzz::ListFolder() != "legacy.bin out.kbk" && kbkfuzz::ListFolder() != "out.kbk legacy.bin")
      problem = "files left: " + kbkfuzz::ListFolder();
  } else if (problem.empty() && kbkfuzz::ListFolder() != "legacy.bin") {
    problem = "refused, files: " + kbkfuzz::ListFolder();
  }
  if (!problem.empty()) {
    fprintf(stderr, "fuzz_convert_binary: result %d: %s\n", rc, problem.c_str());
    abort();
  }
  kbkfuzz::ClearFolder();
  return 0;
}
