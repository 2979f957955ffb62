#!/usr/bin/env bash
# Runs every test: installs what the machine lacks, builds the native and both
# Windows configurations (x86 and x64) and runs their tests (the Windows ones
# under Wine), then the sanitizer build, the fuzz corpora, the GUI tests of
# both builds and the release check. Exits non-zero on any failure.
#
# --long: the reliability tests at length (more kills and two-writer rounds,
# a long run of thousands of cycles) instead of their short CI form.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

for arg in "$@"; do
  case $arg in
    --long)
      export KBK_CRASH_KILLS=${KBK_CRASH_KILLS:-300} KBK_WRITER_ROUNDS=${KBK_WRITER_ROUNDS:-250}
      export KBK_LONG_RUN_CYCLES=${KBK_LONG_RUN_CYCLES:-5000}
      ;;
    *) echo "usage: tools/test.sh [--long]" >&2; exit 2 ;;
  esac
done

cleanup() {
  # Nothing the tests started may outlive them (it would hold CI's output).
  WINEPREFIX="$root/build/wineprefix" wineserver -k >/dev/null 2>&1 || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" >/dev/null 2>&1 || true
}
trap cleanup EXIT

bash tools/setup.sh

step() { echo; echo "==== $*"; }

# A virtual screen of our own for the Windows tests (DISPLAY is exported).
source "$root/tools/virtual-screen.sh"

step "native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)"
ctest --preset native

# Both Windows builds: x86 for a 32-bit launcher, x64 for a 64-bit one.
for preset in windows-x86 windows; do
  step "Windows build ($preset) and tests under Wine"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
done
bash tools/wine-prefix.sh
# Tests that make windows need a display; the prefix's wineserver must start
# with it, so stop any left from before.
start_virtual_screen 60 90 || { echo "test: no virtual screen could be started"; exit 1; }
for preset in windows-x86 windows; do
  step "Windows tests ($preset) under Wine"
  WINEPREFIX="$root/build/wineprefix" wineserver -k >/dev/null 2>&1 || true
  ctest --preset "$preset"
done
WINEPREFIX="$root/build/wineprefix" wineserver -k >/dev/null 2>&1 || true

# Further suites (sanitizers, fuzz corpora, GUI), each a script of its own.
for suite in tools/test.d/*.sh; do
  [ -e "$suite" ] || continue
  step "$(basename "$suite" .sh)"
  bash "$suite"
done
echo
echo "all tests passed"
