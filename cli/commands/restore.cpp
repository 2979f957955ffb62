// kbk restore and undo: the restore as the dialog runs it (the load check,
// the launcher asked to exit, the engine's restore job), whole or of some
// groups, the buttons' paths relocated on the way in when asked.
#include "cli/commands/commands.h"
#include "cli/model.h"
#include "cli/terminal/progress.h"
#include "cli/edit/relocate.h"

#include "engine/engine.h"
#include "engine/undo.h"
#include "launcher/KavelDlg.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <set>
#include <string>
#include <vector>

namespace {

int AskLauncherToExit(KbkIo *io) {
  if (io->exitLauncher != nullptr) return io->exitLauncher(nullptr);
#ifdef _WIN32
  return ExitLauncher(nullptr);
#else
  return 0;  // no launcher runs beside a native build
#endif
}

struct RestoreOptions {
  bool yes = false;
  bool force = false;                 // loads a file that seems cut off
  bool undo = false;                  // loads an undo backup exactly
  const UndoStep *undoStep = nullptr; // the undo's step, recorded in its own undo backup
  std::vector<int> groups;            // only these groups; empty: all of the file
  bool settings = false;              // with groups: the settings as well
  std::vector<RelocateRule> relocate; // applied on the way in
};

std::string GroupNumber(int group) {
  char text[16];
  snprintf(text, sizeof text, "%02d", group);
  return text;
}

// The file's bytes with the paths relocated; false when one grows too long
// (each is named) or the file cannot be read. *count: the paths changed
// where they are loaded (only the listed groups', when there are some).
bool RelocatedBytes(KbkIo *io, const std::string &bytes, const std::vector<RelocateRule> &rules, std::string *out,
                    size_t *count, const std::vector<int> *groups = nullptr) {
  std::vector<FileLine> lines = SplitLines(bytes);
  std::vector<LineInfo> info = DescribeLines(lines);
  std::vector<RelocateChange> changes = FindRelocations(info, rules);
  bool ok = true;
  for (const RelocateChange &change : changes)
    if (change.after.size() > RELOCATE_PATH_MAX) {
      Fail(io,
           MsgData(KM_RESTORE_TOO_LONG, change.label, ShownFieldName(change.field), std::to_string(change.after.size()),
                   std::to_string(RELOCATE_PATH_MAX)),
           TEXT_DATA);
      ok = false;
    }
  *out = ApplyRelocations(lines, info, changes);
  *count = 0;
  for (const RelocateChange &change : changes)
    if (groups == nullptr || groups->empty() ||
        std::find(groups->begin(), groups->end(), change.entry.group) != groups->end())
      ++*count;
  return ok;
}

// The parts of the file that the launcher's levels skip, one message each.
void TellSkipped(KbkIo *io, const std::string &path, const RestoreParts &parts) {
  auto level = [](uint32_t version) { return std::to_string(DataLevel(version)); };
  if (parts.holdsButtons && !parts.loadsButtons)
    Note(io, Msg(KM_RESTORE_BUTTONS_SKIPPED, path, std::to_string(parts.fileButtonVersion), level(parts.fileButtonVersion),
                 std::to_string(parts.launcherButtonVersion), level(parts.launcherButtonVersion)));
  if (parts.holdsSettings && !parts.loadsSettings)
    Note(io, Msg(KM_RESTORE_SETTINGS_SKIPPED, path, std::to_string(parts.fileOptionVersion), level(parts.fileOptionVersion),
                 std::to_string(parts.launcherOptionVersion), level(parts.launcherOptionVersion)));
}

int NothingLoadable(KbkIo *io, const std::string &path, const RestoreParts &parts) {
  TellSkipped(io, path, parts);
  if (!(parts.holdsButtons && !parts.loadsButtons) && !(parts.holdsSettings && !parts.loadsSettings))
    Note(io, Msg(KM_RESTORE_NOTHING_LOADABLE, path));
  Fail(io, Msg(KM_NOTHING_RESTORED));
  return KBK_EXIT_NOTHING_LOADABLE;
}

// Whether the terminal's answer is yes: it begins with one of the table's
// words for it (y or Y, and in Japanese a full-width y or はい too).
bool IsYes(const std::string &answer) {
  std::string words = Msg(KM_CONVERT_YES) + " ";
  for (size_t at = 0, space; (space = words.find(' ', at)) != std::string::npos; at = space + 1) {
    std::string word = words.substr(at, space - at);
    if (!word.empty() && answer.compare(0, word.size(), word) == 0) return true;
  }
  return false;
}

// The question before a legacy file is converted in place: --yes, the
// terminal's answer, else no.
bool AnswerConvert(KbkIo *io, bool yes) {
  std::string lines = "kbk: ";
  for (char c : Msg(KM_DLG_CONVERT)) lines += c == '\n' ? std::string("\n     ") : std::string(1, c);
  KbkWrite(io, KBK_ERR, lines + "\n", TEXT_NATIVE);
  if (yes) {
    Note(io, Msg(KM_ANSWERED_YES));
    return true;
  }
  if (io->interactive) {
    KbkWrite(io, KBK_ERR, Msg(KM_CONVERT_PROMPT), TEXT_NATIVE);
    char answer[16] = "";
    return fgets(answer, sizeof answer, stdin) != nullptr && IsYes(answer);
  }
  Note(io, Msg(KM_ANSWERED_NO));
  return false;
}

// What the conversion in place did, once the file it made is looked at.
void TellConverted(KbkIo *io, const std::string &path, const RestorePlan &plan) {
  // A Windows replace writes through; on POSIX the folder may not have been
  // pushed to disk, which the user must not take for done.
  Note(io, Msg(plan.convert == CONVERT_NOT_DURABLE ? KM_RESTORE_CONVERTED_NOT_DURABLE : KM_RESTORE_CONVERTED, path));
  if (plan.keptPath[0] != '\0') Note(io, Msg(KM_ORIGINAL_KEPT, plan.keptPath));
}

// The file's class as an exit code, for the refusals that name it.
int RefusalCode(int outcome) {
  switch (outcome) {
    case PREPARE_NO_FILE: return KBK_EXIT_NO_FILE;
    case PREPARE_NOT_BACKUP: return KBK_EXIT_NOT_BACKUP;
    case PREPARE_TOO_NEW:
    case PREPARE_CONVERTED_TOO_NEW: return KBK_EXIT_TOO_NEW;
    default: return KBK_EXIT_UNREADABLE;
  }
}

// kbk's one table of the preparation's refusals: the messages, and the
// exit code.
int TellRefusal(KbkIo *io, const std::string &path, int outcome, const RestorePlan &plan) {
  auto level = [](uint32_t version) { return std::to_string(DataLevel(version)); };
  switch (outcome) {
    case PREPARE_NOTHING_LOADABLE:
      return NothingLoadable(io, path, plan.parts);
    case PREPARE_NOT_IN_FILE: {
      const RestoreParts &parts = plan.parts;
      if (plan.buttonsRefused)
        Fail(io, Msg(KM_RESTORE_BUTTONS_LEVEL, path, level(parts.fileButtonVersion), level(parts.launcherButtonVersion)));
      if (plan.settingsRefused)
        Fail(io, Msg(KM_RESTORE_SETTINGS_LEVEL, path, level(parts.fileOptionVersion), level(parts.launcherOptionVersion)));
      for (int group : plan.missingGroups) Fail(io, Msg(KM_RESTORE_NO_GROUP, path, GroupNumber(group)));
      Fail(io, Msg(KM_NOTHING_RESTORED));
      return KBK_EXIT_NOT_IN_FILE;
    }
    case PREPARE_REWRITE_REFUSED:  // each path too long has been named
      Fail(io, Msg(KM_PATH_NOTHING_RESTORED, path));
      return KBK_EXIT_TOO_LONG;
    case PREPARE_PREVIEW_FAILED:
      Fail(io, Msg(KM_PATH_MESSAGE, path, Msg(KM_RESTORE_NOT_CONVERTED) + Msg(KM_NOTHING_RESTORED_AFTER)));
      return KBK_EXIT_CONVERT_FAILED;
    case PREPARE_DECLINED:
      Fail(io, Msg(KM_RESTORE_DECLINED));
      return KBK_EXIT_DECLINED;
    case PREPARE_NOT_CONVERTED:
    case PREPARE_CONVERT_RACED:
      Fail(io, Msg(outcome == PREPARE_CONVERT_RACED ? KM_RESTORE_CONVERT_RACED : KM_RESTORE_CONVERT_FAILED, path));
      return KBK_EXIT_CONVERT_FAILED;
    default: {  // no file, unreadable, no backup file, too new
      int code = RefusalCode(outcome);
      Note(io, Msg(code == KBK_EXIT_TOO_NEW ? KM_DLG_TOO_NEW : KM_DLG_NOT_READ));
      Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(code, path) + Msg(KM_NOTHING_RESTORED_AFTER)));
      return code;
    }
  }
}

