// kbk convert: a legacy file in the current layout, into OUT or in place
// (the original kept as FILE.bak).
#include "cli/commands/commands.h"
#include "cli/model.h"

#include "engine/engine.h"

#include <string>

namespace {

// Copies a whole file to OUT for convert -o: printed when it is there.
int CopyOut(KbkIo *io, const std::string &from, const std::string &out) {
  bool replaces = OsFileExists(out.c_str()) != 0;
  int rc = OsCopyFileAtomic(from.c_str(), out.c_str());
  if (rc != OS_REPLACED && rc != OS_REPLACED_NOT_DURABLE) {
    Fail(io, NotWritten(out));
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, out + "\n", TEXT_NATIVE);
  return rc == OS_REPLACED_NOT_DURABLE ? NotDurable(io, out, "", replaces) : KBK_EXIT_OK;
}

}  // namespace

int CmdConvert(KbkIo *io, const KbkArgs &args) {
  const std::string &path = args.positional[0];
  auto outValue = args.values.find("output");
  bool hasOut = outValue != args.values.end();
  int code = KindExitCode(ClassifyBackupFile(path.c_str(), nullptr));
  if (code == KBK_EXIT_NO_FILE || code == KBK_EXIT_UNREADABLE || code == KBK_EXIT_NOT_BACKUP) {
    Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(code, path)));
    return code;
  }
  if (code == KBK_EXIT_OK || code == KBK_EXIT_TOO_NEW) {
    Note(io, Msg(KM_CONVERT_ALREADY, path));
    if (!hasOut) return KBK_EXIT_OK;
    return CopyOut(io, path, outValue->second);
  }
  // The converted file records the launcher's button data version.
  if (NeedLauncher(io, Msg(KM_CONVERT_NEEDS_LAUNCHER, path)) != KBK_EXIT_OK)
    return KBK_EXIT_NO_LAUNCHER;
  if (hasOut) {
    // Converted into a temporary file, which only needs to be there, not
    // to last a power cut: an outcome that leaves it in place counts as done.
    TempFile converted;
    if (!converted.ok()) {
      Fail(io, Msg(KM_IMPORT_NO_TEMP));
      return KBK_EXIT_NOT_WRITTEN;
    }
    int rc = ConvertToNewFile(path.c_str(), code == KBK_EXIT_LEGACY_BINARY ? BACKUP_FILE_LEGACY_BINARY : BACKUP_FILE_LEGACY_KEYED,
                              converted.path());
    if (rc == CONVERT_NOT_COPIED) {
      Fail(io, NotWritten(converted.path()) + Msg(KM_PATH_UNCHANGED, path));
      return KBK_EXIT_NOT_WRITTEN;
    }
    bool ok = rc == CONVERT_DONE;
    if (!ok || ProbeBackupFile(converted.path()) != PROBE_CURRENT) {
      Fail(io, Msg(KM_CONVERT_FAILED, path));
      return KBK_EXIT_CONVERT_FAILED;
    }
    return CopyOut(io, converted.path(), outValue->second);
  }
  // In place, as the dialog converts; the original is kept beside it
  // (FILE.bak, or the first free FILE.bak.N: never over another file)
  // before FILE is replaced, and its name told.
  std::string keep = path + ".bak";
  char kept[OS_MAX_PATH + 4];
  OsClearLastFailure();
  int rc = ConvertInPlace(path.c_str(), code == KBK_EXIT_LEGACY_BINARY ? BACKUP_FILE_LEGACY_BINARY : BACKUP_FILE_LEGACY_KEYED,
                          CONVERT_MUST_KEEP_ORIGINAL | CONVERT_LEAVE_READ_ONLY, kept, sizeof kept);
  int system = 0;
  OsFailure failure = OsLastFailure(&system);
  switch (rc) {
    case CONVERT_DONE:
    case CONVERT_NOT_DURABLE:
      break;
    case CONVERT_ORIGINAL_TAKEN:
      Fail(io, Msg(KM_CONVERT_KEEP_TAKEN, keep));
      return KBK_EXIT_NOT_WRITTEN;
    case CONVERT_ORIGINAL_NOT_KEPT:
      Fail(io, NotWritten(keep, failure, system) + Msg(KM_FILE_UNCHANGED));
      return KBK_EXIT_NOT_WRITTEN;
    case CONVERT_CHANGED:
      Fail(io, Msg(KM_CONVERT_RACED, path));
      return KBK_EXIT_NOT_WRITTEN;
    case CONVERT_NOT_REPLACED:
      Fail(io, NotWritten(path, failure, system) + Msg(KM_FILE_UNCHANGED));
      return KBK_EXIT_NOT_WRITTEN;
    case CONVERT_READ_ONLY:  // its owner protected it: it stays as it is
      Fail(io, NotWritten(path, OS_FAILURE_ACCESS, 0) + Msg(KM_FILE_UNCHANGED));
      return KBK_EXIT_NOT_WRITTEN;
    default:
      // A conversion that could not be written says why; one the file's
      // own data refused is no save that failed.
      if (rc == CONVERT_FAILED && failure != OS_FAILURE_NONE) {
        Fail(io, NotWritten(path, failure, system) + Msg(KM_FILE_UNCHANGED));
        return KBK_EXIT_NOT_WRITTEN;
      }
      Fail(io, Msg(KM_CONVERT_FAILED, path));
      return KBK_EXIT_CONVERT_FAILED;
  }
  int replaced = rc == CONVERT_NOT_DURABLE ? OS_REPLACED_NOT_DURABLE : OS_REPLACED;
  keep = kept;
  Out(io, path + "\n", TEXT_NATIVE);
  // The copy kept is the one the engine names.
  Note(io, Msg(KM_ORIGINAL_KEPT, kept));
  return replaced == OS_REPLACED_NOT_DURABLE ? NotDurable(io, path, Msg(KM_ORIGINAL_KEPT_PAREN, kept))
                                             : KBK_EXIT_OK;
}
