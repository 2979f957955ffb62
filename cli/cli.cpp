// kbk: the command line, the help texts and the dispatch to the commands.
#include "cli/commands/commands.h"
#include "cli/terminal/lang.h"

#include <stdio.h>
#include <string.h>

namespace {

bool InList(const char *list, const std::string &name) {
  std::string words = std::string(" ") + list + " ";
  return !name.empty() && words.find(" " + name + " ") != std::string::npos;
}

// Each exit code's line in the help texts (KM_EXIT_0 + code); a command's
// help lists its own.
const int kLastExitCode = 26;
static_assert(KM_EXIT_26 == KM_EXIT_0 + kLastExitCode, "the exit codes' texts in order");

// A code's words in one command's help, where the overview's words name
// other commands' cases too; a code not listed keeps the overview's.
const struct {
  const char *command;
  int code, text;
} kOwnExitTexts[] = {
    {"diff", 0, KM_EXIT_DIFF_0},         {"diff", 1, KM_EXIT_DIFF_1},
    {"check", 0, KM_EXIT_CHECK_0},       {"check", 6, KM_EXIT_LEGACY_6},
    {"check", 7, KM_EXIT_LEGACY_7},      {"check", 24, KM_EXIT_CHECK_24},
    {"relocate", 6, KM_EXIT_LEGACY_6},   {"relocate", 7, KM_EXIT_LEGACY_7},
    {"relocate", 17, KM_EXIT_RELOCATE_17}, {"restore", 17, KM_EXIT_RESTORE_17},
    {"restore", 24, KM_EXIT_LOAD_24},    {"undo", 24, KM_EXIT_LOAD_24},
    {"import", 24, KM_EXIT_IMPORT_24},   {"check", 26, KM_EXIT_CUT_26},
    {"restore", 26, KM_EXIT_CUT_26},     {"undo", 26, KM_EXIT_UNDO_26},
};

int ExitText(const char *command, int code) {
  if (command == nullptr) return KM_EXIT_0 + code;
  for (const auto &own : kOwnExitTexts)
    if (own.code == code && strcmp(own.command, command) == 0) return own.text;
  return code == KBK_EXIT_OK ? KM_EXIT_DONE : KM_EXIT_0 + code;
}

// "exit codes:" and the lines of the codes listed (space-separated) in the
// words of that command, or of every code when the list is null.
std::string ExitCodeText(const char *codes, const char *command) {
  std::string text = Msg(KM_EXIT_HEADING);
  for (int code = 0; code <= kLastExitCode; ++code) {
    if (codes != nullptr && !InList(codes, std::to_string(code))) continue;
    char number[8];
    snprintf(number, sizeof number, "  %2d  ", code);
    text += number + Msg(ExitText(codes != nullptr ? command : nullptr, code));
  }
  return text;
}

// Whether a command calls the launcher whatever it is given, so that it is
// readied before the command runs; the others ready it themselves when they
// come to need it (a legacy file's conversion takes its data version).
bool Always(const KbkArgs &) { return true; }
bool AgainstLauncher(const KbkArgs &args) { return args.positional.size() == 1; }

struct Command {
  const char *name;
  int (*run)(KbkIo *, const KbkArgs &);
  int minPositional, maxPositional;
  const char *flags;  // space-separated option names without dashes
  const char *values; // options that take a value
  int help;  // the KM_HELP_ text
  const char *exitCodes;                  // the codes it can return, space-separated
  bool (*bindFirst)(const KbkArgs &args); // null: it readies the launcher itself when needed
};

const Command kCommands[] = {
    {"show", CmdShow, 1, 1, "json", "", KM_HELP_SHOW, "0 2 3 4 5 12 16", nullptr},
    {"diff", CmdDiff, 1, 2, "", "", KM_HELP_DIFF, "0 1 2 3 4 5 12 16", AgainstLauncher},
    {"check", CmdCheck, 1, 1, "", "", KM_HELP_CHECK, "0 2 3 4 5 6 7 8 24 26", nullptr},
    {"convert", CmdConvert, 1, 1, "", "o output", KM_HELP_CONVERT, "0 2 3 4 5 9 12 16 20", nullptr},
    {"backup", CmdBackup, 1, 1, "buttons settings", "title keep", KM_HELP_BACKUP, "0 2 9 16 20", Always},
    {"restore", CmdRestore, 1, 1, "yes settings force", "groups relocate", KM_HELP_RESTORE, "0 2 3 4 5 8 10 11 12 13 14 16 17 19 24 26", Always},
    {"relocate", CmdRelocate, 1, 1, "dry-run", "from to o output", KM_HELP_RELOCATE, "0 2 3 4 5 6 7 8 9 17 20 25", nullptr},
    {"import", CmdImport, 1, 1, "", "o output", KM_HELP_IMPORT, "0 2 3 4 9 18 20 24", nullptr},
    {"schedule", CmdSchedule, 0, 1, "buttons settings dry-run replace", "at folder keep", KM_HELP_SCHEDULE, "0 2 9 16 21 22 23", nullptr},
    {"undo", CmdUndo, 0, 0, "", "", KM_HELP_UNDO, "0 2 3 4 5 8 10 13 14 15 16 24 26", Always},
    {"info", CmdInfo, 0, 0, "", "", KM_HELP_INFO, "0 2 16", Always},
};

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
          *error = Msg(KM_OPTION_NEEDS_VALUE, arg);
          return false;
        }
        value = argv[++i];
      }
      args->values[Canonical(name)] = value;
      args->every.emplace_back(Canonical(name), value);
    } else {
      *error = Msg(KM_UNKNOWN_OPTION, arg, c.name);
      return false;
    }
  }
  if (args->Has("help")) return true;
  int n = (int)args->positional.size();
  if (n < c.minPositional) {
    *error = Msg(KM_MISSING_ARGUMENT, c.name);
    return false;
  }
  if (n > c.maxPositional) {
    *error = Msg(KM_TOO_MANY_ARGUMENTS, c.name, args->positional[c.maxPositional]);
    return false;
  }
  return true;
}

