#!/usr/bin/env python3
"""kbk.exe beside the launcher's DLLs as a user unpacks it: each stand-in
variant of the build (backup, restore, diff), and the DLLs missing, of the
other architecture and without an operation (exit code 16, the program's
text on the error stream, in English the same in English; help needs no
DLLs).

kbk_binding_run.py WINE_RUN BIN PARTIAL_DIR STRINGS_TXT SCRATCH
"""
import os, re, shutil, struct, subprocess, sys

NO_LAUNCHER = 16


def main():
    wine, bin_dir, partial_dir, strings_txt, scratch = sys.argv[1:]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    failures = []

    def native(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    texts = {}
    for line in open(strings_txt, encoding="utf-8"):
        key, _, text = line.rstrip("\n").partition("\t")
        texts[key] = text.replace("\\n", "\n")

    def program_text(id, *args):
        it = iter(args)
        return re.sub(r"%(s|lu)", lambda m: next(it), texts[id])

    with open(os.path.join(bin_dir, "kbk.exe"), "rb") as f:
        head = f.read(4096)
    machine = struct.unpack_from("<H", head, struct.unpack_from("<I", head, 60)[0] + 4)[0]
    arch, other, other_bits, other_machine = (("x86", "x64", "64", 0x8664) if machine == 0x14C
                                              else ("x64", "x86", "32", 0x14C))

    def install(name, dlls):
        folder = os.path.join(scratch, name)
        os.makedirs(folder)
        shutil.copy(os.path.join(bin_dir, "kbk.exe"), folder)
        for source, dll in dlls:
            if isinstance(source, bytes):
                open(os.path.join(folder, dll), "wb").write(source)
            else:
                shutil.copy(os.path.join(source, dll), folder)
        return folder

    def run(folder, *argv, code=0, data="data", lang="en"):
        env = dict(os.environ, KBK_LAUNCHER_DATA=native(os.path.join(scratch, data)), KBK_LANG=lang)
        p = subprocess.run([wine, os.path.join(folder, "kbk.exe")] + list(argv), env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        err = p.stderr.decode("cp932", "replace")
        if p.returncode != code:
            failures.append("%s %s: exit %d, wanted %d\n%s" % (os.path.basename(folder), " ".join(argv),
                                                               p.returncode, code, err))
        return err

    # Every stand-in pair of this build.
    variants = [("cdecl", bin_dir)]
    standins = os.path.join(bin_dir, "standins")
    if os.path.isdir(standins):
        variants += [(v, os.path.join(standins, v)) for v in sorted(os.listdir(standins))]
    for name, source in variants:
        folder = install(name, [(source, "KStdLib.dll"), (source, "KavelDlg.dll")])
        backup = native(os.path.join(scratch, name + ".kbk"))
        run(folder, "backup", backup, data="data-" + name)
        run(folder, "restore", "--yes", backup, data="data-" + name)
        run(folder, "diff", backup, data="data-" + name)

    # What the user is told when the DLLs cannot be used.
    pe = bytearray(512)
    pe[0:2] = b"MZ"
    struct.pack_into("<I", pe, 60, 0x80)
    pe[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<H", pe, 0x84, other_machine)
    # In Japanese the program's own text; in English the same in English.
    cases = [
        ("alone", [], program_text("13", "KStdLib.dll"), "kbk: KStdLib.dll cannot be found.\n"),
        ("no-kaveldlg", [(bin_dir, "KStdLib.dll")], program_text("13", "KavelDlg.dll"),
         "kbk: KavelDlg.dll cannot be found.\n"),
        ("other-arch", [(bytes(pe), "KStdLib.dll"), (bin_dir, "KavelDlg.dll")],
         program_text("14", "KStdLib.dll", other_bits, arch, other),
         "kbk: KStdLib.dll is for %s-bit programs, so this KBackup (%s build) cannot use it.\n"
         "Put the %s build of KBackup in the Kavel launcher's folder and use that.\n" % (other_bits, arch, other)),
        ("partial", [(partial_dir, "KStdLib.dll"), (bin_dir, "KavelDlg.dll")],
         program_text("15", "KStdLib.dll", "GetOpStr"), "kbk: KStdLib.dll has no GetOpStr.\n"),
    ]
    for name, dlls, japanese, english in cases:
        folder = install(name, dlls)
        # A command that reads the launcher (check of a file no longer needs it).
        for lang, told in (("ja", japanese), ("en", english)):
            err = run(folder, "info", code=NO_LAUNCHER, lang=lang).replace("\r\n", "\n")
            if told not in err or (lang == "en" and any(ord(c) >= 0x80 for c in err)):
                failures.append("%s in %s: stderr is %r, wanted %r" % (name, lang, err, told))
    run(os.path.join(scratch, "alone"), "--help")

    for f in failures:
        print("FAIL:", f)
    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
