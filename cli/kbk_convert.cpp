// kbk convert: a legacy file in the current layout, into OUT or in place
// (the original kept as FILE.bak).
#include "cli/kbk_internal.h"
#include "cli/kbk_model.h"

#include "engine/engine.h"
#include "legacy/legacy.h"

#include <string>

namespace {

// Copies a whole file to OUT for convert -o: printed when it is there.
int CopyOut(KbkIo *io, const std::string &from, const std::string &out) {
  int rc = OsCopyFileAtomic(from.c_str(), out.c_str());
  if (rc != OS_REPLACED && rc != OS_REPLACED_NOT_DURABLE) {
    Fail(io, NotWritten(out));
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, out + "\n", TEXT_NATIVE);
  return rc == OS_REPLACED_NOT_DURABLE ? NotDurable(io, out) : KBK_EXIT_OK;
}

}  // namespace

int CmdConvert(KbkIo *io, const KbkArgs &args) {
  const std::string &path = args.positional[0];
  auto outValue = args.values.find("output");
  bool hasOut = outValue != args.values.end();
  int code = KindExitCode(ClassifyBackupFile(path.c_str(), nullptr));
  if (code == KBK_EXIT_NO_FILE || code == KBK_EXIT_UNREADABLE || code == KBK_EXIT_NOT_BACKUP) {
    Fail(io, path + ": " + ClassMessage(code));
    return code;
  }
  if (code == KBK_EXIT_OK || code == KBK_EXIT_TOO_NEW) {
    Note(io, path + ": already in the current layout; nothing to convert");
    if (!hasOut) return KBK_EXIT_OK;
    return CopyOut(io, path, outValue->second);
  }
  // The converted file records the launcher's button data version.
  if (NeedLauncher(io, path + ": a legacy backup file's conversion takes the launcher's button data version; the "
                              "file is unchanged") != KBK_EXIT_OK)
    return KBK_EXIT_NO_LAUNCHER;
  // The bytes converted, to tell at the end that no other program saved
  // the file meanwhile (its save would be lost under ours).
  std::string original;
  if (!hasOut) {
    char *data = nullptr;
    size_t size = 0;
    if (OsReadWholeFile(path.c_str(), &data, &size) != 0) {
      Fail(io, path + ": " + ClassMessage(KBK_EXIT_UNREADABLE));
      return KBK_EXIT_UNREADABLE;
    }
    original.assign(data, size);
    OsFree(data);
  }
  // Converted into a temporary file first: the user's file changes only
  // when the whole result is there.
  TempFile converted;
  if (!converted.ok()) {
    Fail(io, "no temporary file could be made");
    return KBK_EXIT_NOT_WRITTEN;
  }
  // The temporary file only needs to be there, not to last a power cut: an
  // outcome that leaves it in place counts as done.
  bool ok;
  if (code == KBK_EXIT_LEGACY_BINARY) {
    ok = ConvertBinaryBackup(path.c_str(), converted.path()) != BINARY_NOT_CONVERTED;
  } else {
    if (OsCopyFileAtomic(path.c_str(), converted.path()) < 0) {
      Fail(io, NotWritten(converted.path()) + "; " + path + " is unchanged");
      return KBK_EXIT_NOT_WRITTEN;
    }
    ok = ConvertKeyedBackup(converted.path()) >= 0;
  }
  if (!ok || ProbeBackupFile(converted.path()) != PROBE_CURRENT) {
    Fail(io, path + ": the file could not be converted; it is unchanged");
    return KBK_EXIT_CONVERT_FAILED;
  }
  if (hasOut) return CopyOut(io, converted.path(), outValue->second);
  // The original is kept as FILE.bak, made new (never over another file)
  // and on disk before FILE is replaced.
  std::string keep = path + ".bak";
  int kept = OsFileExists(keep.c_str()) ? OS_TARGET_EXISTS : OsCopyFileAtomicNew(path.c_str(), keep.c_str());
  if (kept == OS_TARGET_EXISTS) {
    Fail(io, keep + " exists already; move it away or convert with -o OUT");
    return KBK_EXIT_NOT_WRITTEN;
  }
  if (kept != OS_REPLACED) {
    // A copy whose folder could not be pushed to disk might not outlast a
    // power cut: FILE is not replaced over it.
    int code = 0;
    OsFailure failure = OsLastFailure(&code);
    if (kept == OS_REPLACED_NOT_DURABLE) OsDeleteFile(keep.c_str());
    Fail(io, NotWritten(keep, failure, code) + "; the file is unchanged");
    return KBK_EXIT_NOT_WRITTEN;
  }
  if (!FileStillHolds(path, original) || !FileStillHolds(keep, original)) {
    OsDeleteFile(keep.c_str());
    Fail(io, path + ": changed by another program while it was converted; it is left as it now is");
    return KBK_EXIT_NOT_WRITTEN;
  }
  int replaced = OsCopyFileAtomic(converted.path(), path.c_str());
  if (replaced == OS_NOT_REPLACED) {
    int code = 0;
    OsFailure failure = OsLastFailure(&code);
    OsDeleteFile(keep.c_str());  // a copy of the file, which is as it was
    Fail(io, NotWritten(path, failure, code) + "; the file is unchanged");
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, path + "\n", TEXT_NATIVE);
  Note(io, "the original is kept as " + keep);
  return replaced == OS_REPLACED_NOT_DURABLE ? NotDurable(io, path, " (the original is kept as " + keep + ")")
                                             : KBK_EXIT_OK;
}
