#!/usr/bin/env python3
"""kbk schedule: the task definition it builds (the XML of --dry-run, on any
platform), its refusals, and under Wine what Wine's Task Scheduler keeps: a
task registered, shown and removed, a task of the same name that another
program registered left alone without --replace, and the action's command
line run by hand making rotated dated backups. Natively every command but
--dry-run says there is no Task Scheduler.

schedule_test.py [--wine WINE_RUN --other-task OTHER_TASK_EXE] KBK SCRATCH
"""
import os, select, shutil, subprocess, sys
import xml.etree.ElementTree as ET
from xml.dom import minidom
from xml.parsers.expat import ExpatError

NS = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"

def main():
    args = sys.argv[1:]
    wine = other = None
    while args[0].startswith("--"):
        if args[0] == "--wine":
            wine, args = args[1], args[2:]
        elif args[0] == "--other-task":
            other, args = args[1], args[2:]
    kbk, scratch = args
    keeper = None
    if wine:
        # A Wine process that lives as long as the test: each run of kbk.exe
        # then finds the wineserver and its services up, not started anew.
        # It brings Wine up alone, before any other starts: the services
        # keep the streams of the program that started them, and a capture
        # of those would wait for the services to end.
        keeper = subprocess.Popen(["bash", wine, "cmd"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        keeper.stdin.write(b"echo kbk-wine-is-up\r\n")
        keeper.stdin.flush()
        said = b""
        while b"kbk-wine-is-up\r" not in said and select.select([keeper.stdout], [], [], 300)[0]:
            data = os.read(keeper.stdout.fileno(), 4096)
            if not data:
                break
            said += data
    try:
        return test(wine, other, kbk, scratch)
    finally:
        if keeper is not None:
            keeper.stdin.close()
            try:
                keeper.wait(timeout=30)
            except subprocess.TimeoutExpired:
                keeper.kill()

def test(wine, other, kbk, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    failures = []
    enc = "cp932" if wine else "utf-8"

    def seen(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\") if wine else os.path.abspath(path)

    launcher = os.path.join(scratch, "launcher")
    env = dict(os.environ)
    env["KBK_LAUNCHER_DATA"] = seen(launcher)
    env["KBK_LANG"] = "en"  # the texts below are the English ones
    if not wine:
        env["LC_ALL"] = "C.UTF-8"

    def run(*argv, code=0, program=None):
        cmd = (["bash", wine] if wine else []) + [program or kbk] + list(argv)
        p = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        out, err = p.stdout.decode(enc, "replace"), p.stderr.decode(enc, "replace")
        if code is not None and p.returncode != code:
            failures.append("%s: exit %d, wanted %d\n%s%s" % (" ".join(argv), p.returncode, code, out, err))
        return out, err, p.returncode

    end = b"\r\n" if wine else b"\n"  # a Windows program's text stream

    def definition(*argv):
        cmd = (["bash", wine] if wine else []) + [kbk, "schedule"] + list(argv) + ["--dry-run"]
        p = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        what = " ".join(argv)
        if p.returncode != 0:
            failures.append("%s --dry-run: exit %d\n%s" % (what, p.returncode, p.stderr.decode(enc, "replace")))
            return None
        data = p.stdout
        # The bytes as printed are the document: its declaration names their
        # encoding, and each line has one line end.
        if not data.startswith(b'<?xml version="1.0" encoding="UTF-8"?>' + end):
            failures.append("%s: the definition does not declare UTF-8: %r" % (what, data[:60]))
        if not data.endswith(end) or any(b"\r" in line or b"\n" in line for line in data[:-len(end)].split(end)):
            failures.append("%s: not one line end %r per line: %r" % (what, end, data[:200]))
        try:
            minidom.parseString(data)
            return ET.fromstring(data)
        except (ET.ParseError, ExpatError) as e:
            failures.append("%s: the definition is no well-formed XML: %s\n%r" % (what, e, data))
            return None

    def text(task, path):  # "./A/B" in the task's namespace
        node = task.find("./" + "/".join(NS + part for part in path[2:].split("/")))
        return None if node is None else (node.text or "")

    def expect(what, got, want):
        if got != want:
            failures.append("%s: %r, wanted %r" % (what, got, want))

    program = os.path.abspath(kbk)
    if wine:  # the windowless twin beside kbk.exe runs the backups
        program = seen(os.path.join(os.path.dirname(os.path.abspath(kbk)), "kbkw.exe"))
    backups = seen(os.path.join(launcher, "Backups"))
    workdir = program[:max(program.rfind("\\"), program.rfind("/"))]

    # The definition: every day at the default time, started as soon as it
    # can after a missed start, as the current user while logged on, the
    # program's own folder, the default folder and 10 kept.
    task = definition("daily")
    if task is not None:
        start = text(task, "./Triggers/CalendarTrigger/StartBoundary") or ""
        expect("daily: start time", start[10:], "T12:30:00")
        expect("daily: every day", text(task, "./Triggers/CalendarTrigger/ScheduleByDay/DaysInterval"), "1")
        expect("daily: start when available", text(task, "./Settings/StartWhenAvailable"), "true")
        expect("daily: logon type", text(task, "./Principals/Principal/LogonType"), "InteractiveToken")
        expect("daily: least privilege", text(task, "./Principals/Principal/RunLevel"), "LeastPrivilege")
        if not text(task, "./Principals/Principal/UserId"):
            failures.append("daily: the principal names no user")
        expect("daily: command", text(task, "./Actions/Exec/Command"), program)
        expect("daily: arguments", text(task, "./Actions/Exec/Arguments"), 'backup "%s" --keep 10' % backups)
        expect("daily: working folder", text(task, "./Actions/Exec/WorkingDirectory"), workdir)
        expect("daily: no second run beside one", text(task, "./Settings/MultipleInstancesPolicy"), "IgnoreNew")
    chosen = seen(os.path.join(scratch, "my backups"))
    task = definition("daily", "--at", "07:05", "--folder", chosen, "--keep", "3", "--settings")
    if task is not None:
        expect("--at: start time", (text(task, "./Triggers/CalendarTrigger/StartBoundary") or "")[10:], "T07:05:00")
        expect("--folder --keep --settings: arguments", text(task, "./Actions/Exec/Arguments"),
               'backup "%s" --keep 3 --settings' % chosen)
    task = definition("logon", "--keep", "2", "--buttons")
    if task is not None:
        user = text(task, "./Principals/Principal/UserId")
        expect("logon: the user whose logon counts", text(task, "./Triggers/LogonTrigger/UserId"), user)
        if task.find("./%sTriggers/%sCalendarTrigger" % (NS, NS)) is not None:
            failures.append("logon: a calendar trigger as well")
        expect("logon: arguments", text(task, "./Actions/Exec/Arguments"), 'backup "%s" --keep 2 --buttons' % backups)
    # A folder named from here is named in full: the task runs elsewhere.
    task = definition("daily", "--folder", "relative")
    if task is not None:
        here = os.getcwd()
        expect("a relative folder", text(task, "./Actions/Exec/Arguments"),
               'backup "%s" --keep 10' % (seen(os.path.join(here, "relative"))))
    # A folder whose name ends in a separator stays one argument.
    ending = seen(scratch) + "\\"
    task = definition("daily", "--folder", ending)
    if task is not None:
        expect("a trailing separator", text(task, "./Actions/Exec/Arguments"), 'backup "%s\\" --keep 10' % ending)

    # A folder whose name holds what XML escapes and double-byte characters
    # whose second byte is a backslash (表 ソ 能).
    odd = seen(os.path.join(scratch, "a&b<c>'表ソ能"))
    task = definition("daily", "--folder", odd)
    if task is not None:
        expect("an odd folder: arguments", text(task, "./Actions/Exec/Arguments"), 'backup "%s" --keep 10' % odd)
        expect("an odd folder: description", text(task, "./RegistrationInfo/Description"),
               'kbk schedule daily --at 12:30 --folder "%s" --keep 10' % odd)
    # A control character has no place in the definition.
    run("schedule", "daily", "--folder", seen(os.path.join(scratch, "a\x01b")), "--dry-run", code=2)

    for argv in (["schedule", "weekly"], ["schedule", "daily", "--at", "24:00"], ["schedule", "daily", "--at", "7:05"],
                 ["schedule", "logon", "--at", "07:00"], ["schedule", "daily", "--keep", "0"],
                 ["schedule", "off", "--keep", "3"], ["schedule", "--dry-run"]):
        run(*argv, code=2)

    if not wine:
        for argv in (["schedule", "daily"], ["schedule"], ["schedule", "off"]):
            out, err, code = run(*argv, code=21)
            if "Task Scheduler" not in err:
                failures.append("%s: no word of the Task Scheduler: %s" % (" ".join(argv), err))
    else:
        folder = os.path.join(scratch, "auto")
        run("schedule", "off", code=None)
        out, _, _ = run("schedule", "daily", "--at", "07:05", "--folder", seen(folder), "--keep", "3")
        if not os.path.isdir(folder):
            failures.append("schedule daily: the folder was not made")
        out, _, _ = run("schedule")
        if "--keep 3" not in out or "another program" in out:
            failures.append("schedule: the registered task is not shown as ours:\n" + out)
        # Another program's task of the same name is never taken over unasked.
        subprocess.run(["bash", wine, other], env=env, capture_output=True, timeout=120, check=True)
        run("schedule", "daily", code=22)
        run("schedule", "off", code=22)
        out, _, _ = run("schedule")
        if "another program" not in out:
            failures.append("schedule: another program's task shown as ours:\n" + out)
        run("schedule", "daily", "--folder", seen(folder), "--keep", "3", "--replace")
        out, _, _ = run("schedule")
        if "another program" in out:
            failures.append("schedule --replace: the task is still the other program's:\n" + out)
        # The Scheduler takes the definition of a folder with an ampersand and
        # double-byte names (it parses it) and gives their names back whole.
        odd = os.path.join(scratch, "x&y表ソ能")
        run("schedule", "daily", "--folder", seen(odd), "--keep", "3")
        out, _, _ = run("schedule")
        if '--folder "%s" --keep 3' % seen(odd) not in out:
            failures.append("schedule: the registered folder %r is not given back:\n%s" % (seen(odd), out))
        # A folder that cannot be made registers nothing.
        run("schedule", "daily", "--folder", seen(os.path.join(scratch, "no", "such", "folder")), code=9)
        out, _, _ = run("schedule")
        if "--keep 3" not in out:
            failures.append("a refused schedule changed the registered task:\n" + out)
        # The action's command line, run by hand as the Scheduler runs it.
        twin = os.path.join(os.path.dirname(os.path.abspath(kbk)), "kbkw.exe")
        for _ in range(5):
            run("backup", seen(folder), "--keep", "3", program=twin)
        made = sorted(n for n in os.listdir(folder) if n.startswith("KBackup-"))
        if len(made) != 3 or any(not open(os.path.join(folder, n), "rb").read().startswith(b"[KBKFileHeader]")
                                 for n in made):
            failures.append("the scheduled command line left %s, wanted the newest 3 backups" % made)
        run("schedule", "off")
        out, _, _ = run("schedule")
        if "No automatic backup" not in out:
            failures.append("schedule off: still registered:\n" + out)
        run("schedule", "off")  # nothing left to remove is no failure
        print("schedule: registered, shown, refused beside another program's task, replaced, removed under Wine; "
              "the command line made %d rotated backups" % len(made))

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
