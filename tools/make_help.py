#!/usr/bin/env python3
"""Turns the UTF-8 help source into the help file as it ships.

make_help.py SOURCE OUTPUT [NAME=VALUE]... writes OUTPUT in code page 932
(Shift_JIS) with CR LF line ends, as the editors of Japanese Windows expect.
Each NAME=VALUE puts VALUE in place of @NAME@ (the build a release's README
names); a @NAME@ left without a value, or a value never used, stops the
build, as does a character that code page 932 lacks, instead of turning into
a question mark.
"""
import os
import re
import sys


def main():
    source, output = sys.argv[1:3]
    with open(source, encoding="utf-8-sig") as f:
        text = f.read()
    for setting in sys.argv[3:]:
        name, _, value = setting.partition("=")
        mark = "@%s@" % name
        if mark not in text:
            sys.exit("%s: %s is not used" % (source, mark))
        text = text.replace(mark, value)
    left = re.search(r"@[A-Z_]+@", text)
    if left:
        sys.exit("%s: %s has no value" % (source, left.group(0)))
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    data = bytearray()
    for number, line in enumerate(lines, 1):
        try:
            data += line.encode("cp932") + b"\r\n"
        except UnicodeEncodeError as e:
            bad = line[e.start]
            sys.exit("%s:%d: %r (U+%04X) has no code page 932 form" % (source, number, bad, ord(bad)))
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    temp = output + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, output)


if __name__ == "__main__":
    main()
