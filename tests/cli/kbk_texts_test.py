#!/usr/bin/env python3
"""The generator of kbk's texts refuses tables that do not match: a text one
language lacks or has beyond the other, other placeholders, a stray %, a
character the language's code page lacks, a {@N} the dialog's table lacks; it
accepts the project's own tables, lines that continue an entry and a {@N}
taken from the dialog's table with its %s numbered.

kbk_texts_test.py GEN_KBK_TEXTS EN JA SCRATCH STRINGS
"""
import os, shutil, subprocess, sys

gen, en, ja, scratch, strings = sys.argv[1:6]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
failures = []


# A dialog's table for the {@N} cases.
DIALOG = os.path.join(scratch, "dialog_strings.txt")
with open(DIALOG, "w", encoding="utf-8") as f:
    f.write("# ids\n7\t%sは%sです\n8\t一行目\\n二行目\n9\t%lu 個\n")


def run(en_text, ja_text, name):
    a, b = os.path.join(scratch, name + "_en.txt"), os.path.join(scratch, name + "_ja.txt")
    with open(a, "w", encoding="utf-8") as f:
        f.write(en_text)
    with open(b, "w", encoding="utf-8") as f:
        f.write(ja_text)
    out = os.path.join(scratch, name)
    p = subprocess.run([sys.executable, gen, a, b, out, DIALOG], capture_output=True, text=True)
    return p, out


EN = "KM_A\tone %1 and %2\nKM_B\tfirst line\n\tsecond line\\n\n"
cases = [
    ("missing", "KM_A\t%2 と %1\n", "KM_B is missing"),
    ("extra", "KM_A\t%2 と %1\nKM_B\tx\nKM_C\ty\n", "KM_C is not in"),
    ("other placeholders", "KM_A\t%1 だけ\nKM_B\tx\n", "KM_A: placeholders [1]"),
    ("a placeholder more", "KM_A\t%1 %2 %3\nKM_B\tx\n", "KM_A: placeholders [1, 2, 3]"),
    ("a stray percent", "KM_A\t%2 と %1 100%\nKM_B\tx\n", "KM_A: a %"),
    ("twice", "KM_A\t%2 と %1\nKM_A\t%1%2\nKM_B\tx\n", "KM_A given twice"),
    ("no code page 932 form", "KM_A\t%2 と %1\nKM_B\tx — y\n", "KM_B: '—' is not in cp932"),
    ("no such dialog string", "KM_A\t%2 と %1\nKM_B\t{@6}\n", "KM_B: no string 6 in the dialog's table"),
    ("a dialog string's %lu", "KM_A\t%2 と %1\nKM_B\t{@9}\n", "KM_B: string 9 has a % that is no %s"),
    ("a dialog string's placeholders", "KM_A\t%2 と %1\nKM_B\t{@7}\n", "KM_B: placeholders [1, 2]"),
]
for name, ja_text, expected in cases:
    p, out = run(EN, ja_text, name.replace(" ", "_"))
    if p.returncode != 1 or expected not in p.stderr or os.path.exists(out):
        failures.append("%s: exit %d, %r" % (name, p.returncode, p.stderr))

# Matching tables: the Japanese order and word order are free, %% is a percent.
p, out = run(EN + "KM_P\t100%%\n", "KM_B\t一行目\n\t二行目\\n\nKM_A\t%2 と %1\nKM_P\t100%%\n", "good")
if p.returncode != 0:
    failures.append("matching tables refused: " + p.stderr)
else:
    with open(os.path.join(out, "kbk_msgs.rc"), encoding="utf-8") as f:
        rc = f.read()
    for want in ('LANGUAGE 0x09, 0x01', 'LANGUAGE 0x11, 0x01', '2001, "first line\\nsecond line\\n"',
                 '2001, "一行目\\n二行目\\n"', '2000, "%2 と %1"'):
        if want not in rc:
            failures.append("kbk_msgs.rc lacks %r" % want)

# A dialog's string in place of {@N}, its %s numbered in order, its \\n a line feed.
p, out = run("KM_A\t%1 is %2\nKM_B\tx: y\n", "KM_A\t{@7}\nKM_B\tx: {@8}。\n", "dialog")
if p.returncode != 0:
    failures.append("a table with {@N} refused: " + p.stderr)
else:
    with open(os.path.join(out, "kbk_msgs.rc"), encoding="utf-8") as f:
        rc = f.read()
    for want in ('2000, "%1は%2です"', '2001, "x: 一行目\\n二行目。"'):
        if want not in rc:
            failures.append("kbk_msgs.rc lacks %r" % want)

# The project's own tables.
p = subprocess.run([sys.executable, gen, en, ja, os.path.join(scratch, "project"), strings], capture_output=True,
                   text=True)
if p.returncode != 0:
    failures.append("the project's tables refused: " + p.stderr)

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
