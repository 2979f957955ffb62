"""The configparser side of the benchmark: the work a Python user would write
for the same backup file.

    python3 configparser_bench.py FILE REPS WORKDIR

write: a new parser, every section and key of FILE set one by one in file
order, written to a temporary file in WORKDIR, pushed to disk and renamed
into place (the durability the store gives every save).
read: FILE parsed, then every key of every section fetched.

Prints one line per run, "write SECONDS" and "read SECONDS". The file's
contents are taken before any timing starts.
"""
import configparser
import os
import sys
import time


def load_keys(path):
    """Sections and key/value pairs in file order, decoded as code page 932."""
    sections = []
    with open(path, "r", encoding="cp932", newline="") as f:
        for line in f.read().split("\r\n"):
            if line.startswith("["):
                sections.append((line[1:line.index("]")], []))
            elif "=" in line and sections:
                key, value = line.split("=", 1)
                sections[-1][1].append((key, value))
    return sections


def new_parser():
    parser = configparser.RawConfigParser(delimiters=("=",), strict=False)
    parser.optionxform = str  # keys keep their case, as in the store
    return parser


def write_once(sections, target):
    parser = new_parser()
    for name, pairs in sections:
        parser.add_section(name)
        for key, value in pairs:
            parser.set(name, key, value)
    temp = target + ".tmp"
    with open(temp, "w", encoding="cp932", newline="\r\n") as f:
        parser.write(f, space_around_delimiters=False)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, target)


def read_once(path):
    parser = new_parser()
    parser.read(path, encoding="cp932")
    count = 0
    for name in parser.sections():
        for _key, _value in parser.items(name):
            count += 1
    return count


def main():
    path, reps, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sections = load_keys(path)
    target = os.path.join(work, "configparser.ini")
    for _ in range(reps):
        t0 = time.perf_counter()
        write_once(sections, target)
        print("write %.9f" % (time.perf_counter() - t0))
    for _ in range(reps):
        t0 = time.perf_counter()
        read_once(path)
        print("read %.9f" % (time.perf_counter() - t0))
    os.remove(target)


if __name__ == "__main__":
    main()