// The paths relocated on the way in, counted where they are loaded; told
// only once the restore has loaded them.
struct Relocation {
  KbkIo *io;
  const std::string *path;
  const RestoreOptions *options;
  bool done = false;
  size_t count = 0;
};

int RelocateOnTheWayIn(void *context, const char *data, size_t size, char **out, size_t *outSize) {
  Relocation &r = *(Relocation *)context;
  std::string moved;
  size_t count = 0;
  if (!RelocatedBytes(r.io, std::string(data, size), r.options->relocate, &moved, &count, &r.options->groups))
    return 1;
  *out = (char *)OsAlloc(moved.size() + 1);
  if (*out == nullptr) return 1;
  memcpy(*out, moved.data(), moved.size());
  *outSize = moved.size();
  r.done = true;
  r.count = count;
  return 0;
}

// The restore as the dialog runs it: the file prepared (a legacy one
// converted in place on the user's yes) while the launcher still runs, the
// launcher asked to exit only then, and the engine's restore job (an undo
// backup before anything changes).
int RunRestore(KbkIo *io, const std::string &path, const RestoreOptions &o) {
  Relocation relocation{io, &path, &o};
  RestoreRequest request = {};
  request.path = path.c_str();
  request.groups = o.groups.data();
  request.groupCount = (int)o.groups.size();
  request.settings = o.settings ? 1 : 0;
  request.exact = o.undo ? 1 : 0;
  request.undoStep = o.undoStep;
  if (!o.relocate.empty()) {
    request.rewrite = RelocateOnTheWayIn;
    request.rewriteContext = &relocation;
  }
  RestorePlan plan;
  int prepared = PrepareRestore(&request, &plan);
  // Cut off, the groups after the cut would be gone from the launcher: only
  // the user's own --force goes ahead (--yes answers other questions).
  if (prepared == PREPARE_CUT_OFF) {
    int text = plan.info.cutOff == BACKUP_CUT_CHARACTER ? KM_CUT_OFF_CHARACTER : KM_CUT_OFF_LINE;
    if (!o.force) {
      Fail(io, Msg(text, path));
      Fail(io, Msg(KM_RESTORE_CUT_OFF));
      return KBK_EXIT_CUT_OFF;
    }
    Note(io, Msg(text, path) + " " + Msg(KM_RESTORE_CUT_OFF_FORCED));
    request.acceptCutOff = 1;
    prepared = PrepareRestore(&request, &plan);
  }
  if (prepared == PREPARE_NEEDS_CONVERSION) {
    if (!AnswerConvert(io, o.yes)) {
      prepared = PREPARE_DECLINED;
    } else {
      if (plan.legacy == BACKUP_FILE_LEGACY_BINARY) Note(io, Msg(KM_DLG_CONVERTING));
      prepared = ConvertForRestore(&request, CONVERT_KEEP_ORIGINAL, &plan);
      // A file converted is told so before what its preparation found.
      if (prepared == PREPARE_READY || prepared == PREPARE_NOTHING_LOADABLE || prepared == PREPARE_NOT_IN_FILE ||
          prepared == PREPARE_REWRITE_REFUSED)
        TellConverted(io, path, plan);
    }
  }
  if (prepared != PREPARE_READY) return TellRefusal(io, path, prepared, plan);
  if (AskLauncherToExit(io) != 0) {
    Fail(io, Msg(KM_LAUNCHER_RUNNING));
    return KBK_EXIT_LAUNCHER_RUNNING;
  }
  relocation = Relocation{io, &path, &o};
  request.classified = &plan.info;
  RestoreReport report;
  int rc;
  {
    ProgressBar bar(io, RESTORE_PROGRESS_TOTAL);
    request.progress = bar.progress();
    rc = RunRestoreJob(&request, &report);
  }
  std::string undoPath = report.undoPath;
  switch (rc) {
    case RESTORE_DONE:
      if (relocation.done)
        Note(io, Msg(relocation.count == 1 ? KM_RESTORE_RELOCATED_ONE : KM_RESTORE_RELOCATED,
                     std::to_string(relocation.count), path));
      TellSkipped(io, path, report.parts);
      Note(io, Msg(KM_DLG_RESTORE_DONE));
      Note(io, Msg(KM_UNDO_BACKUP, undoPath));
      return KBK_EXIT_OK;
    case RESTORE_NOTHING_LOADABLE:
      return NothingLoadable(io, path, report.parts);
    case RESTORE_REWRITE_REFUSED:
      Fail(io, Msg(KM_PATH_NOTHING_RESTORED, path));
      return KBK_EXIT_TOO_LONG;
    case RESTORE_UNDO_NOT_DURABLE:
      Note(io, Msg(KM_DLG_UNDO_FAILED));
      Fail(io, Msg(KM_UNDO_NOT_DURABLE, undoPath));
      return KBK_EXIT_UNDO_FAILED;
    case RESTORE_NO_UNDO: {
      Note(io, Msg(KM_DLG_UNDO_FAILED));
      char folder[OS_MAX_PATH] = "";
      UndoFolderPath(folder, sizeof folder);
      std::string reason = FailureReason(report.undoFailure, report.undoSystemCode);
      Fail(io, Msg(KM_NO_UNDO_WRITTEN, folder[0] ? Msg(KM_IN_FOLDER, folder) : "",
                   reason.empty() ? "" : Msg(KM_REASON_AFTER, reason)));
      return KBK_EXIT_UNDO_FAILED;
    }
    case RESTORE_NOT_LOADABLE:
    case RESTORE_NO_GROUP:
      // The file changed since it was checked.
      Fail(io, Msg(KM_RESTORE_FILE_CHANGED, path));
      return KBK_EXIT_NOT_IN_FILE;
    case RESTORE_NO_SET:
      Fail(io, Msg(report.settingsLoaded ? KM_NO_SET_SETTINGS_LOADED : KM_NO_SET));
      Note(io, Msg(KM_DATA_BEFORE, undoPath));
      return KBK_EXIT_RESTORE_FAILED;
    default:  // unreadable, or changed since it was checked: nothing changed
      Note(io, Msg(KM_DLG_NOT_READ));
      Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(KBK_EXIT_UNREADABLE, path) + Msg(KM_NOTHING_RESTORED_AFTER)));
      return KBK_EXIT_UNREADABLE;
  }
}

