// kbk check: whether a file would be loaded, part by part against the
// launcher's levels.
#include "cli/commands/view_text.h"

#include "engine/engine.h"

namespace {

// A file that seems cut off: loaded, what was after the cut would be gone
// from the launcher.
int CutOff(KbkIo *io, const std::string &path, const BackupFileInfo &info) {
  Out(io, Msg(info.cutOff == BACKUP_CUT_CHARACTER ? KM_CUT_OFF_CHARACTER : KM_CUT_OFF_LINE, path) + "\n", TEXT_NATIVE);
  return KBK_EXIT_CUT_OFF;
}

}  // namespace

int CmdCheck(KbkIo *io, const KbkArgs &args) {
  const std::string &path = args.positional[0];
  BackupFileInfo info;
  int kind = ClassifyBackupFile(path.c_str(), &info);
  int code = KindExitCode(kind);
  if (kind == BACKUP_FILE_TOO_LARGE) {
    Fail(io, Msg(KM_PATH_MESSAGE, path, Msg(KM_CLASS_TOO_LARGE, std::to_string(BACKUP_FILE_SIZE_MAX >> 20))));
    return code;
  }
  switch (code) {
    case KBK_EXIT_NO_FILE:
    case KBK_EXIT_UNREADABLE:
    case KBK_EXIT_NOT_BACKUP:
      Fail(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(code, path)));
      return code;
    case KBK_EXIT_OK:
      break;
    case KBK_EXIT_LEGACY_KEYED:
      // Converting what is left of a file cut off would keep it cut off.
      if (info.cutOff) return CutOff(io, path, info);
      Out(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(code)) + "\n", TEXT_NATIVE);
      return code;
    default:
      Out(io, Msg(KM_PATH_MESSAGE, path, ClassMessage(code, path)) + "\n", TEXT_NATIVE);
      return code;
  }
  if (info.cutOff) return CutOff(io, path, info);
  // The levels come from the launcher; without it the file is still judged
  // by itself, and the note below says so in place of the refusal.
  bool compared = TryLauncher(io) == KBK_EXIT_OK;
  RestoreParts plan = {};
  if (compared) PlanRestoreParts(&info, &plan);
  struct Part {
    int name, versionName;
    bool present;
    uint32_t version, launcher;
    bool loads;
  } parts[2] = {{KM_CHECK_BUTTONS, KM_CHECK_BUTTON_VERSION, info.hasButtonVersion != 0, info.buttonVersion,
                 plan.launcherButtonVersion, plan.loadsButtons != 0},
                {KM_CHECK_SETTINGS, KM_CHECK_OPTION_VERSION, info.hasOptionVersion != 0, info.optionVersion,
                 plan.launcherOptionVersion, plan.loadsSettings != 0}};
  std::string text;
  bool held = false, loaded = false;
  for (const Part &p : parts) {
    text += "  " + Pad(MsgData(p.name), 10) + VersionText(p.present, p.version);
    if (p.present) {
      held = true;
      if (!compared)
        text += MsgData(KM_CHECK_NOT_COMPARED);
      else if (!p.loads)
        text += MsgData(KM_CHECK_NOT_LOADED, Num(DataLevel(p.launcher)), MsgData(p.versionName), Num(p.launcher));
      else
        loaded = true;
    }
    text += "\n";
  }
  if (!held) {
    Out(io, Msg(KM_CHECK_HOLDS_NOTHING, path), TEXT_NATIVE);
    Out(io, text);
    return KBK_EXIT_NOTHING_LOADABLE;
  }
  if (compared && !loaded) {
    Out(io, Msg(KM_CHECK_NO_LEVEL, path), TEXT_NATIVE);
    Out(io, text);
    return KBK_EXIT_NOTHING_LOADABLE;
  }
  // A part left out is said in the first line, not only beneath it.
  bool all = !compared || ((!parts[0].present || parts[0].loads) && (!parts[1].present || parts[1].loads));
  Out(io, Msg(all ? KM_CHECK_LOADABLE : parts[0].loads ? KM_CHECK_LOADS_BUTTONS : KM_CHECK_LOADS_SETTINGS, path),
      TEXT_NATIVE);
  Out(io, text);
  if (!compared) Note(io, Msg(KM_CHECK_NOTE_NOT_COMPARED));
  return KBK_EXIT_OK;
}
