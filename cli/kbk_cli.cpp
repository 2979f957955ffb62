// kbk: the command line, the help texts and what the commands share.
#include "cli/kbk_internal.h"

#include "engine/engine.h"
#include "launcher/KStdLib.h"

#include <stdio.h>
#include <string.h>

namespace {

// Matches whole words only: both the list and the name are padded with spaces, so "out" is not
// found in "o output" while "output" is. An empty name is refused first, since padding an empty
// list gives two spaces, which an empty name would match.
bool InList(const char *list, const std::string &name) {
  std::string words = std::string(" ") + list + " ";
  return !name.empty() && words.find(" " + name + " ") != std::string::npos;
}

// Each exit code's line in the help texts; a command's help lists its own.
struct ExitCodeLine {
  int code;
  const char *text;
};

const ExitCodeLine kExitCodes[] = {
    {0, "done; check: the file can be loaded as it is; diff: nothing would change\n"},
    {1, "diff: something would change\n"},
    {2, "usage: unknown command or option, missing or bad argument\n"},
    {3, "the file cannot be opened (missing, no access)\n"},
    {4, "the file cannot be read whole\n"},
    {5, "the file is no backup file\n"},
    {6, "check: a legacy binary backup file (convert it first)\n"},
    {7, "check: a legacy keyed backup file (convert it first)\n"},
    {8, "the file was written by a newer version and cannot be loaded\n"},
    {9, "a file could not be written (nothing half-written is left)\n"},
    {10, "the launcher did not exit; nothing was restored\n"},
    {11, "the conversion was declined; nothing was restored\n"},
    {12, "the legacy file could not be converted\n"},
    {13, "no undo backup could be written; nothing was restored\n"},
    {14, "the launcher refused the restore\n"},
    {15, "undo: there is no undo backup\n"},
    {16, "the launcher's KStdLib.dll or KavelDlg.dll is missing or cannot be used\n"},
    {17, "relocate: a path would be longer than a path can be; nothing was written\n"
         "      (or restored)\n"},
    {18, "import: the JSON is malformed or not what show --json prints\n"},
    {19, "restore --groups: the file lacks a listed group, or the buttons or settings\n"
         "      cannot be loaded from it; nothing was restored\n"},
    {20, "a file was written and is in place, but its folder could not be pushed to\n"
         "      disk: a power cut could still bring back the file before it\n"},
    {21, "schedule: there is no Task Scheduler (not Windows, or its service is off)\n"},
    {22, "schedule: a task of that name was registered by another program\n"},
    {23, "schedule: the Task Scheduler refused (access denied, ...)\n"},
    {24, "restore, undo, check: no part the file holds is at the launcher's data\n"
         "      level, or it holds neither buttons nor settings: nothing was (or would\n"
         "      be) loaded; import: the JSON holds nothing to load\n"},
    {25, "relocate: no path matched the old folder; nothing was written\n"},
};

// "exit codes:" and the lines of the codes listed (space-separated), or of
// every code when the list is null.
std::string ExitCodeText(const char *codes) {
  std::string text = "exit codes:\n";
  for (const ExitCodeLine &line : kExitCodes) {
    if (codes != nullptr && !InList(codes, std::to_string(line.code))) continue;
    char number[8];
    snprintf(number, sizeof number, "  %2d  ", line.code);
    text += number + std::string(line.text);
  }
  return text;
}

// Whether a command calls the launcher whatever it is given, so that it is
// readied before the command runs; the others ready it themselves when they
// come to need it (a legacy file's conversion takes its data version).
bool Always(const KbkArgs &) { return true; }
// With one file, diff compares it with the launcher's data and needs the launcher ready; with two
// files it does not.
bool AgainstLauncher(const KbkArgs &args) { return args.positional.size() == 1; }

struct Command {
  const char *name;
  int (*run)(KbkIo *, const KbkArgs &);
  int minPositional, maxPositional;
  const char *flags;  // space-separated option names without dashes
  const char *values; // options that take a value
  const char *help;
  const char *exitCodes;                  // the codes it can return, space-separated
  bool (*bindFirst)(const KbkArgs &args); // null: it readies the launcher itself when needed
};

const Command kCommands[] = {
    {"show", CmdShow, 1, 1, "json", "",
     "usage: kbk show FILE [--json]\n"
     "\n"
     "Shows what a backup file holds: its title, format and data versions, the\n"
     "settings, and the groups and buttons (title, icon, both commands, flags,\n"
     "hot key as keys). A legacy file is shown through its conversion, which\n"
     "takes the launcher's button data version (so it needs KStdLib.dll); the\n"
     "file itself is not changed.\n"
     "\n"
     "  --json   print the same as JSON in UTF-8, for scripts, with the lines of\n"
     "           the file shown (kbk import turns it back into that file)\n",
     "0 2 3 4 5 12 16", nullptr},
    {"diff", CmdDiff, 1, 2, "", "",
     "usage: kbk diff FILE [OTHER]\n"
     "\n"
     "Without OTHER: what loading FILE would change in the launcher's current\n"
     "data, as the restore would load it (a part whose data version does not\n"
     "match the launcher's is left alone). With OTHER: what differs from FILE\n"
     "to OTHER. Lists groups and buttons added (+), removed (-) and changed (~),\n"
     "field by field, and the settings that change.\n"
     "\n"
     "Exit code 0 when nothing would change, 1 when something would.\n",
     "0 1 2 3 4 5 12 16", AgainstLauncher},
    {"check", CmdCheck, 1, 1, "", "",
     "usage: kbk check FILE\n"
     "\n"
     "The load check without questions and without converting: tells whether\n"
     "FILE can be loaded as it is, and says so with its exit code (0 loadable;\n"
     "3, 4, 5 not readable or no backup file; 6, 7 a legacy file that needs\n"
     "converting; 8 too new; 24 nothing in it would be loaded). A part of the\n"
     "file (buttons, settings) whose data level is not the launcher's is named:\n"
     "the restore leaves it out, and when that leaves nothing, the exit code is\n"
     "24. Without the launcher's KStdLib.dll the levels are not compared, and 0\n"
     "says that the file itself is sound.\n",
     "0 2 3 4 5 6 7 8 24", nullptr},
    {"convert", CmdConvert, 1, 1, "", "o output",
     "usage: kbk convert FILE [-o OUT]\n"
     "\n"
     "Converts a legacy backup file into the current layout: into OUT, or in\n"
     "place, keeping the original as FILE.bak (which must not exist yet). A file\n"
     "already in the current layout is left as it is (copied to OUT when given).\n"
     "\n"
     "  -o, --output OUT   write the converted file to OUT\n",
     "0 2 3 4 5 9 12 16 20", nullptr},
    {"backup", CmdBackup, 1, 1, "buttons settings", "title keep",
     "usage: kbk backup TARGET [--buttons] [--settings] [--title TEXT] [--keep N]\n"
     "\n"
     "Writes a backup of the launcher's data: the buttons and the settings, or\n"
     "only the part named. TARGET is a file, or a folder, where the file is\n"
     "named by the date and time (KBackup-YYYYMMDD-HHMMSS.kbk). The written\n"
     "file's name is printed.\n"
     "\n"
     "  --buttons      back up the buttons\n"
     "  --settings     back up the settings\n"
     "  --title TEXT   the backup's title (at most 62 bytes in Shift_JIS)\n"
     "  --keep N       with a folder: then remove all but the newest N backups\n"
     "                 named so in that folder (a file so named that is no\n"
     "                 backup file is left alone)\n",
     "0 2 9 16 20", Always},
    {"restore", CmdRestore, 1, 1, "yes settings", "groups relocate",
     "usage: kbk restore FILE [--groups LIST [--settings]] [--relocate OLD=NEW]... [--yes]\n"
     "\n"
     "Loads a backup file into the launcher, as the dialog does: asks the\n"
     "launcher to exit, checks the file (a legacy file is converted in place\n"
     "after asking), writes an undo backup of the current data, restores, and\n"
     "deletes the launcher's button-image cache. Without the undo backup\n"
     "nothing is restored.\n"
     "\n"
     "  --groups LIST         restore only these groups (numbers as kbk show prints\n"
     "                        them: 2, 2,5, 3-6): each listed group, its entry and\n"
     "                        all of its buttons, is replaced by the file's; every\n"
     "                        other group and button stays as it is, and so do the\n"
     "                        settings. A listed group that the file lacks is an\n"
     "                        error before anything changes.\n"
     "  --settings            with --groups: load the file's settings as well\n"
     "  --relocate OLD=NEW    on the way in, move the buttons' paths from folder OLD\n"
     "                        to NEW, as kbk relocate does (the relocation leaves\n"
     "                        FILE as it is);\n"
     "                        may be given more than once, the first match wins\n"
     "  --yes                 answer yes to the question whether to convert a\n"
     "                        legacy file\n",
     "0 2 3 4 5 8 10 11 12 13 14 16 17 19 24", Always},
    {"relocate", CmdRelocate, 1, 1, "dry-run", "from to o output",
     "usage: kbk relocate FILE --from OLD --to NEW [-o OUT] [--dry-run]\n"
     "\n"
     "Moves the buttons' paths to another folder: every command file, working\n"
     "folder and icon path that begins with the folder OLD is made to begin\n"
     "with NEW instead; the rest of each path and every other byte of the file\n"
     "stay as they are. OLD matches without regard to the case of A to Z and\n"
     "only as a whole folder: D:\\Tools moves D:\\Tools\\x.exe but not\n"
     "D:\\Toolsmith\\y.exe. Prints every change (button, field, before, after)\n"
     "and their number. A path that would grow beyond 259 bytes is refused,\n"
     "naming its button, before anything is written. When no path is in OLD,\n"
     "nothing is written either (exit code 25: a mistyped folder).\n"
     "\n"
     "  --from OLD         the folder the paths are in now\n"
     "  --to NEW           the folder they move to\n"
     "  -o, --output OUT   write the result to OUT; without it FILE is replaced\n"
     "                     (in one step: the old file or the whole new one)\n"
     "  --dry-run          only print what would change\n",
     "0 2 3 4 5 6 7 8 9 17 20 25", nullptr},
    {"import", CmdImport, 1, 1, "", "o output",
     "usage: kbk import JSON -o OUT\n"
     "\n"
     "Turns what kbk show --json prints back into a backup file OUT (JSON is a\n"
     "file, or - for standard input). The values (title, versions, settings,\n"
     "groups and buttons) may be edited; \"lines\" holds the file they came\n"
     "from, so an unedited JSON gives back that file byte for byte, and an\n"
     "edited one changes only the lines of the values that differ (a member\n"
     "left out keeps what the lines hold; null or an empty list removes it).\n"
     "Without \"lines\" the file is written as a backup is. hotKeyText, \"file\",\n"
     "\"format\" and \"ignoredKeys\" are not read back (hotKeyText must name\n"
     "hotKey when it is there). Malformed JSON, or members that kbk show\n"
     "does not print, are refused with their line and column; JSON that leaves\n"
     "the file with neither buttons nor settings is refused too (exit code 24).\n"
     "\n"
     "  -o, --output OUT   the backup file to write (replaced when it exists)\n",
     "0 2 3 4 9 18 20 24", nullptr},
    {"schedule", CmdSchedule, 0, 1, "buttons settings dry-run replace", "at folder keep",
     "usage: kbk schedule [daily [--at HH:MM] | logon] [--folder DIR] [--keep N]\n"
     "                    [--buttons] [--settings] [--dry-run] [--replace]\n"
     "       kbk schedule\n"
     "       kbk schedule off\n"
     "\n"
     "Automatic backups, run by the Windows Task Scheduler as you, while you are\n"
     "logged on: kbk backup DIR --keep N into dated files, of which the newest N\n"
     "are kept. A start that was missed (the PC was off) runs as soon as it can.\n"
     "Without daily, logon or off it shows what is registered, when it last ran\n"
     "and how that ended.\n"
     "\n"
     "  daily          every day (at 12:30 unless --at says otherwise)\n"
     "  logon          each time you log on\n"
     "  off            no more automatic backups (the backups made are kept)\n"
     "  --at HH:MM     the time of the daily backup\n"
     "  --folder DIR   where the backups go (default: Backups in the launcher's\n"
     "                 user data folder, beside Undo)\n"
     "  --keep N       how many of them are kept (default 10)\n"
     "  --buttons      back up only the buttons\n"
     "  --settings     back up only the settings\n"
     "  --dry-run      print the task definition (XML) and register nothing\n"
     "  --replace      replace (or remove) a task of the same name that another\n"
     "                 program registered\n",
     "0 2 9 16 21 22 23", nullptr},
    {"undo", CmdUndo, 0, 0, "", "",
     "usage: kbk undo\n"
     "\n"
     "Loads the newest undo backup: the launcher's data as it was before the\n"
     "last restore. Undo is a restore too and writes an undo backup of its own,\n"
     "so a second undo loads the data the first one replaced.\n",
     "0 2 3 4 5 8 10 13 14 15 16 24", Always},
    {"info", CmdInfo, 0, 0, "", "",
     "usage: kbk info\n"
     "\n"
     "Shows where the launcher keeps its data and what it is: its user data\n"
     "folder (which holds Undo, the undo backups, and Backups, the automatic\n"
     "ones), the undo folder, the launcher's button and option data versions,\n"
     "the build of kbk (x86 or x64) and its version.\n",
     "0 2 16", Always},
};

// Points into the static table, so the result stays valid; null when no command has that name.
const Command *FindCommand(const std::string &name) {
  for (const Command &c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// Option names as the user may spell them, to their canonical names.
std::string Canonical(const std::string &name) { return name == "o" ? "output" : name; }

// false with a message for the user.
bool ParseArgs(const Command &c, int argc, char **argv, int first, KbkArgs *args, std::string *error) {
  bool optionsEnd = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      args->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    std::string name, value;
    bool hasValue = false;
    if (arg[1] == '-') {
      name = arg.substr(2);
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        hasValue = true;
      }
    } else {
      name = arg.substr(1);
      if (name.size() > 1) {  // -oOUT
        value = name.substr(1);
        name = name.substr(0, 1);
        hasValue = true;
      }
    }
    if (name == "h" || name == "help") {
      args->flags.insert("help");
      continue;
    }
    if (name.size() == 1 && name != "o") name = "?" + name;  // no other short options
    if (InList(c.flags, name) && !hasValue) {
      args->flags.insert(name);
    } else if (InList(c.values, name)) {
      if (!hasValue) {
        if (i + 1 >= argc) {
          *error = "option " + arg + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      args->values[Canonical(name)] = value;
      args->every.emplace_back(Canonical(name), value);
    } else {
      *error = "unknown option " + arg + " for " + c.name;
      return false;
    }
  }
  if (args->Has("help")) return true;
  int n = (int)args->positional.size();
  if (n < c.minPositional) {
    *error = std::string(c.name) + ": missing argument";
    return false;
  }
  if (n > c.maxPositional) {
    *error = std::string(c.name) + ": too many arguments (" + args->positional[c.maxPositional] + ")";
    return false;
  }
  return true;
}

std::string MainHelp() {
  std::string text =
      "usage: kbk COMMAND [ARGUMENTS]\n"
      "\n"
      "Backups of the Kavel launcher's buttons and settings, from the console.\n"
      "\n"
      "commands:\n"
      "  show FILE [--json]      what a backup file holds\n"
      "  diff FILE [OTHER]       what loading FILE would change (or FILE against OTHER)\n"
      "  check FILE              whether FILE can be loaded as it is\n"
      "  convert FILE [-o OUT]   convert a legacy backup file into the current layout\n"
      "  backup TARGET [...]     back up the launcher's data into a file or a folder\n"
      "  restore FILE [...]      load a backup file (or some of its groups) into the\n"
      "                          launcher, with an undo backup\n"
      "  undo                    load the newest undo backup\n"
      "  relocate FILE [...]     move the buttons' paths from one folder to another\n"
      "  import JSON -o OUT      turn the JSON of show --json back into a backup file\n"
      "  schedule [...]          automatic backups with the Windows Task Scheduler\n"
      "  info                    the launcher's data folder, undo folder and versions\n"
      "  help [COMMAND]          this text, or a command's\n"
      "\n"
      "kbk COMMAND --help describes a command and its options.\n"
      "\n";
  return text + ExitCodeText(nullptr);
}

const char kHelpHelp[] =
    "usage: kbk help [COMMAND]\n"
    "\n"
    "Describes kbk and its commands with every exit code, or with COMMAND one\n"
    "command, its options and the exit codes it can return (as kbk COMMAND\n"
    "--help does).\n";

}  // namespace

void Out(KbkIo *io, const std::string &text, int kind) { KbkWrite(io, KBK_OUT, text, kind); }

void Fail(KbkIo *io, const std::string &message, int kind) { KbkWrite(io, KBK_ERR, "kbk: " + message + "\n", kind); }

// Written exactly as Fail writes; what separates a note from a failure is the exit code the caller
// returns.
void Note(KbkIo *io, const std::string &message, int kind) { Fail(io, message, kind); }

bool FileStillHolds(const std::string &path, const std::string &bytes) {
  char *data = nullptr;
  size_t size = 0;
  if (OsReadWholeFile(path.c_str(), &data, &size) != 0) return false;
  // Sizes are compared first, so memcmp never reads past the shorter of the two.
  bool same = size == bytes.size() && memcmp(data, bytes.data(), size) == 0;
  OsFree(data);
  return same;
}

int NotDurable(KbkIo *io, const std::string &path, const std::string &also) {
  Fail(io, path + ": written, but its folder could not be pushed to disk: a power cut could still bring back the "
               "file it replaced" + also + "; check the disk and run the command again");
  return KBK_EXIT_NOT_DURABLE;
}

// Without a prepareLauncher hook there is nothing to ready and the answer is OK.
int NeedLauncher(KbkIo *io, const std::string &why) {
  if (io->prepareLauncher == nullptr) return KBK_EXIT_OK;
  int code = io->prepareLauncher(io);
  if (code != KBK_EXIT_OK && !why.empty()) Fail(io, why);
  return code;
}

std::string TableString(unsigned id) {
  char text[512];
  OsLoadString(OsProgramInstance(), id, text, sizeof text);
  return text;
}

void LauncherLevels(uint32_t *buttonLevel, uint32_t *optionLevel) {
  int btn = 0, op = 0;
  DllVersion(&btn, &op, nullptr);
  *buttonLevel = DataLevel((uint32_t)btn & 0xFFFF);
  *optionLevel = DataLevel((uint32_t)op & 0xFFFF);
}

int KindExitCode(int kind) {
  switch (kind) {
    case BACKUP_FILE_LOADABLE: return KBK_EXIT_OK;
    case BACKUP_FILE_NO_OPEN: return KBK_EXIT_NO_FILE;
    case BACKUP_FILE_UNKNOWN: return KBK_EXIT_NOT_BACKUP;
    case BACKUP_FILE_LEGACY_BINARY: return KBK_EXIT_LEGACY_BINARY;
    case BACKUP_FILE_LEGACY_KEYED: return KBK_EXIT_LEGACY_KEYED;
    case BACKUP_FILE_TOO_NEW: return KBK_EXIT_TOO_NEW;
    default: return KBK_EXIT_UNREADABLE;  // no memory, not read whole
  }
}

std::string ClassMessage(int code) {
  switch (code) {
    case KBK_EXIT_NO_FILE: return "the file cannot be opened";
    case KBK_EXIT_UNREADABLE: return "the file cannot be read whole";
    case KBK_EXIT_NOT_BACKUP: return "the file is no backup file";
    case KBK_EXIT_LEGACY_BINARY: return "a legacy binary backup file: it must be converted before it can be loaded";
    case KBK_EXIT_LEGACY_KEYED: return "a legacy keyed backup file: it must be converted before it can be loaded";
    case KBK_EXIT_TOO_NEW: return "the file was written by a newer version and cannot be loaded";
    default: return "";
  }
}

int KbkRun(int argc, char **argv, KbkIo *io) {
  if (argc < 2) {
    KbkWrite(io, KBK_ERR, MainHelp(), TEXT_NATIVE);
    return KBK_EXIT_USAGE;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    if (name == "help" && argc > 2) {
      std::string topic = argv[2];
      if (topic == "--help" || topic == "-h" || topic == "help") {
        Out(io, std::string(kHelpHelp) + "\n" + ExitCodeText("0 2"), TEXT_NATIVE);
        return KBK_EXIT_OK;
      }
      const Command *c = FindCommand(argv[2]);
      if (c == nullptr) {
        Fail(io, "unknown command " + std::string(argv[2]) + " (see kbk --help)");
        return KBK_EXIT_USAGE;
      }
      Out(io, std::string(c->help) + "\n" + ExitCodeText(c->exitCodes), TEXT_NATIVE);
      return KBK_EXIT_OK;
    }
    Out(io, MainHelp(), TEXT_NATIVE);
    return KBK_EXIT_OK;
  }
  const Command *c = FindCommand(name);
  if (c == nullptr) {
    Fail(io, "unknown command " + name + " (see kbk --help)");
    return KBK_EXIT_USAGE;
  }
  KbkArgs args;
  std::string error;
  if (!ParseArgs(*c, argc, argv, 2, &args, &error)) {
    Fail(io, error + " (see kbk " + c->name + " --help)");
    return KBK_EXIT_USAGE;
  }
  if (args.Has("help")) {
    Out(io, std::string(c->help) + "\n" + ExitCodeText(c->exitCodes), TEXT_NATIVE);
    return KBK_EXIT_OK;
  }
  if (c->bindFirst != nullptr && c->bindFirst(args)) {
    int code = NeedLauncher(io);
    if (code != KBK_EXIT_OK) return code;
  }
  return c->run(io, args);
}
