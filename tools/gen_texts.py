#!/usr/bin/env python3
"""Turns the UTF-8 text sources into code page 932 for the compilers.

gen_texts.py texts.txt strings.txt OUTDIR writes
  OUTDIR/jtext.h      #defines of the literals as \\x escapes (any compiler)
  OUTDIR/strtab.inc   the string table as {id, "escaped"} rows (non-Windows)
  OUTDIR/strings.rc   the STRINGTABLE in UTF-8 for windres -c 65001
"""
import sys, os

def rows(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, text = line.split("\t", 1)
            yield name, text

def unescape(text):
    return text.replace("\\n", "\n").replace("\\\\", "\\")

def c_escape(data):
    # Every byte as \xNN, split so that a following hex digit never joins it.
    return '"' + "".join("\\x%02x" % b for b in data) + '"'

def rc_escape(text):
    return text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n")

def write_if_changed(path, content):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)

def main():
    texts, strings, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    h = ["/* Generated from res/texts.txt: do not edit. Code page 932 bytes. */",
         "#pragma once"]
    for name, text in rows(texts):
        h.append("#define %s %s" % (name, c_escape(unescape(text).encode("cp932"))))
    write_if_changed(os.path.join(out, "jtext.h"), "\n".join(h) + "\n")

    inc = ["/* Generated from res/strings.txt: do not edit. */"]
    rc = ["// Generated from res/strings.txt: do not edit.",
          "#pragma code_page(65001)", "LANGUAGE 0x11, 0x01", "STRINGTABLE", "BEGIN"]
    for ident, text in rows(strings):
        t = unescape(text)
        inc.append("{%s, %s}," % (ident, c_escape(t.encode("cp932"))))
        rc.append('    %s, "%s"' % (ident, rc_escape(t)))
    rc.append("END")
    write_if_changed(os.path.join(out, "strtab.inc"), "\n".join(inc) + "\n")
    write_if_changed(os.path.join(out, "strings.rc"), "\n".join(rc) + "\n")

if __name__ == "__main__":
    main()
