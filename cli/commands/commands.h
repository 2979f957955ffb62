// Between the parts of kbk: parsed arguments, what the commands share, the commands.
#pragma once
#include "cli/kbk.h"
#include "cli/terminal/output.h"
#include "engine/engine.h"
#include "launcher/binding.h"
#include "os/os.h"

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

struct KbkArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values; // option name without dashes -> value (the last given)
  std::vector<std::pair<std::string, std::string>> every; // every option value, in order
  std::set<std::string> flags;               // option names without dashes
  bool Has(const char *flag) const { return flags.count(flag) != 0; }
  // Every value given for a repeatable option, in order.
  std::vector<std::string> All(const char *name) const {
    std::vector<std::string> out;
    for (const auto &v : every)
      if (v.first == name) out.push_back(v.second);
    return out;
  }
};

/* Whether `path` still holds exactly `bytes` (false when it cannot be read):
 * the last look before a file read earlier is replaced. */
bool FileStillHolds(const std::string &path, const std::string &bytes);
// Why the launcher's DLLs could not be bound (a LauncherBindResult that is
// no LAUNCHER_BOUND), the dialog's refusal in the user's language; native
// text.
std::string LauncherRefusal(const LauncherBindResult &result);

// The exit code for a file of a BACKUP_FILE_ kind (ClassifyBackupFile): OK,
// NO_FILE, UNREADABLE, NOT_BACKUP, LEGACY_BINARY, LEGACY_KEYED or TOO_NEW.
int KindExitCode(int kind);
// The message for a file that cannot be used; empty for the others. With
// its path, a file that cannot be opened is told apart from a folder and
// from a file that is not there.
std::string ClassMessage(int code, const std::string &path = std::string());

/* Readies the launcher for a command that is about to call it (io's
 * prepareLauncher): KBK_EXIT_OK, or KBK_EXIT_NO_LAUNCHER once the user has
 * been told why not, and then `why` (what it was needed for) when given.
 * No launcher operation may be called unless this gave KBK_EXIT_OK. */
int NeedLauncher(KbkIo *io, const std::string &why = "");
/* The same for a command that does without the launcher when it cannot be
 * readied: nothing is told (the command says what it left undone). */
int TryLauncher(KbkIo *io);
/* N of --keep (backup, schedule): a whole number of at least 1, at most six
 * digits. */
bool ParseKeep(const std::string &text, int *keep);

// The engine's plan of a restore of this view (PlanRestoreParts): which
// parts it holds and which the launcher's levels load.
struct BackupView;
RestoreParts PlanParts(const BackupView &view);

int CmdShow(KbkIo *io, const KbkArgs &args);
int CmdDiff(KbkIo *io, const KbkArgs &args);
int CmdCheck(KbkIo *io, const KbkArgs &args);
int CmdConvert(KbkIo *io, const KbkArgs &args);
int CmdBackup(KbkIo *io, const KbkArgs &args);
int CmdRestore(KbkIo *io, const KbkArgs &args);
int CmdUndo(KbkIo *io, const KbkArgs &args);
int CmdRelocate(KbkIo *io, const KbkArgs &args);
int CmdImport(KbkIo *io, const KbkArgs &args);
int CmdSchedule(KbkIo *io, const KbkArgs &args);
int CmdInfo(KbkIo *io, const KbkArgs &args);
