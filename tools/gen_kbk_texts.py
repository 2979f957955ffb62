#!/usr/bin/env python3
"""kbk's texts, one table per language, for the compilers.

gen_kbk_texts.py EN.txt JA.txt OUTDIR [STRINGS.txt] writes
  OUTDIR/kbk_msgs.h    the ids (KM_ names, numbered from 2000 in EN's order)
  OUTDIR/kbk_msgs.inc  both tables as UTF-8 \\x escapes (builds off Windows)
  OUTDIR/kbk_msgs.rc   a STRINGTABLE per language for windres -c 65001

A table holds entries `NAME<TAB>text`; a line that begins with a tab goes on
the entry before it after a line feed (a line holding only a tab is an empty
line); `\\n` is a line feed, `\\\\` a backslash, `#` at a line's start a comment.
%1 to %9 are the values a text is given, in any order; %% is a percent sign.
`{@N}` stands for string N of the dialog's table (STRINGS.txt, res/strings.txt),
its first %s made %1, the next %2 and so on: the words the dialog and kbk
share are kept once, in the dialog's table.

It refuses (exit code 1, nothing written) tables whose names differ, an
entry whose placeholders are not the same in both languages, so that no
language can lack a text or a value, and a character that the language's
code page cannot hold (English: ASCII; Japanese: 932).
"""
import os, re, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_texts import c_escape, rc_escape, write_if_changed  # the dialog's table is written the same way
import gen_texts

FIRST_ID = 2000  # above the program's own string table (1 to 23, 30597)


def entries(path):
    out, problems = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n").rstrip("\r")
            if line.startswith("\t"):
                if not out:
                    problems.append("%s:%d: a continuation before any entry" % (path, number))
                else:
                    out[-1][1].append(line[1:])
                continue
            if not line or line.startswith("#"):
                continue
            if "\t" not in line:
                problems.append("%s:%d: no tab after the name" % (path, number))
                continue
            name, text = line.split("\t", 1)
            if not re.fullmatch(r"KM_[A-Z0-9_]+", name):
                problems.append("%s:%d: %r is no KM_ name" % (path, number, name))
            if any(name == n for n, _ in out):
                problems.append("%s:%d: %s given twice" % (path, number, name))
            out.append((name, [text]))
    return [(n, unescape("\n".join(parts))) for n, parts in out], problems


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "n\\":
            out.append("\n" if text[i + 1] == "n" else "\\")
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def dialog_strings(path):
    return {int(ident): gen_texts.unescape(text) for ident, text in gen_texts.rows(path)}


def resolve(table, path, strings):
    """Each {@N} replaced by the dialog's string N, its %s numbered."""
    out, problems = [], []
    for name, text in table:
        def take(match):
            ident = int(match.group(1))
            if strings is None or ident not in strings:
                problems.append("%s: %s: no string %d in the dialog's table" % (path, name, ident))
                return ""
            parts = strings[ident].split("%s")
            if any("%" in part for part in parts):
                problems.append("%s: %s: string %d has a %% that is no %%s" % (path, name, ident))
            return "".join(part + ("%%%d" % (i + 1) if i + 1 < len(parts) else "") for i, part in enumerate(parts))
        out.append((name, re.sub(r"\{@([0-9]+)\}", take, text)))
    return out, problems


def placeholders(text):
    """The set of %N in text, or None when a % stands alone."""
    found, i = set(), 0
    while i < len(text):
        if text[i] == "%":
            nxt = text[i + 1:i + 2]
            if nxt == "%":
                i += 2
                continue
            if not nxt or nxt not in "123456789":
                return None
            found.add(int(nxt))
            i += 2
        else:
            i += 1
    return found


def check(en, ja, en_path, ja_path):
    problems = []
    en_names, ja_names = [n for n, _ in en], dict(ja)
    for name in en_names:
        if name not in ja_names:
            problems.append("%s: %s is missing (it is in %s)" % (ja_path, name, en_path))
    for name, _ in ja:
        if name not in dict(en):
            problems.append("%s: %s is not in %s" % (ja_path, name, en_path))
    # English is shown on any code page, Japanese on Japanese Windows' 932.
    for path, table, codec in ((en_path, en, "ascii"), (ja_path, ja, "cp932")):
        for name, text in table:
            try:
                text.encode(codec)
            except UnicodeEncodeError as e:
                problems.append("%s: %s: %r is not in %s" % (path, name, text[e.start], codec))
    for name, text in en:
        a = placeholders(text)
        if a is None:
            problems.append("%s: %s: a %% that is no %%1-%%9 or %%%%" % (en_path, name))
        if name in ja_names:
            b = placeholders(ja_names[name])
            if b is None:
                problems.append("%s: %s: a %% that is no %%1-%%9 or %%%%" % (ja_path, name))
            elif a is not None and a != b:
                problems.append("%s: %s: placeholders %s, but %s in %s" %
                                (ja_path, name, sorted(b) or "none", sorted(a) or "none", en_path))
    return problems


def main():
    en_path, ja_path, out = sys.argv[1:4]
    strings = dialog_strings(sys.argv[4]) if len(sys.argv) > 4 else None
    en, p1 = entries(en_path)
    ja, p2 = entries(ja_path)
    en, p3 = resolve(en, en_path, strings)
    ja, p4 = resolve(ja, ja_path, strings)
    problems = p1 + p2 + p3 + p4 + check(en, ja, en_path, ja_path)
    if problems:
        for p in problems:
            print(p, file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    ja_text = dict(ja)
    h = ["/* Generated from res/kbk_en.txt: do not edit. kbk's text ids. */", "#pragma once",
         "enum KbkTextId {"]
    for i, (name, _) in enumerate(en):
        h.append("  %s = %d," % (name, FIRST_ID + i))
    h += ["  KM_END = %d" % (FIRST_ID + len(en)), "};", "#define KM_FIRST %d" % FIRST_ID]
    write_if_changed(os.path.join(out, "kbk_msgs.h"), "\n".join(h) + "\n")

    inc = ["/* Generated from res/kbk_en.txt and res/kbk_ja.txt: do not edit. UTF-8. */",
           "static const char *const kKbkTexts[2][%d] = {" % len(en), "{"]
    inc += ["%s," % c_escape(text.encode("utf-8")) for _, text in en]
    inc += ["}, {"]
    inc += ["%s," % c_escape(ja_text[name].encode("utf-8")) for name, _ in en]
    inc += ["}};"]
    write_if_changed(os.path.join(out, "kbk_msgs.inc"), "\n".join(inc) + "\n")

    rc = ["// Generated from res/kbk_en.txt and res/kbk_ja.txt: do not edit.", "#pragma code_page(65001)"]
    for lang, texts in (("LANGUAGE 0x09, 0x01", [t for _, t in en]),  # LANG_ENGLISH, SUBLANG_ENGLISH_US
                        ("LANGUAGE 0x11, 0x01", [ja_text[n] for n, _ in en])):  # LANG_JAPANESE, SUBLANG_DEFAULT
        rc += [lang, "STRINGTABLE", "BEGIN"]
        rc += ['    %d, "%s"' % (FIRST_ID + i, rc_escape(t)) for i, t in enumerate(texts)]
        rc += ["END"]
    write_if_changed(os.path.join(out, "kbk_msgs.rc"), "\n".join(rc) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
