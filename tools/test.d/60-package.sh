#!/usr/bin/env bash
# The release: both zips build, hold exactly the user's five files, each
# README naming its zip's build, and come out byte-identical from a second
# clone of the commit.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/tools/package.sh" --check
python3 - "$root"/dist/KBackup-*-x86.zip "$root"/dist/KBackup-*-x64.zip <<'PY'
import sys, zipfile
want = ["KBackup.exe", "kbk.exe", "kbkw.exe", "KBackup.txt", "README.txt"]
for path in sys.argv[1:]:
    names = zipfile.ZipFile(path).namelist()
    if names != want:
        sys.exit("%s holds %r, wanted %r" % (path, names, want))
    readme = zipfile.ZipFile(path).read("README.txt")
    arch = "x86" if path.endswith("-x86.zip") else "x64"
    names = "このzipは %s 版 (%sビットのKavelランチャー用) です。" % (arch, "32" if arch == "x86" else "64")
    if names not in readme.decode("cp932"):
        sys.exit("%s: README.txt does not name its build (%s)" % (path, arch))
    if b"\n" in readme.replace(b"\r\n", b""):
        sys.exit("%s: README.txt has line ends other than CR LF" % path)
print("package: both zips hold exactly %s" % ", ".join(want))
PY
