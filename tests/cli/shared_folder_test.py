#!/usr/bin/env python3
"""Backups into one folder from processes that cannot see each other: kbk in
this pid namespace and kbk in another one (natively), or kbk.exe under Wine
and the native kbk. Each round the two write large backups into the folder
at once -- one over an existing file, one into a new file, and two dated
ones -- and every sweep of the folder runs beside the other's live save.
Every backup reported written must be whole and equal the backup made
alone; every failure must leave the old file; two dated backups must be two
files; nothing temporary may be left.

shared_folder_test.py [--wine WINE_RUN] [--other OTHER_KBK] KBK SCRATCH

KBK_SHARED_ROUNDS sets the rounds (default 12, 6 under Wine); the launcher
holds KBK_SHARED_BUTTONS buttons (default 25000).
"""
import os, shutil, subprocess, sys

def backup_file(buttons):
    """A current-layout backup of `buttons` buttons in 50 groups, Shift_JIS."""
    lines = ["[KBKFileHeader]", "Comment=big", "BtnInfoVer=30", "OpDataVer=20", "[Option]",
             "ActStyle=1536", "SGroup=0", "MaxGroup=50", "TipTextTime=0", "[BtnInfo]"]
    per = (buttons + 49) // 50
    for g in range(50):
        lines.append("%02dGroupTitle=グループ%d" % (g, g))
        for i in range(min(per, buttons - g * per)):
            lines += ["%02d_%03dTitle=ソフト%d" % (g, i, i), "%02d_%03dFile1=C:\\表示\\ソフト%d.exe" % (g, i, i),
                      "%02d_%03dPath1=C:\\表示" % (g, i), "%02d_%03dFlag=0" % (g, i)]
    return ("\r\n".join(lines) + "\r\n").encode("cp932")

def main():
    args = sys.argv[1:]
    wine = other = None
    while args[0].startswith("--"):
        if args[0] == "--wine":
            wine, args = args[1], args[2:]
        elif args[0] == "--other":
            other, args = args[1], args[2:]
    kbk, scratch = args
    if other is not None and not os.path.exists(other):
        print("shared_folder: no native kbk at %s: skipped" % other)
        return 0
    rounds = int(os.environ.get("KBK_SHARED_ROUNDS", "6" if wine else "12"))
    buttons = int(os.environ.get("KBK_SHARED_BUTTONS", "25000"))
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    failures = []

    namespace = ["unshare", "--pid", "--fork"]
    if subprocess.run(namespace + ["true"], capture_output=True).returncode != 0:
        namespace = []
        print("shared_folder: unshare --pid --fork is not allowed here: both run in this namespace")

    # Two sides: (program, runs under Wine, command prefix, launcher folder).
    # Natively the same kbk in two pid namespaces; under Wine, kbk.exe and the
    # native kbk in a namespace of its own.
    if wine is None:
        sides = [(kbk, False, [], "launcher-a"), (kbk, False, namespace, "launcher-b")]
    elif other is not None:
        sides = [(kbk, True, [], "launcher-a"), (other, False, namespace, "launcher-b")]
    else:
        sides = [(kbk, True, [], "launcher-a"), (kbk, True, [], "launcher-b")]

    def seen(path, windows):
        return "Z:" + os.path.abspath(path).replace("/", "\\") if windows else os.path.abspath(path)

    def command(side, *argv):
        program, windows, prefix, launcher = side
        cmd = list(prefix) + (["bash", wine] if windows else []) + [program]
        return cmd + [seen(a[1:], windows) if a.startswith("@") else a for a in argv]

    def env(side):
        e = dict(os.environ)
        e["KBK_LAUNCHER_DATA"] = seen(os.path.join(scratch, side[3]), side[1])
        e["KBK_LANG"] = "en"  # the texts looked for are the English ones
        e.pop("KBK_BTN_VERSION", None)
        e.pop("KBK_OP_VERSION", None)
        return e

    def run(side, *argv):
        return subprocess.run(command(side, *argv), env=env(side), stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=600)

    # Both launchers hold the same large registration.
    big = os.path.join(scratch, "big.kbk")
    open(big, "wb").write(backup_file(buttons))
    for side in sides:
        r = run(side, "restore", "@" + big, "--yes")
        if r.returncode != 0:
            print("FAIL: the launcher could not be filled: %r" % r.stderr)
            return 1
    alone = []
    for n, side in enumerate(sides):
        path = os.path.join(scratch, "alone-%d.kbk" % n)
        r = run(side, "backup", "@" + path, "--title", "round")
        if r.returncode != 0:
            print("FAIL: a backup alone failed: %r" % r.stderr)
            return 1
        alone.append(open(path, "rb").read())
    if alone[0] != alone[1]:
        print("FAIL: the two sides' backups made alone differ")
        return 1
    whole = alone[0]

    folder = os.path.join(scratch, "shared")
    os.makedirs(folder)
    old = b"[KBKFileHeader]\r\nComment=the old backup\r\n"
    counts = {"written": 0, "failed": 0, "dated": 0}
    for k in range(rounds):
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        over = os.path.join(folder, "over.kbk")
        open(over, "wb").write(old)
        # Side 0 writes over the existing file and a dated one; side 1 a new
        # file and a dated one; all four at once.
        jobs = [(sides[0], ("backup", "@" + over, "--title", "round"), over),
                (sides[1], ("backup", "@" + os.path.join(folder, "new.kbk"), "--title", "round"),
                 os.path.join(folder, "new.kbk")),
                (sides[0], ("backup", "@" + folder, "--title", "round"), None),
                (sides[1], ("backup", "@" + folder, "--title", "round"), None)]
        procs = [subprocess.Popen(command(s, *a), env=env(s), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE) for s, a, _ in jobs]
        results = [(p.communicate(timeout=600), p.returncode) for p in procs]
        dated = []
        for (side, argv, target), ((out, err), code) in zip(jobs, results):
            what = "round %d, %s" % (k, " ".join(argv[:2]))
            if target is None:
                if code == 0:
                    dated.append(out.decode("cp932" if side[1] else "utf-8").strip())
                continue
            now = open(target, "rb").read() if os.path.exists(target) else None
            if code == 0:
                counts["written"] += 1
                if now != whole:
                    failures.append("%s: reported written, but the file is %s" %
                                    (what, "missing" if now is None else "%d bytes, not the whole backup" % len(now)))
            else:
                counts["failed"] += 1
                if now != (old if target == over else None):
                    failures.append("%s: failed (%d) but did not leave the old file: %r" % (what, code, err))
        counts["dated"] += len(dated)
        names = sorted(n for n in os.listdir(folder) if n.startswith("KBackup-"))
        if len(set(dated)) != len(dated) or len(names) != len(dated):
            failures.append("round %d: %d dated backups reported (%s), %d files there (%s)" %
                            (k, len(dated), dated, len(names), names))
        for name in names:
            if open(os.path.join(folder, name), "rb").read() != whole:
                failures.append("round %d: the dated backup %s is not whole" % (k, name))
        left = [n for n in os.listdir(folder) if n.startswith("~kbk")]
        if left:
            failures.append("round %d: left behind: %s" % (k, left))
    print("shared_folder: %d rounds of four backups of %d buttons at once (%s): %d written whole, %d failed "
          "leaving the old file, %d dated backups each in a file of its own" %
          (rounds, buttons, "kbk.exe under Wine and the native kbk" if other else
           "kbk.exe and kbk.exe under Wine" if wine else "two pid namespaces" if namespace else "one namespace",
           counts["written"], counts["failed"], counts["dated"]))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
