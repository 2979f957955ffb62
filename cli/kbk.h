/* kbk, the console tool: scripted backups, previews and checks of backup
 * files, restores with an undo.
 *
 * KbkRun runs one command line and returns the process's exit code (the
 * KBK_EXIT_ values; `kbk --help` and the README list them). Results go to
 * the output stream, messages and the progress bar to the error stream.
 * Texts of backup files (code page 932) are shown in the terminal's
 * encoding; JSON is UTF-8. KbkIo lets a test capture both streams (as UTF-8)
 * and stand in for the terminal and for the launcher's exit. */
#pragma once
#include <string>
#include <vector>

enum {
  KBK_EXIT_OK = 0,               /* done; check: loadable as it is; diff: nothing would change */
  KBK_EXIT_DIFFERENT = 1,        /* diff: something would change */
  KBK_EXIT_USAGE = 2,            /* unknown command or option, missing or bad argument */
  KBK_EXIT_NO_FILE = 3,          /* the file cannot be opened (missing, no access) */
  KBK_EXIT_UNREADABLE = 4,       /* the file cannot be read whole */
  KBK_EXIT_NOT_BACKUP = 5,       /* the file is no backup file */
  KBK_EXIT_LEGACY_BINARY = 6,    /* check: a legacy binary backup; convert it first */
  KBK_EXIT_LEGACY_KEYED = 7,     /* check: a legacy keyed backup; convert it first */
  KBK_EXIT_TOO_NEW = 8,          /* written by a newer version; cannot be loaded */
  KBK_EXIT_NOT_WRITTEN = 9,      /* a file could not be written (nothing half-written is left) */
  KBK_EXIT_LAUNCHER_RUNNING = 10, /* the launcher did not exit; nothing restored */
  KBK_EXIT_DECLINED = 11,        /* the conversion was declined; nothing restored */
  KBK_EXIT_CONVERT_FAILED = 12,  /* a legacy file could not be converted */
  KBK_EXIT_UNDO_FAILED = 13,     /* no undo backup could be written; nothing restored */
  KBK_EXIT_RESTORE_FAILED = 14,  /* the launcher refused the restore */
  KBK_EXIT_NO_UNDO = 15,         /* undo: there is no undo backup */
  KBK_EXIT_NO_LAUNCHER = 16,     /* the launcher's KStdLib.dll or KavelDlg.dll cannot be used */
  KBK_EXIT_TOO_LONG = 17,        /* relocate: a path would be too long; nothing written or restored */
  KBK_EXIT_BAD_JSON = 18,        /* import: malformed JSON, or not what show --json prints */
  KBK_EXIT_NOT_IN_FILE = 19,     /* restore --groups: the file lacks a group or part asked for */
  KBK_EXIT_NOT_DURABLE = 20,     /* a file was written and is in place, but its folder could not be
                                    pushed to disk: a power cut could still bring the old one back
                                    (or lose a new one) */
  KBK_EXIT_NO_SCHEDULER = 21,    /* schedule: no Task Scheduler here (not Windows, or its service is off) */
  KBK_EXIT_TASK_TAKEN = 22,      /* schedule: a task of that name is another program's (--replace) */
  KBK_EXIT_SCHEDULE_REFUSED = 23, /* schedule: the Task Scheduler refused (access denied, ...) */
  KBK_EXIT_NOTHING_LOADABLE = 24, /* restore, undo, check: no part the file holds is at the launcher's data
                                     level; nothing was (or would be) loaded; import: the JSON holds nothing
                                     to load */
  KBK_EXIT_NO_MATCH = 25,         /* relocate: no path matched; nothing was written */
  KBK_EXIT_CUT_OFF = 26           /* check, restore, undo: the file seems cut off (its last line has no
                                     line end, or it ends inside a double-byte character); restore
                                     --force loads it all the same */
};

typedef int (*KbkExitLauncherFn)(void *owner);

struct KbkIo {
  /* Captured streams (UTF-8) when set; else the process's stdout / stderr. */
  std::string *out = nullptr;
  std::string *err = nullptr;
  /* Questions may be asked and answered on standard input. */
  bool interactive = false;
  /* The progress bar is drawn on the error stream. */
  bool progressBar = false;
  /* Asks the launcher to exit (0: none runs any more); null: KavelDlg's. */
  KbkExitLauncherFn exitLauncher = nullptr;
  /* Readies the launcher's libraries for a command that calls them (backup,
   * restore, undo, diff against the launcher, info, schedule daily|logon,
   * and whatever reads or converts a legacy file), once they are needed and
   * never for help texts or usage errors: KBK_EXIT_OK, or the exit code
   * after it has told the user why not. May be called more than once in a
   * run. Null: nothing to ready (the launcher is linked in). */
  int (*prepareLauncher)(KbkIo *io) = nullptr;
  /* By argv index, the arguments whose characters the narrow encoding could
   * not hold, so that argv has something else (on Windows '?', where the
   * ANSI code page lacks them): such an argument is refused, never used.
   * Null: every argument is as the user gave it. */
  const std::vector<bool> *lostArgs = nullptr;
};

/* argv[0] is the program's name. */
int KbkRun(int argc, char **argv, KbkIo *io);
