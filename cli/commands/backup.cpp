// kbk backup: the launcher's data into a file, or into a folder as a dated
// backup keeping the newest N there.
#include "cli/commands/commands.h"
#include "cli/terminal/progress.h"

#include "engine/dated.h"
#include "engine/engine.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

const char kBackupPrefix[] = "KBackup";

// Names the files that look like dated backups but are none, once each.
void NoteLookalike(const char *name, void *context) {
  auto *seen = (std::vector<std::string> *)context;
  seen->push_back(name);
}

}  // namespace

int CmdBackup(KbkIo *io, const KbkArgs &args) {
  const std::string &target = args.positional[0];
  if (target.empty()) {
    Fail(io, Msg(KM_BACKUP_TARGET_EMPTY));
    return KBK_EXIT_USAGE;
  }
  unsigned flags = (args.Has("buttons") ? (unsigned)BACKUP_BUTTONS : 0u) |
                   (args.Has("settings") ? (unsigned)BACKUP_SETTINGS : 0u);
  if (flags == 0) flags = BACKUP_BUTTONS | BACKUP_SETTINGS;
  bool folder = OsIsFolder(target.c_str()) != 0;
  int keep = 0;
  auto keepValue = args.values.find("keep");
  if (keepValue != args.values.end()) {
    if (!ParseKeep(keepValue->second, &keep)) {
      Fail(io, Msg(KM_BACKUP_KEEP_NUMBER));
      return KBK_EXIT_USAGE;
    }
    if (!folder) {
      Fail(io, Msg(KM_BACKUP_KEEP_FOLDER));
      return KBK_EXIT_USAGE;
    }
  }
  std::string title;
  auto titleValue = args.values.find("title");
  if (titleValue != args.values.end()) {
    if (!NativeToCp932(titleValue->second, &title)) {
      Fail(io, Msg(KM_BACKUP_TITLE_CHARS));
      return KBK_EXIT_USAGE;
    }
    if (title.size() > BACKUP_TITLE_MAX) {
      title = Cp932Prefix(title, BACKUP_TITLE_MAX);
      Note(io, Msg(KM_BACKUP_TITLE_CUT, std::to_string(BACKUP_TITLE_MAX)));
    }
  }
  char path[OS_MAX_PATH] = "";
  // The newest backup before this one: --keep removes only it and older
  // ones, never one that a run beside this one writes (and names) meanwhile.
  char before[OS_MAX_PATH] = "";
  if (folder && keep > 0) FindNewestDatedBackup(target.c_str(), kBackupPrefix, before, sizeof before);
  if (folder) {
    // Only a proposal: the name is taken when the backup is complete.
    if (MakeDatedBackupPath(target.c_str(), kBackupPrefix, path, sizeof path) != 0) {
      Fail(io, Msg(KM_BACKUP_NO_NAME, target));
      return KBK_EXIT_NOT_WRITTEN;
    }
  } else {
    if (target.size() >= sizeof path) {
      Fail(io, Msg(KM_NAME_TOO_LONG, target));
      return KBK_EXIT_NOT_WRITTEN;
    }
    strcpy(path, target.c_str());
  }
  // A dated name is always a new file; a file named may replace one.
  bool replaces = !folder && OsFileExists(path) != 0;
  int rc;
  OsClearLastFailure();  // a backup that fails for want of memory has no file reason
  {
    ProgressBar bar(io, BACKUP_PROGRESS_FIXED + CountButtonItems());
    char written[OS_MAX_PATH] = "";
    if (folder) {
      rc = CreateDatedBackupFile(target.c_str(), kBackupPrefix, flags, title.c_str(), bar.progress(), written,
                                 sizeof written);
      if (written[0] != '\0') strcpy(path, written);  // the name it took
    } else {
      rc = CreateBackupFile(path, flags, title.c_str(), bar.progress());
    }
  }
  if (rc == BACKUP_NO_BUTTON_SET) {  // nothing was written: the old file (if any) is as it was
    Fail(io, Msg(KM_BACKUP_NO_SET));
    return KBK_EXIT_NOT_WRITTEN;
  }
  if (rc != BACKUP_OK && rc != BACKUP_NOT_DURABLE) {
    Fail(io, NotWritten(path));
    return KBK_EXIT_NOT_WRITTEN;
  }
  Out(io, std::string(path) + "\n", TEXT_NATIVE);
  // A backup that may not last replaces nothing old: no older one goes.
  if (rc == BACKUP_NOT_DURABLE) return NotDurable(io, path, keep > 0 ? Msg(KM_BACKUP_NONE_REMOVED) : "", replaces);
  if (keep > 0) {
    std::vector<std::string> lookalikes;
    OsClearLastFailure();
    int removed = PruneDatedBackupFiles(target.c_str(), kBackupPrefix, keep, before, NoteLookalike, &lookalikes);
    int system = 0;
    OsFailure failure = OsLastFailure(&system);
    for (const std::string &name : lookalikes)
      Note(io, Msg(KM_BACKUP_LOOKALIKE, target, name));
    std::string why = FailureReason(failure, system);
    if (removed < 0)
      Note(io, why.empty() ? Msg(KM_BACKUP_NOT_PRUNED, target) : Msg(KM_BACKUP_NOT_PRUNED_WHY, target, why));
    else if (removed > 0)
      Note(io, Msg(removed == 1 ? KM_BACKUP_REMOVED_ONE : KM_BACKUP_REMOVED, std::to_string(removed)));
  }
  return KBK_EXIT_OK;
}
