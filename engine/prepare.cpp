// The preparation of a restore: the checks the job would make, made while
// the launcher still runs, and the conversion of a legacy file in place.
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "regfile/regfile.h"

#include <string.h>

namespace {

struct Buffer {
  unsigned char *data = nullptr;
  size_t size = 0;
  ~Buffer() { OsFree(data); }
};

int RefusalOfKind(int kind) {
  switch (kind) {
    case BACKUP_FILE_NO_OPEN: return PREPARE_NO_FILE;
    case BACKUP_FILE_UNKNOWN: return PREPARE_NOT_BACKUP;
    case BACKUP_FILE_TOO_NEW: return PREPARE_TOO_NEW;
    case BACKUP_FILE_LEGACY_BINARY:
    case BACKUP_FILE_LEGACY_KEYED: return PREPARE_NEEDS_CONVERSION;
    default: return PREPARE_UNREADABLE;  // no memory, not read whole
  }
}

// The request's checks on the bytes of a loadable file: the levels, the
// rewrite, the groups, in the order the job makes them.
int CheckLoadable(const RestoreRequest &request, const char *path, const unsigned char *data, size_t size,
                  RestorePlan *plan) {
  PlanRestoreParts(&plan->info, &plan->parts);
  const RestoreParts &parts = plan->parts;
  bool partial = request.groupCount > 0;
  if (!partial && !parts.loadsButtons && !parts.loadsSettings) return PREPARE_NOTHING_LOADABLE;
  Buffer rewritten;
  if (request.rewrite != nullptr) {
    char *out = nullptr;
    size_t outSize = 0;
    if (request.rewrite(request.rewriteContext, (const char *)data, size, &out, &outSize) != 0)
      return PREPARE_REWRITE_REFUSED;
    rewritten.data = (unsigned char *)out;
    rewritten.size = outSize;
    data = rewritten.data;
    size = rewritten.size;
  }
  if (!partial) return PREPARE_READY;
  plan->buttonsRefused = !parts.loadsButtons;
  plan->settingsRefused = request.settings && !parts.loadsSettings;
  RegFile buttons = {};
  RegFileGuard close(&buttons);  // only read: the close writes nothing
  if (RegFileOpenBytes(&buttons, path, kLayoutButtonSection, data, size) != 0) return PREPARE_UNREADABLE;
  MissingGroups(&buttons, request.groups, request.groupCount, &plan->missingGroups);
  return plan->buttonsRefused || plan->settingsRefused || !plan->missingGroups.empty() ? PREPARE_NOT_IN_FILE
                                                                                         : PREPARE_READY;
}

// The file at path read once, classified and checked; *plan's info, parts
// and refusals are reset first.
int PrepareFile(const RestoreRequest &request, const char *path, RestorePlan *plan) {
  plan->info = BackupFileInfo{};
  plan->parts = RestoreParts{};
  plan->buttonsRefused = plan->settingsRefused = 0;
  plan->missingGroups.clear();
  Buffer file;
  int read = ReadBackupBytes(path, &file.data, &file.size);
  if (read != PROBE_CURRENT) {
    plan->info.kind = read;
    return RefusalOfKind(read);
  }
  int kind = ClassifyBackupBytes(path, file.data, file.size, &plan->info);
  // Cut off, what was after the cut would be gone from the launcher (a
  // keyed file's conversion would not bring it back): the user decides.
  if ((kind == BACKUP_FILE_LOADABLE || kind == BACKUP_FILE_LEGACY_KEYED) && plan->info.cutOff != 0 &&
      !request.acceptCutOff)
    return PREPARE_CUT_OFF;
  if (kind != BACKUP_FILE_LOADABLE) return RefusalOfKind(kind);
  return CheckLoadable(request, path, file.data, file.size, plan);
}

// What the groups and the rewrite make of a legacy file, seen through its
// conversion into a scratch file: the refusals the job would give once the
// file is converted, before the user is asked.
int Preview(const RestoreRequest &request, RestorePlan *plan) {
  TempFile converted;
  if (!converted.ok() || ConvertToNewFile(request.path, plan->legacy, converted.path()) != CONVERT_DONE)
    return PREPARE_PREVIEW_FAILED;
  BackupFileInfo legacy = plan->info;
  int rc = PrepareFile(request, converted.path(), plan);
  // Its other refusals belong to the file converted in place.
  if (rc != PREPARE_NOT_IN_FILE && rc != PREPARE_REWRITE_REFUSED) rc = PREPARE_NEEDS_CONVERSION;
  plan->info = legacy;
  return rc;
}

}  // namespace

int PrepareRestore(const RestoreRequest *request, RestorePlan *plan) {
  plan->legacy = 0;
  plan->convert = CONVERT_NOT_LEGACY;
  plan->convertFailure = OS_FAILURE_NONE;
  plan->convertSystemCode = 0;
  plan->keptPath[0] = '\0';
  if (request == nullptr || request->path == nullptr || request->path[0] == '\0') {
    plan->info = BackupFileInfo{BACKUP_FILE_NO_OPEN, 0, 0, 0, 0, 0};
    plan->parts = RestoreParts{};
    return PREPARE_NO_FILE;
  }
  int rc = PrepareFile(*request, request->path, plan);
  if (rc != PREPARE_NEEDS_CONVERSION) return rc;
  plan->legacy = plan->info.kind;
  if (request->groupCount > 0 || request->rewrite != nullptr) return Preview(*request, plan);
  return rc;
}

int ConvertForRestore(const RestoreRequest *request, unsigned flags, RestorePlan *plan) {
  plan->keptPath[0] = '\0';
  plan->convertFailure = OS_FAILURE_NONE;
  plan->convertSystemCode = 0;
  OsClearLastFailure();  // a conversion that fails for want of memory has no file reason
  plan->convert = ConvertInPlace(request->path, plan->legacy, flags, plan->keptPath, sizeof plan->keptPath);
  // Read at once: a conversion that did its work may still have left one.
  if (plan->convert != CONVERT_DONE && plan->convert != CONVERT_NOT_DURABLE && plan->convert != CONVERT_NOT_LEGACY)
    plan->convertFailure = OsLastFailure(&plan->convertSystemCode);
  if (plan->convert == CONVERT_CHANGED) return PREPARE_CONVERT_RACED;
  // In place but its folder not pushed to disk: it can be loaded all the
  // same; one that another program converted meanwhile is looked at as it is.
  if (plan->convert != CONVERT_DONE && plan->convert != CONVERT_NOT_DURABLE && plan->convert != CONVERT_NOT_LEGACY)
    return PREPARE_NOT_CONVERTED;
  int rc = PrepareFile(*request, request->path, plan);
  if (rc == PREPARE_TOO_NEW) return PREPARE_CONVERTED_TOO_NEW;
  // Still legacy: the conversion did not take.
  if (rc == PREPARE_NEEDS_CONVERSION) return PREPARE_NOT_CONVERTED;
  return rc;
}
