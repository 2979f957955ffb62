// kbk relocate: the buttons' paths moved from one folder to another, every
// other byte of the file kept.
#include "cli/commands/commands.h"
#include "cli/edit/lines.h"
#include "cli/edit/relocate.h"

#include "engine/engine.h"
#include "os/os.h"

#include <string>
#include <vector>

// Checks run in order from the cheapest: the options, the rule, the kind of file, the matches,
// then the length of each new path. Every refusal up to there returns before OsWriteFileAtomic, so
// the target has not been touched.
int CmdRelocate(KbkIo *io, const KbkArgs &args) {
  const std::string &path = args.positional[0];
  auto from = args.values.find("from"), to = args.values.find("to");
  if (from == args.values.end() || to == args.values.end()) {
    Fail(io, Msg(KM_RELOCATE_NEEDS_BOTH));
    return KBK_EXIT_USAGE;
  }
  RelocateRule rule;
  std::string error;
  if (!MakeRelocateRule(from->second, to->second, &rule, &error)) {
    Fail(io, Msg(KM_RELOCATE_BAD, error));
    return KBK_EXIT_USAGE;
  }
  int code = KindExitCode(ClassifyBackupFile(path.c_str(), nullptr));
  // Stricter than convert: a file that is too new is refused here as well. Only the two legacy
  // kinds get the hint to convert first.
  if (code != KBK_EXIT_OK) {
    bool legacy = code == KBK_EXIT_LEGACY_BINARY || code == KBK_EXIT_LEGACY_KEYED;
    Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(code, path) + (legacy ? Msg(KM_CONVERT_HINT) : "")));
    return code;
  }
  char *data = nullptr;
  size_t size = 0;
  if (OsReadWholeFile(path.c_str(), &data, &size) != OS_READ_WHOLE) {
    Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(KBK_EXIT_UNREADABLE, path)));
    return KBK_EXIT_UNREADABLE;
  }
  // Kept unmodified until the write, because FileStillHolds compares the file with these bytes.
  const std::string original(data, size);
  OsFree(data);
  std::vector<FileLine> lines = SplitLines(original);
  std::vector<LineInfo> info = DescribeLines(lines);
  size_t matched = 0;
  // `matched` is counted apart from the changes: paths can match while `changes` is empty, which
  // is handled further down as a success with nothing to do.
  std::vector<RelocateChange> changes = FindRelocations(info, {rule}, &matched);
  // A mistyped folder matches nothing: told as such, never as a success.
  if (matched == 0) {
    Fail(io, Msg(KM_RELOCATE_NO_MATCH, path, from->second));
    return KBK_EXIT_NO_MATCH;
  }

  // Every path is checked before anything is written.
  bool tooLong = false;
  // The loop does not stop at the first path that is too long, so the user sees all of them in one
  // run. The limit is in bytes, and a path of exactly RELOCATE_PATH_MAX passes.
  for (const RelocateChange &change : changes)
    if (change.after.size() > RELOCATE_PATH_MAX) {
      Fail(io,
           MsgData(KM_RELOCATE_TOO_LONG, change.label, ShownFieldName(change.field), std::to_string(change.after.size()),
                   std::to_string(RELOCATE_PATH_MAX), change.after),
           TEXT_DATA);
      tooLong = true;
    }
  if (tooLong) {
    Fail(io, Msg(KM_NOTHING_WRITTEN, path));
    return KBK_EXIT_TOO_LONG;
  }
  std::string text;
  for (const RelocateChange &change : changes) text += RelocateLine(change) + "\n";
  bool dryRun = args.Has("dry-run");
  size_t n = changes.size();
  std::string count = std::to_string(n);
  // Placed after the checks above, so a dry run fails with the same codes for no match or a path
  // too long.
  if (dryRun) {
    Out(io, text);
    Out(io, Msg(n == 1 ? KM_RELOCATE_DRY_ONE : KM_RELOCATE_DRY, count), TEXT_NATIVE);
    return KBK_EXIT_OK;
  }
  auto output = args.values.find("output");
  bool toOther = output != args.values.end();
  const std::string &target = toOther ? output->second : path;
  // Must be asked before the write, since afterwards the target exists either way; NotDurable
  // needs the earlier answer.
  bool replaces = !toOther || OsFileExists(target.c_str());
  // With an output file the code goes on even for zero changes, so that the file asked for is
  // still written.
  if (n == 0 && !toOther) {
    Out(io, Msg(n == 1 ? KM_RELOCATE_CHANGED_ONE : KM_RELOCATE_CHANGED, count), TEXT_NATIVE);
    return KBK_EXIT_OK;  // the file stays as it is
  }
  std::string bytes = ApplyRelocations(lines, info, changes);
  // Another program's save since the file was read would be lost under ours.
  if (!toOther && !FileStillHolds(path, original)) {
    Fail(io, Msg(KM_RELOCATE_RACED, path));
    return KBK_EXIT_NOT_WRITTEN;
  }
  int rc = OsWriteFileAtomic(target.c_str(), bytes.data(), bytes.size());
  // A write that is in place but not durable still counts as made: the changes are listed, and
  // NotDurable supplies the exit code at the end.
  if (rc != OS_REPLACED && rc != OS_REPLACED_NOT_DURABLE) {
    Fail(io, NotWritten(target) + (toOther ? "" : Msg(KM_FILE_UNCHANGED)));
    return KBK_EXIT_NOT_WRITTEN;
  }
  // The changes are listed only once they are made.
  Out(io, text);
  Out(io, Msg(n == 1 ? KM_RELOCATE_CHANGED_ONE : KM_RELOCATE_CHANGED, count), TEXT_NATIVE);
  if (toOther) Note(io, Msg(KM_WRITTEN_TO, target));
  return rc == OS_REPLACED_NOT_DURABLE ? NotDurable(io, target, "", replaces) : KBK_EXIT_OK;
}
