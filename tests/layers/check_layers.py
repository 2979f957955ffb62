"""Compiles one #include at a time with a module's own include folders: the
headers of the modules beneath it must be found, every other must not.

Then reads the sources of the floors beneath the front ends: none of them
takes a window, loads a string, shows a message or sets a caption.

usage: check_layers.py COMPILER INCLUDE_DIRS_FILE WORK_DIR SOURCE_ROOT
INCLUDE_DIRS_FILE: one line per module, the target's name and its include
folders, separated by tabs (written by tests/layers/CMakeLists.txt)."""
import os
import subprocess
import sys

# module: (headers it may include, headers it may not)
RULES = {
    # The byte helpers: beneath every module, including none.
    "kbk_text": (["text/text.h"],
                 ["layout/layout.h", "os/os.h", "regfile/regfile.h", "launcher/KStdLib.h", "engine/engine.h"]),
    # The layout's facts: included by every module, and including nothing of
    # them but the byte helpers (no store).
    "kbk_layout": (["layout/layout.h", "text/text.h"],
                   ["regfile/regfile.h", "regfile/text.h", "os/os.h", "launcher/KStdLib.h", "engine/engine.h"]),
    "kbk_os": (["os/os.h"],
               ["regfile/regfile.h", "legacy/legacy.h", "engine/engine.h", "launcher/KStdLib.h"]),
    "kbk_regfile": (["regfile/regfile.h", "text/text.h", "os/os.h"],
                    ["engine/engine.h", "legacy/legacy.h", "launcher/KStdLib.h", "cli/kbk.h", "jtext.h"]),
    "kbk_legacy": (["legacy/legacy.h", "regfile/regfile.h", "os/os.h", "launcher/KStdLib.h", "layout/layout.h"],
                   ["engine/engine.h", "engine/undo.h", "engine/dated.h", "launcher/KavelDlg.h", "cli/kbk.h",
                    "jtext.h"]),
    "kbk_engine": (["engine/engine.h", "legacy/legacy.h", "regfile/regfile.h", "launcher/KStdLib.h", "jtext.h"],
                   ["cli/kbk.h", "app/app_rules.h", "app/restore_flow.h", "res/resource.h", "launcher/KavelDlg.h",
                    "KStdStub.h", "taskschd/scheduler.h"]),
    # The Task Scheduler, beneath both front ends: it tells, it shows nothing.
    "kbk_taskschd": (["taskschd/scheduler.h", "engine/schedule.h", "os/os.h"],
                     ["cli/kbk.h", "cli/terminal/lang.h", "app/restore_flow.h", "res/resource.h", "jtext.h",
                      "launcher/KavelDlg.h"]),
    # The dialog's questions and messages around the engine's jobs.
    "kbk_app_flow": (["app/restore_flow.h", "app/schedule_flow.h", "app/undo_flow.h", "engine/engine.h",
                      "engine/undo.h", "taskschd/scheduler.h", "os/os.h", "res/resource.h", "jtext.h"],
                     ["cli/kbk.h", "launcher/KavelDlg.h", "KStdStub.h"]),
    "kbk_cli": (["cli/kbk.h", "cli/commands/commands.h", "engine/undo.h", "engine/dated.h", "legacy/legacy.h",
                 "launcher/KavelDlg.h", "engine/schedule.h", "taskschd/scheduler.h"],
                ["app/app_rules.h", "KStdStub.h", "res/resource.h"]),
    "kbk_app_rules": (["app/app_rules.h", "layout/layout.h", "text/text.h"],
                      ["engine/engine.h", "os/os.h", "launcher/KStdLib.h", "regfile/regfile.h"]),
    # The stand-in KStdLib: the launcher's declarations and the seam, no product layer.
    "kstdlib_stub": (["KStdStub.h", "launcher/KStdLib.h", "layout/layout.h", "os/os.h"],
                     ["regfile/regfile.h", "legacy/legacy.h", "engine/engine.h"]),
}

# How g++ and clang say that an #include was not found.
MISSING = ("No such file or directory", "file not found")

# What only a front end does: windows, the string table, messages, captions.
SHOWN = ("OsWindow", "OsMessageBox", "OsLoadString", "OsSetWindowCaption", "OsProgramInstance", "ErrorMsg",
         "ProgressSink", "OsSendProgress", "OsAdvanceProgress")
QUIET_FLOORS = ("engine", "legacy", "regfile", "layout", "taskschd")


def shown_in_quiet_floors(root):
    found = []
    for floor in QUIET_FLOORS:
        for dirpath, _, names in os.walk(os.path.join(root, floor)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        for word in SHOWN:
                            if word in line:
                                found.append("%s:%d: %s (a front end's)" % (os.path.relpath(path, root), number, word))
    return found


def compile_include(compiler, dirs, header, work):
    args = [compiler, "-std=c++17", "-fsyntax-only", "-x", "c++", "-"]
    args += ["-I" + d for d in dirs]
    run = subprocess.run(args, input='#include "%s"\n' % header, cwd=work, capture_output=True, text=True)
    return run.returncode, run.stderr


def main():
    compiler, listing, work, root = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    modules = {}
    with open(listing, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            modules[parts[0]] = [d for d in parts[1:] if d]
    failures = []
    for module, (allowed, refused) in RULES.items():
        if module not in modules:
            failures.append("%s: not in %s" % (module, listing))
            continue
        for header in allowed:
            rc, err = compile_include(compiler, modules[module], header, work)
            if rc != 0:
                failures.append("%s cannot include %s, which it may use:\n%s" % (module, header, err))
        for header in refused:
            rc, err = compile_include(compiler, modules[module], header, work)
            if rc == 0:
                failures.append("%s includes %s, which it may not use" % (module, header))
            elif header not in err or not any(m in err for m in MISSING):
                failures.append("%s: %s failed for another reason than a missing header:\n%s" % (module, header, err))
    failures += shown_in_quiet_floors(root)
    for failure in failures:
        print(failure)
    print("%d modules checked, %d failures" % (len(RULES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