// LIST of --groups: numbers and ranges, "2", "2,5", "3-6"; false when it is
// none of these.
bool ParseGroupList(const std::string &text, std::vector<int> *groups) {
  std::set<int> seen;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = part.find('-');
    int first = 0, last = 0;
    auto number = [](const std::string &digits, int *out) {
      if (digits.empty() || digits.size() > 5) return false;
      int value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
      }
      *out = value;
      return value <= 0xFFFF;
    };
    if (dash == std::string::npos) {
      if (!number(part, &first)) return false;
      last = first;
    } else if (!number(part.substr(0, dash), &first) || !number(part.substr(dash + 1), &last) || first > last) {
      return false;
    }
    for (int g = first; g <= last; ++g)
      if (seen.insert(g).second) groups->push_back(g);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

int CmdRestore(KbkIo *io, const KbkArgs &args) {
  RestoreOptions o;
  o.yes = args.Has("yes");
  o.force = args.Has("force");
  o.settings = args.Has("settings");
  auto groups = args.values.find("groups");
  if (groups != args.values.end() && !ParseGroupList(groups->second, &o.groups)) {
    Fail(io, Msg(KM_RESTORE_BAD_GROUPS));
    return KBK_EXIT_USAGE;
  }
  if (o.settings && o.groups.empty()) {
    Fail(io, Msg(KM_RESTORE_SETTINGS_ALONE));
    return KBK_EXIT_USAGE;
  }
  for (const std::string &rule : args.All("relocate")) {
    size_t eq = rule.find('=');
    RelocateRule r;
    std::string error;
    if (eq == std::string::npos) {
      Fail(io, Msg(KM_RESTORE_BAD_RELOCATE));
      return KBK_EXIT_USAGE;
    }
    if (!MakeRelocateRule(rule.substr(0, eq), rule.substr(eq + 1), &r, &error)) {
      Fail(io, Msg(KM_RESTORE_RELOCATE_ERROR, error));
      return KBK_EXIT_USAGE;
    }
    o.relocate.push_back(r);
  }
  return RunRestore(io, args.positional[0], o);
}

int CmdUndo(KbkIo *io, const KbkArgs &) {
  // The history decides: an interrupted undo is finished, a done one
  // brings back what it replaced.
  UndoStep step;
  if (FindUndoStep(&step) != 0) {
    char folder[OS_MAX_PATH] = "";
    UndoFolderPath(folder, sizeof folder);
    Fail(io, folder[0] ? Msg(KM_NO_UNDO_IN, folder) : Msg(KM_NO_UNDO));
    return KBK_EXIT_NO_UNDO;
  }
  Note(io, Msg(KM_LOADING_UNDO, step.target));
  RestoreOptions o;
  o.undo = true;
  o.undoStep = &step;
  return RunRestore(io, step.target, o);
}
