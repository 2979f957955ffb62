#!/usr/bin/env python3
"""Runs the real kbk program as a script would: its exit codes, its streams
in the terminal's encoding and as JSON, a scheduled run with --keep, a
restore undone by `kbk undo`, the JSON's way back through a pipe, and a move
to a new PC (some groups restored, their paths relocated), on a stand-in
launcher of its own.

kbk_run_test.py [--wine WINE_RUN] KBK FIXTURES SCRATCH
"""
import json, os, pty, select, shutil, subprocess, sys

def main():
    args = sys.argv[1:]
    wine = None
    if args[0] == "--wine":
        wine, args = args[1], args[2:]
    kbk, fixtures, scratch = args
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)

    def native(path):  # a path as the program sees it
        return "Z:" + os.path.abspath(path).replace("/", "\\") if wine else os.path.abspath(path)

    env = dict(os.environ)
    env["KBK_LAUNCHER_DATA"] = native(os.path.join(scratch, "launcher"))
    env["KBK_LANG"] = "en"  # the texts below are the English ones
    env.pop("KBK_BTN_VERSION", None)
    env.pop("KBK_OP_VERSION", None)
    if not wine:
        env["LC_ALL"] = "C.UTF-8"  # a UTF-8 terminal
    failures = []

    def run(*argv, code=0, input=None):
        cmd = ([wine] if wine else []) + [kbk] + list(argv)
        if input is None:
            p = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        else:
            p = subprocess.run(cmd, env=env, input=input, capture_output=True, timeout=120)
        if p.returncode != code:
            failures.append("%s: exit %d, wanted %d\n%s" % (" ".join(argv), p.returncode, code,
                                                            p.stderr.decode("utf-8", "replace")))
        return p

    # The terminal's encoding: UTF-8 natively; the console's code page (932)
    # for a pipe under Wine. JSON is UTF-8 everywhere.
    terminal = "cp932" if wine else "utf-8"
    rich = native(os.path.join(fixtures, "rich.kbk"))
    title = "ソフト整理ー[ポ]"

    p = run("--help")
    if b"exit codes:" not in p.stdout:
        failures.append("--help lists no exit codes")
    run("frob", code=2)
    run("check", native(os.path.join(scratch, "missing.kbk")), code=3)
    run("check", native(os.path.join(fixtures, "keyed.kbk")), code=7)

    p = run("show", rich)
    text = p.stdout.decode(terminal, "replace")
    if 'Title:    "%s"' % title not in text or "Ctrl+Alt+F5" not in text:
        failures.append("show: the title or hot key is not shown in the terminal's encoding:\n" + text)

    p = run("show", "--json", rich)
    try:
        shown = json.loads(p.stdout.decode("utf-8"))
        if shown["title"] != title or shown["groups"][0]["buttons"][0]["hotKeyText"] != "Ctrl+Alt+A":
            failures.append("show --json: wrong values: %r" % shown["title"])
    except (ValueError, KeyError, IndexError) as e:
        failures.append("show --json: not the JSON wanted: %s" % e)

    # A scheduled run: a backup a night, the newest two kept.
    nightly = os.path.join(scratch, "nightly")
    os.makedirs(nightly)
    written = []
    for _ in range(4):
        p = run("backup", native(nightly), "--keep", "2")
        written.append(p.stdout.decode(terminal).strip())
    left = sorted(os.listdir(nightly))
    if sorted(os.path.basename(w.replace("\\", "/")) for w in written[2:]) != left:
        failures.append("--keep 2 left %r after writing %r" % (left, written))

    # A restore and its undo give back the data from before.
    before = native(os.path.join(scratch, "before.kbk"))
    run("backup", before)
    run("restore", native(os.path.join(fixtures, "base.kbk")))
    p = run("diff", before, code=1)
    run("undo")
    p = run("diff", before, code=0)
    if b"No changes." not in p.stdout:
        failures.append("after undo the launcher differs from before:\n" + p.stdout.decode(terminal, "replace"))

    # In English nothing is said in Japanese (every path here is ASCII): the
    # question before a legacy file is converted, the restore's success, a
    # file too new, the undo.
    legacy = os.path.join(scratch, "legacy.kbk")
    shutil.copy(os.path.join(fixtures, "keyed.kbk"), legacy)
    too_new = os.path.join(scratch, "too-new.kbk")
    with open(too_new, "wb") as f:
        f.write(b"[KBKFileHeader]\r\nBtnInfoVer=40\r\n")
    for argv, code, said in [
        (["restore", native(legacy)], 11, "Convert the file given to the new format?"),
        (["restore", native(legacy), "--yes"], 0, "The backup file was loaded successfully."),
        (["restore", native(too_new)], 8, "This version cannot load it."),
        (["undo"], 0, "The backup file was loaded successfully."),
    ]:
        p = run(*argv, code=code)
        if any(b >= 0x80 for b in p.stdout + p.stderr) or said.encode() not in p.stderr:
            failures.append("%s in English: not %r, or not in English:\n%s" % (
                " ".join(argv), said, p.stderr.decode(terminal, "replace")))

    # show --json and back through a pipe: the same bytes.
    p = run("show", "--json", rich)
    back = os.path.join(scratch, "back.kbk")
    run("import", "-", "-o", native(back), input=p.stdout)
    with open(os.path.join(fixtures, "rich.kbk"), "rb") as a, open(back, "rb") as b:
        if a.read() != b.read():
            failures.append("import of show --json's output is not the file it came from")

    # A new PC: the old PC's backup (the demo launcher), a launcher set up
    # since, one group back from the old backup with its folder moved.
    old = native(os.path.join(scratch, "old-pc.kbk"))
    run("backup", old)  # the demo launcher, as the undo above left it
    p = run("relocate", old, "--from", "C:\\Windows", "--to", "E:\\Win", "--dry-run")
    text = p.stdout.decode(terminal, "replace")
    if "E:\\Win\\System32\\notepad.exe" not in text or "paths would change" not in text:
        failures.append("relocate --dry-run did not list the changes:\n" + text)
    run("restore", native(os.path.join(fixtures, "base.kbk")))
    run("restore", old, "--groups", "2", "--relocate", "C:\\ソース=D:\\ソース")
    now = native(os.path.join(scratch, "now.kbk"))
    run("backup", now)
    try:
        groups = {g["group"]: g for g in json.loads(run("show", "--json", now).stdout.decode("utf-8"))["groups"]}
        if groups[2]["buttons"][0]["command1"]["path"] != "D:\\ソース" or groups[0]["title"] != "ソース":
            failures.append("restore --groups 2 --relocate: not the groups wanted: %r" % groups)
    except (ValueError, KeyError, IndexError) as e:
        failures.append("restore --groups: the launcher's backup is not the JSON wanted: %s" % e)

    # Where the launcher keeps its data, and which build this is.
    p = run("info")
    text = p.stdout.decode(terminal, "replace").replace("\r\n", "\n")
    build = "native (not Windows)"
    if wine:
        with open(kbk, "rb") as f:
            head = f.read(4096)
        pe = int.from_bytes(head[0x3C:0x40], "little")
        build = {0x14C: "x86 (32-bit)", 0x8664: "x64 (64-bit)"}[int.from_bytes(head[pe + 4:pe + 6], "little")]
    for want in ("User data folder:  " + env["KBK_LAUNCHER_DATA"] + "\n",
                 "Undo folder:       " + env["KBK_LAUNCHER_DATA"] + ("\\" if wine else "/") + "Undo\n",
                 "Data versions:     buttons 30 (level 3), settings 20 (level 2)\n", "Build:             " + build + "\n"):
        if want not in text:
            failures.append("info does not say %r:\n%s" % (want, text))

    # Nothing loadable, nothing matched: no success.
    env["KBK_BTN_VERSION"], env["KBK_OP_VERSION"] = "40", "30"
    p = run("check", rich, code=24)
    if b"nothing would be loaded" not in p.stdout:
        failures.append("check with a launcher at 40 / 30 does not say that nothing would be loaded")
    del env["KBK_BTN_VERSION"], env["KBK_OP_VERSION"]
    empty = os.path.join(scratch, "empty.kbk")
    run("import", "-", "-o", native(empty), input=b"{}", code=24)
    run("relocate", rich, "--from", "Q:\\none", "--to", "D:\\x", code=25)
    if os.path.exists(empty):
        failures.append("import of {} wrote a file")
    # A refusal of import quotes bytes that are no character as escapes, in
    # the terminal's encoding.
    p = run("import", "-", "-o", native(empty), input=b'{"title": "\x82"}', code=18)
    if b"\\x82" not in p.stderr or b"\x82\"" in p.stderr:
        failures.append("import's refusal does not show the lone lead byte as an escape: %r" % p.stderr)

    # Away from the launcher: kbk in a folder without its DLLs still reads,
    # checks, relocates and imports backup files; what calls the launcher
    # says that it is missing (under Wine a call to an unbound operation
    # would crash).
    if wine:
        away = os.path.join(scratch, "away")
        os.makedirs(away)
        shutil.copy(kbk, away)
        alone = os.path.join(away, os.path.basename(kbk))
        out = native(os.path.join(away, "out.kbk"))
        keyed = native(os.path.join(fixtures, "keyed.kbk"))
        cases = [
            (["show", rich], 0), (["show", "--json", rich], 0), (["diff", rich, rich], 0), (["check", rich], 0),
            (["check", keyed], 7), (["relocate", rich, "--from", "C:\\", "--to", "D:\\", "-o", out], 0),
            (["convert", rich, "-o", out], 0), (["show", keyed], 16), (["convert", keyed, "-o", out], 16),
            (["diff", rich], 16), (["backup", out], 16), (["restore", rich], 16), (["undo"], 16), (["info"], 16),
        ]
        for argv, code in cases:
            p = subprocess.run([wine, alone] + argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            if p.returncode != code:
                failures.append("without the launcher, %s: exit %d, wanted %d\n%s" % (
                    " ".join(argv), p.returncode, code, p.stderr.decode("cp932", "replace")))
            if code == 16 and (b"KStdLib.dll cannot be found." not in p.stderr or any(b >= 0x80 for b in p.stderr)):
                failures.append("without the launcher, %s does not say in English that KStdLib.dll is missing: %r" %
                                (" ".join(argv), p.stderr))
        p = subprocess.run([wine, alone, "check", rich], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=120)
        if b"not compared with the launcher's (no launcher)" not in p.stdout:
            failures.append("check without the launcher does not say that the levels were not compared:\n" +
                            p.stdout.decode("cp932", "replace"))
        # It does without the launcher: its refusal is not passed on.
        if b"KStdLib.dll" in p.stderr or b"were not compared" not in p.stderr:
            failures.append("check without the launcher: %r" % p.stderr)

    # A title the code page cannot hold is refused, never stored as "??"
    # (under Wine argv is in the ANSI code page, which lacks the emoji).
    emoji = native(os.path.join(scratch, "emoji.kbk"))
    p = run("backup", emoji, "--title", "mine \U0001F600", code=2)
    wanted = (b"kbk: --title: holds characters that this system's code page cannot hold" if wine else
              b"kbk: backup: the title holds characters that Shift_JIS cannot hold")
    if wanted not in p.stderr or os.path.exists(os.path.join(scratch, "emoji.kbk")):
        failures.append("backup --title with an emoji: %r" % p.stderr)

    # A save that fails says which file and what the system said (exit 9).
    def refused(argv, path, reason):
        p = run(*argv, code=9)
        line = "kbk: %s: could not be written: %s" % (path, reason)
        if line not in p.stderr.decode(terminal, "replace"):
            failures.append("%s: not told %r:\n%s" % (" ".join(argv), line, p.stderr.decode(terminal, "replace")))

    missing = native(os.path.join(scratch, "no", "x.kbk"))
    refused(["backup", missing], missing, "the folder it goes in does not exist")
    locked = os.path.join(scratch, "locked.kbk")
    with open(locked, "wb") as f:
        f.write(b"mine")
    os.chmod(locked, 0o444)  # the read-only attribute under Wine
    refused(["relocate", rich, "--from", "C:\\", "--to", "D:\\", "-o", native(locked)], native(locked),
            "access is denied")
    with open(locked, "rb") as f:
        if f.read() != b"mine":
            failures.append("a read-only file was written over")
    if wine:
        for name in ["a<b.kbk", "CON", "lpt1.kbk"]:
            target = native(os.path.join(scratch, name))
            refused(["backup", target], target, "the system does not allow this name")

    # The user's language: under Wine the UI language of the Japanese prefix
    # (0x0411), or English with another locale (C.UTF-8: 0x0409); natively the
    # locale; KBK_LANG over both.
    # The streams as a script receives them, byte for byte.
    def spoken(extra, argv, code, program=kbk):
        e = dict(env)
        for name in ["LANG", "LC_ALL", "LC_MESSAGES", "KBK_LANG", "KBK_WINE_LOCALE"]:
            e.pop(name, None)
        e.update(extra)
        p = subprocess.run(([wine] if wine else []) + [program] + argv, env=e, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        if p.returncode != code:
            failures.append("%s %s with %r: exit %d, wanted %d" % (program, " ".join(argv), extra, p.returncode, code))
        return p

    missing = native(os.path.join(scratch, "none.kbk"))
    end = "\r\n" if wine else "\n"  # a Windows program's text streams
    ja_missing = "kbk: %s: そのファイルはありません%s" % (missing, end)
    en_missing = "kbk: %s: there is no such file%s" % (missing, end)
    if wine:
        japanese = {}  # wine-run.sh's own: the Japanese prefix, no KBK_LANG
        other = {"KBK_WINE_LOCALE": "C.UTF-8"}
    else:
        japanese = {"LANG": "ja_JP.UTF-8"}
        other = {"LANG": "ja_JP.UTF-8", "LC_ALL": "C.UTF-8"}
    # (what, environment, the message wanted, the help's first words or None)
    cases = [
        ("Japanese", japanese, ja_missing, ("使い方: kbk restore", "終了コード:")),
        ("another language", other, en_missing, ("usage: kbk restore", "exit codes:")),
        ("KBK_LANG=en in Japanese", dict(japanese, KBK_LANG="en"), en_missing, None),
        # Under Wine the other locale's code page (1252) cannot show Japanese:
        # English then, never question marks.
        ("KBK_LANG=ja in another language", dict(other, KBK_LANG="ja"), en_missing if wine else ja_missing, None),
    ]
    for name, extra, message, help_text in cases:
        p = spoken(extra, ["check", missing], 3)
        if p.stderr != message.encode(terminal):
            failures.append("%s: check: %r, wanted %r" % (name, p.stderr, message.encode(terminal)))
        # A result's labels speak the message's language, never question marks.
        label = "  buttons:  " if message == en_missing else "  ボタン:   "
        p = spoken(extra, ["check", rich], 0)
        if (label + "data version" if message == en_missing else label).encode(terminal) not in p.stdout \
                or b"?" in p.stdout:
            failures.append("%s: check's labels are not %r:\n%r" % (name, label, p.stdout))
        if help_text is not None:
            text = spoken(extra, ["restore", "--help"], 0).stdout.decode(terminal, "replace").replace("\r\n", "\n")
            if not text.startswith(help_text[0]) or "\n" + help_text[1] + "\n" not in text:
                failures.append("%s: restore --help:\n%s" % (name, text))
            # The build is named in the same language as the rest of info.
            text = spoken(extra, ["info"], 0).stdout.decode(terminal, "replace").replace("\r\n", "\n")
            bits = {"x86 (32-bit)": "x86 (32 ビット)", "x64 (64-bit)": "x64 (64 ビット)", "native (not Windows)": "ネイティブ (Windows 以外)"}
            want = ("ビルド:                  " + bits[build] if help_text[0].startswith("使い方") else
                    "Build:             " + build) + "\n"
            if want not in text:
                failures.append("%s: info does not say %r:\n%s" % (name, want, text))
            if wine:  # kbkw.exe, which the scheduled backups run, speaks the same
                p = spoken(extra, ["check", missing], 3, os.path.join(os.path.dirname(os.path.abspath(kbk)), "kbkw.exe"))
                if p.stderr != message.encode(terminal):
                    failures.append("%s: kbkw check: %r, wanted %r" % (name, p.stderr, message.encode(terminal)))

    # A Windows console is given characters, whatever its code page: Japanese
    # under code page 437, a title beside English on a Western system.
    if wine:
        def console(extra, command):  # what the terminal behind the console shows (UTF-8)
            e = dict(env)
            e.pop("KBK_LANG", None)
            e.update(extra)
            master, slave = pty.openpty()
            p = subprocess.Popen([wine] + command, env=e, stdin=slave, stdout=slave, stderr=slave, close_fds=True)
            os.close(slave)
            shown = b""
            while select.select([master], [], [], 120)[0]:
                try:
                    data = os.read(master, 4096)
                except OSError:  # the program has ended
                    break
                if not data:
                    break
                shown += data
            os.close(master)
            p.wait(timeout=120)
            return shown.decode("utf-8", "replace")
        shown = console({"KBK_LANG": "ja"}, ["cmd", "/c", "chcp 437 >nul & %s show %s" % (native(kbk), rich)])
        for want in ('タイトル: "%s"' % title, "形式:     新しい形式"):
            if want not in shown:
                failures.append("a console of code page 437 does not show %r:\n%s" % (want, shown))
        shown = console({"KBK_LANG": "en", "KBK_WINE_LOCALE": "C.UTF-8"}, [kbk, "show", rich])
        if 'Title:    "%s"' % title not in shown or "Format:   current layout" not in shown:
            failures.append("a console of a Western code page does not show the title beside English:\n" + shown)

    for f in failures:
        print("FAIL:", f)
    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
