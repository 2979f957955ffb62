#!/usr/bin/env bash
# Builds both Windows releases and writes dist/KBackup-<version>-x86.zip and
# dist/KBackup-<version>-x64.zip: KBackup.exe, kbk.exe and kbkw.exe (kbk without a
# console window, for scheduled backups) of the architecture,
# the help file KBackup.txt and README.txt for users (code page 932, CR LF).
# Never the stand-in DLLs.
#
# Reproducible: the same commit gives the same zips from any clean checkout
# (no time stamps or folders in the programs; the archive's entries in a
# fixed order, dated with the commit's time). --check builds everything twice,
# in two build folders, and fails unless the zips are byte-identical.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

check=0
[ "${1:-}" != "--check" ] || check=1

bash tools/setup.sh >/dev/null
version=$(sed -n 's/.*VALUE "FileVersion", "\([^"]*\)".*/\1/p' res/KBackup.rc)
[ -n "$version" ] || { echo "package: no FileVersion in res/KBackup.rc"; exit 1; }
# The archive's time: the commit's, or the newest source's outside a checkout.
stamp=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y res/KBackup.rc)

# build_release PRESET BINARY_DIR: configures and builds the release there.
build_release() {
  cmake --preset "$1" -B "$2" >/dev/null
  cmake --build "$2" --target KBackup kbk kbkw kbk_help -j"$(nproc)" >/dev/null
}

# zip_release BIN OUT ARCH: the archive of one architecture (x86, x64), whose
# README names its build.
zip_release() {
  local bin=$1 out=$2 arch=$3 readme
  readme=$(mktemp -d)
  python3 tools/make_help.py res/readme-user.txt "$readme/README.txt" "BUILD=$arch" \
    "BITS=$([ "$arch" = x86 ] && echo 32 || echo 64)"
  python3 - "$out" "$stamp" "$bin/KBackup.exe" "$bin/kbk.exe" "$bin/kbkw.exe" "$bin/KBackup.txt" "$readme/README.txt" <<'PY'
import os, sys, time, zipfile
out, stamp, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
when = time.gmtime(max(stamp, 315532800))[:6]  # a zip date cannot lie before 1980
tmp = out + ".tmp"
with zipfile.ZipFile(tmp, "w") as z:
    for path in files:
        info = zipfile.ZipInfo(os.path.basename(path), date_time=when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0          # MS-DOS: no Unix owner or mode bits
        info.external_attr = 0x20       # the archive attribute
        with open(path, "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
os.replace(tmp, out)
PY
  rm -rf "$readme"
}

# package DIST BUILD_ROOT: both zips into DIST, built under BUILD_ROOT.
package() {
  local dist=$1 builds=$2 arch preset
  mkdir -p "$dist"
  for arch in x86 x64; do
    preset=release-$arch
    build_release "$preset" "$builds/$preset"
    zip_release "$builds/$preset/bin" "$dist/KBackup-$version-$arch.zip" "$arch"
  done
}

package "$root/dist" "$root/build"
for arch in x86 x64; do echo "package: $root/dist/KBackup-$version-$arch.zip"; done

if [ "$check" = 1 ]; then
  # Again from a clone of the commit in another folder: the same bytes.
  other=$(mktemp -d)
  trap 'rm -rf "$other"' EXIT
  git clone -q "$root" "$other/src"
  if [ -n "$(git status --porcelain)" ]; then
    echo "package: the checkout has uncommitted changes; the clone builds the commit without them"
  fi
  (cd "$other/src" && bash tools/package.sh >/dev/null)
  for arch in x86 x64; do
    name=KBackup-$version-$arch.zip
    if cmp -s "$root/dist/$name" "$other/src/dist/$name"; then
      echo "package: $name is the same from a second clone"
    else
      echo "package: $name differs between two clones"
      exit 1
    fi
  done
fi