// The first argument after the command that did not reach argv as the user
// gave it, named as the user would find it (an option's value by its
// option); empty when there is none.
std::string LostArgument(const Command &c, int argc, char **argv, const KbkIo *io) {
  if (io->lostArgs == nullptr) return "";
  for (int i = 2; i < argc && i < (int)io->lostArgs->size(); ++i) {
    if (!(*io->lostArgs)[i]) continue;
    std::string before = argv[i - 1];
    size_t dashes = before.compare(0, 2, "--") == 0 ? 2 : before.compare(0, 1, "-") == 0 ? 1 : 0;
    std::string name = before.substr(dashes);
    if (i > 2 && dashes > 0 && InList(c.values, name)) return before;
    return argv[i];
  }
  return "";
}

std::string MainHelp() { return Msg(KM_HELP_MAIN) + ExitCodeText(nullptr, nullptr); }

}  // namespace

int KbkRun(int argc, char **argv, KbkIo *io) {
  KbkSetLanguage(KbkChooseLanguage());
  if (argc < 2) {
    KbkWrite(io, KBK_ERR, MainHelp(), TEXT_NATIVE);
    return KBK_EXIT_USAGE;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    if (name == "help" && argc > 2) {
      std::string topic = argv[2];
      if (topic == "--help" || topic == "-h" || topic == "help") {
        Out(io, Msg(KM_HELP_HELP) + "\n" + ExitCodeText("0 2", "help"), TEXT_NATIVE);
        return KBK_EXIT_OK;
      }
      const Command *c = FindCommand(argv[2]);
      if (c == nullptr) {
        Fail(io, Msg(KM_UNKNOWN_COMMAND, argv[2]));
        return KBK_EXIT_USAGE;
      }
      Out(io, Msg(c->help) + "\n" + ExitCodeText(c->exitCodes, c->name), TEXT_NATIVE);
      return KBK_EXIT_OK;
    }
    Out(io, MainHelp(), TEXT_NATIVE);
    return KBK_EXIT_OK;
  }
  const Command *c = FindCommand(name);
  if (c == nullptr) {
    Fail(io, Msg(KM_UNKNOWN_COMMAND, name));
    return KBK_EXIT_USAGE;
  }
  KbkArgs args;
  std::string error;
  if (!ParseArgs(*c, argc, argv, 2, &args, &error)) {
    Fail(io, Msg(KM_SEE_HELP, error, c->name));
    return KBK_EXIT_USAGE;
  }
  if (args.Has("help")) {
    Out(io, Msg(c->help) + "\n" + ExitCodeText(c->exitCodes, c->name), TEXT_NATIVE);
    return KBK_EXIT_OK;
  }
  // A title stored as "??", a path that names another file: refused.
  std::string lost = LostArgument(*c, argc, argv, io);
  if (!lost.empty()) {
    Fail(io, Msg(KM_ARGUMENT_LOST, lost));
    return KBK_EXIT_USAGE;
  }
  if (c->bindFirst != nullptr && c->bindFirst(args)) {
    int code = NeedLauncher(io);
    if (code != KBK_EXIT_OK) return code;
  }
  return c->run(io, args);
}
