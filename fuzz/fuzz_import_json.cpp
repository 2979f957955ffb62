// kbk import on arbitrary JSON: never a crash, a leak or a temporary file
// left; a refusal always says why; and a backup file it makes comes back
// byte for byte through show --json and import again.
#include "cli/kbk.h"
#include "cli/json/json.h"
#include "cli/model.h"
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string json((const char *)data, size), file, error;
  std::vector<std::string> notes;
  int rc = ImportBackupJson(json, &file, &error, &notes);
  if (rc != KBK_EXIT_OK && error.empty()) {
    fprintf(stderr, "fuzz_import_json: refused (%d) without a reason\n", rc);
    abort();
  }
  if (kbkfuzz::ListFolder() != "") {
    fprintf(stderr, "fuzz_import_json: left behind: %s\n", kbkfuzz::ListFolder().c_str());
    abort();
  }
  if (rc == KBK_EXIT_OK) {
    std::string path = kbkfuzz::WriteInput("imported.kbk", (const uint8_t *)file.data(), file.size());
    BackupView view;
    std::string bytes;
    if (ReadBackupView(path.c_str(), &view, &bytes) == BACKUP_VIEW_READ && view.format == VIEW_CURRENT) {
      std::string again;
      int rc2 = ImportBackupJson(BackupJson(path, view, bytes), &again, &error, &notes);
      if (rc2 != KBK_EXIT_OK || again != file) {
        fprintf(stderr, "fuzz_import_json: the round trip of an imported file gave %d, %s\n", rc2,
                rc2 == KBK_EXIT_OK ? "other bytes" : error.c_str());
        abort();
      }
    }
  }
  kbkfuzz::ClearFolder();
  return 0;
}
