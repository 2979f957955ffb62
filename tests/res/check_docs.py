#!/usr/bin/env python3
"""Checks the user's documents (the help file and README.txt, as written in
res/) for what a user relies on in them:

- the backups written before a restore (the folder Undo) are never called
  by the name of the scheduled ones (自動バックアップ) in the same sentence
  without their own name (元に戻すためのバックアップ);
- both tell a user of the dialog where the Undo folder is, by the words of
  the line that kbk info prints for it (taken from res/kbk_ja.txt);
- README.txt's heading 「このzipに入っているもの」 lists every file of the zip.

check_docs.py HELP_TXT README_TXT KBK_JA_TXT
Prints one line per failure and exits 1 when anything is wrong.
"""
import re
import sys

ZIP_FILES = ["KBackup.exe", "kbk.exe", "kbkw.exe", "KBackup.txt", "README.txt"]
UNDO, SCHEDULED, UNDO_NAME = "「Undo」", "自動バックアップ", "元に戻すためのバックアップ"


def sentences(text):
    # Lines joined as they are read: a sentence runs on over line ends and
    # ends at 。 or at a blank line.
    for paragraph in re.split(r"\n\s*\n", text):
        joined = "".join(line.strip() for line in paragraph.splitlines())
        yield from (s for s in joined.split("。") if s)


def info_label(kbk_ja):
    # The label of the undo folder's line in kbk info's Japanese text.
    lines = kbk_ja.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("KM_INFO_TEXT\t"):
            for more in lines[i + 1:]:
                if not more.startswith("\t"):
                    break
                if "%2" in more:
                    return more.strip().split("%2")[0].rstrip()
    return None


def main():
    help_txt, readme_txt, kbk_ja_txt = sys.argv[1:4]
    docs = {}
    for path in (help_txt, readme_txt):
        with open(path, encoding="utf-8") as f:
            docs[path] = f.read()
    with open(kbk_ja_txt, encoding="utf-8") as f:
        label = info_label(f.read())
    failures = []
    if label is None:
        failures.append("%s: kbk info's line of the undo folder not found" % kbk_ja_txt)
    for path, text in docs.items():
        for sentence in sentences(text):
            if UNDO in sentence and SCHEDULED in sentence and UNDO_NAME not in sentence:
                failures.append("%s: the undo backups called %s: %s" % (path, SCHEDULED, sentence))
        if label is not None and label not in text:
            failures.append("%s: does not name kbk info's line %r, where the Undo folder is shown" % (path, label))
        if "BtnImg.che" not in text:
            failures.append("%s: does not say which folder the user data folder is (the one with BtnImg.che)" % path)
    readme = docs[readme_txt]
    section = re.search(r"^■ このzipに入っているもの\n(.*?)(?=^■ |\Z)", readme, re.S | re.M)
    if section is None:
        failures.append("%s: no heading 「このzipに入っているもの」" % readme_txt)
    else:
        listed = re.findall(r"^  (\S+\.(?:exe|txt))  ", section.group(1), re.M)
        if listed != ZIP_FILES:
            failures.append("%s: 「このzipに入っているもの」 lists %r, wanted %r" % (readme_txt, listed, ZIP_FILES))
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
