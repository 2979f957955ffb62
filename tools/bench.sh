#!/usr/bin/env bash
# Runs the benchmark: builds the native Release configuration in build/bench
# and the Windows builds of the benchmark (x64 in build/bench-win, with the
# profile-API helper, and x86 in build/bench-win32), then times the engine on
# generated launchers of 100, 1,000 and 10,000 buttons and on legacy files,
# against the floor, Python's configparser and the Windows profile API under
# Wine, natively and for both Windows builds under Wine, and prints the
# tables and the targets, each met or missed. Not a test: it passes or fails
# nothing, it reports. Extra arguments go to the driver (for example
# --reps 3, --sizes 100,1000, --no-wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/setup.sh

# The machine may be shared: at most eight compile jobs.
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

echo "bench: building (native Release)" >&2
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKBK_TESTS=OFF >/dev/null
cmake --build build/bench --target kbk_bench -j"$jobs" >/dev/null

windows=()
if command -v wine >/dev/null 2>&1; then
  echo "bench: building the Windows x64 and x86 builds" >&2
  cmake -S . -B build/bench-win -G Ninja -DCMAKE_BUILD_TYPE=Release -DKBK_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build build/bench-win --target kbk_bench kbk_profile_bench -j"$jobs" >/dev/null
  cmake -S . -B build/bench-win32 -G Ninja -DCMAKE_BUILD_TYPE=Release -DKBK_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" >/dev/null
  cmake --build build/bench-win32 --target kbk_bench -j"$jobs" >/dev/null
  bash tools/wine-prefix.sh
  windows=(--helper "$root/build/bench-win/bin/kbk_profile_bench.exe"
           --windows "Windows x64=$root/build/bench-win/bin/kbk_bench.exe"
           --windows "Windows x86=$root/build/bench-win32/bin/kbk_bench.exe")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kbk-bench.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

"$root/build/bench/bin/kbk_bench" run --root "$root" --work "$work" "${windows[@]}" "$@"
