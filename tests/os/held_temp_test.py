#!/usr/bin/env python3
"""What a sweep may remove from a folder that other programs save into: a
temporary file that a live save holds is kept, whoever holds it -- a process
in another pid namespace (whose id means nothing here), a Windows program
under Wine beside a POSIX one, or the other way round -- and one whose saver
is gone is removed.

Then rounds of saves (one over a file, one under a new name whose first
choice is taken) beside a sweeper that sweeps the folder again and again, from
the native build when there is one: none may fail.

held_temp_test.py [--wine WINE_RUN] [--native NATIVE_HOLDER] HOLDER SCRATCH

KBK_SWEEP_ROUNDS sets the rounds of saves (default 100); KBK_SWEEP_PAUSE the
sweeper's pause between sweeps in microseconds (default 1000).
"""
import os, shutil, subprocess, sys, time

def main():
    args = sys.argv[1:]
    wine = native = None
    while args[0].startswith("--"):
        if args[0] == "--wine":
            wine, args = args[1], args[2:]
        elif args[0] == "--native":
            native, args = args[1], args[2:]
    holder, scratch = args
    if native is not None and not os.path.exists(native):
        print("held_temp: no native build at %s: the checks across Wine and POSIX are skipped" % native)
        native = None
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    failures = []

    def as_seen(path, windows):  # a path as the program sees it
        return "Z:" + os.path.abspath(path).replace("/", "\\") if windows else os.path.abspath(path)

    def command(program, windows, *argv, prefix=()):
        return list(prefix) + (["bash", wine] if windows else []) + [program] + list(argv)

    def temps(folder):
        return sorted(n for n in os.listdir(folder) if n.startswith("~kbk"))

    def hold(folder, program, windows, prefix=()):
        p = subprocess.Popen(command(program, windows, "hold", as_seen(folder, windows), "t.kbk", prefix=prefix),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = p.stdout.readline()
        if line.strip() != b"held":
            failures.append("%s: the holder did not start: %r %r" % (folder, line, p.stderr.read()))
            p.kill()
            return None
        return p

    def sweep(folder, program, windows, prefix=()):
        r = subprocess.run(command(program, windows, "sweep", as_seen(folder, windows), prefix=prefix),
                           capture_output=True, timeout=120)
        if r.returncode != 0:
            failures.append("%s: the sweep failed: %r" % (folder, r.stderr))

    def finish(p, folder, what):
        out, _ = p.communicate(b"go\n", timeout=120)
        target = os.path.join(folder, "t.kbk")
        whole = b"first half\r\nsecond half\r\n"
        if out.strip() != b"0" or not os.path.exists(target) or open(target, "rb").read() != whole:
            failures.append("%s: the held save did not end whole after the sweep (%r)" % (what, out))
        if temps(folder):
            failures.append("%s: left behind: %s" % (what, temps(folder)))

    def kept_while_held(name, holder_side, sweeper_side, prefix=(), sweeper_prefix=()):
        folder = os.path.join(scratch, name)
        os.makedirs(folder)
        p = hold(folder, *holder_side, prefix=prefix)
        if p is None:
            return
        held = temps(folder)
        if len(held) != 1:
            failures.append("%s: the holder's file is not there: %s" % (name, held))
        sweep(folder, *sweeper_side, prefix=sweeper_prefix)
        if temps(folder) != held:
            failures.append("%s: a sweep removed a file a live save holds" % name)
        finish(p, folder, name)
        print("held_temp: %-28s kept while held, whole afterwards" % name)

    def removed_when_dead(name, holder_side, sweeper_side):
        folder = os.path.join(scratch, name)
        os.makedirs(folder)
        p = hold(folder, *holder_side)
        if p is None:
            return
        p.kill()
        p.wait()
        for _ in range(50):  # Wine lets go of a killed program's files a moment later
            sweep(folder, *sweeper_side)
            if not temps(folder):
                break
            time.sleep(0.1)
        if temps(folder):
            failures.append("%s: a killed save's file was not swept: %s" % (name, temps(folder)))
        if os.path.exists(os.path.join(folder, "t.kbk")):
            failures.append("%s: a killed save put its file in place" % name)
        print("held_temp: %-28s removed once its saver was gone" % name)

    me = (holder, wine is not None)
    # A process in a pid namespace of its own sees no other process, so only
    # the lock can tell it that a file is held.
    other = ("unshare", "--pid", "--fork")
    if subprocess.run(list(other) + ["true"], capture_output=True).returncode != 0:
        other = None
        print("held_temp: unshare --pid --fork is not allowed here: the other namespace is skipped")
    if wine is None:
        if other is not None:
            kept_while_held("held in another namespace", me, me, prefix=other)
            kept_while_held("swept from another namespace", me, me, sweeper_prefix=other)
        kept_while_held("same namespace", me, me)
    else:
        kept_while_held("Wine beside Wine", me, me)
        if native is not None:
            kept_while_held("Wine held, POSIX sweeps", me, (native, False), sweeper_prefix=other or ())
            kept_while_held("POSIX held, Wine sweeps", (native, False), me)
    removed_when_dead("killed", me, me)

    # A file of our naming that no process holds (an older version's, or a
    # dead one's of an id that cannot be) goes; anything else stays.
    folder = os.path.join(scratch, "unheld")
    os.makedirs(folder)
    for name in ("~kbkfffffff0_0123456789abcdef.tmp", "~kbkfffffff1_7.tmp", "~kbkfffffff2_x.tmp", "notes.txt"):
        open(os.path.join(folder, name), "wb").write(b"x")
    sweep(folder, *me)
    left = sorted(os.listdir(folder))
    if left != ["notes.txt", "~kbkfffffff2_x.tmp"]:
        failures.append("unheld: the sweep left %s" % left)

    # Saves beside a sweeper that hardly rests: a save's file is held from its
    # creation to its new name, across a name found taken too.
    rounds = int(os.environ.get("KBK_SWEEP_ROUNDS", "100"))
    pause = os.environ.get("KBK_SWEEP_PAUSE", "1000")
    folder = os.path.join(scratch, "swept")
    os.makedirs(folder)
    sweeper_side = (native, False) if native is not None else me
    sweeper = subprocess.Popen(command(sweeper_side[0], sweeper_side[1], "sweeping", as_seen(folder, sweeper_side[1]),
                                       pause), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if sweeper.stdout.readline().strip() != b"sweeping":
        failures.append("swept: the sweeper did not start: %r" % sweeper.stderr.read())
        sweeper.kill()
    else:
        r = subprocess.run(command(holder, wine is not None, "saves", as_seen(folder, wine is not None), str(rounds)),
                           capture_output=True, timeout=600)
        out, _ = sweeper.communicate(b"stop\n", timeout=120)
        failed = r.stdout.strip().decode() if r.returncode == 0 else "?"
        print("held_temp: %d rounds of two saves beside a %s sweeper (%s sweeps, %s us apart): %s failed" %
              (rounds, "native" if sweeper_side[1] is False and wine is not None else "", out.strip().decode(), pause,
               failed))
        if failed != "0":
            failures.append("swept: %s of %d saves failed beside the sweeper (%r)" % (failed, 2 * rounds, r.stderr))
        if temps(folder):
            failures.append("swept: left behind: %s" % temps(folder))

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
