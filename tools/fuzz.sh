#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, ASan+UBSan) and
# fuzzes them. Usage:
#   bash tools/fuzz.sh [target|all] [seconds]
# For each chosen target: replays its corpus in fuzz/corpus/<target>/, then
# fuzzes for the given seconds (default 60) starting from it. New inputs go to
# <build>/work/<target>/ (the kept corpus is not changed; set KBK_FUZZ_MERGE=1
# to merge the new inputs that add coverage into it). A crash, a leak, a
# timeout or a broken check stops that target, keeps the input in
# <build>/artifacts/ and makes the script fail. KBK_FUZZ_DIR overrides the
# build folder (default build/fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
which=${1:-all}
seconds=${2:-60}
build=${KBK_FUZZ_DIR:-$root/build/fuzz}

# A fresh machine lacks clang's fuzzer runtime: the setup installs it.
if ! command -v clang++ >/dev/null ||
   ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  bash tools/setup.sh
fi

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kbk_fuzzers

list="$build/fuzz/targets.txt"
[ -s "$list" ] || { echo "fuzz: no targets built"; exit 1; }
mkdir -p "$build/work" "$build/artifacts" "$build/logs"

# Each target makes its own folder under TMPDIR for its inputs and for the
# product's temporary files; memory-backed when the machine has it, since
# every save is pushed to the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=$(mktemp -d /dev/shm/kbkfuzz.XXXXXX)
else
  export TMPDIR=$(mktemp -d "$build/tmp.XXXXXX")
fi
trap 'rm -rf "$TMPDIR"' EXIT

failed=0
found=0
summary=()
while read -r target maxlen; do
  [ -n "$target" ] || continue
  [ "$which" = all ] || [ "$which" = "$target" ] || continue
  found=1
  corpus="$root/fuzz/corpus/$target"
  work="$build/work/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$work"
  flags=(-max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$build/artifacts/$target-")

  if ! "$build/bin/$target" "${flags[@]}" -runs=0 "$corpus" >"$log" 2>&1; then
    echo "fuzz: $target fails on its kept corpus:"; tail -40 "$log"; failed=1; continue
  fi
  replayed=$(ls "$corpus" | wc -l)
  if ! "$build/bin/$target" "${flags[@]}" -max_total_time="$seconds" "$work" "$corpus" >"$log" 2>&1; then
    echo "fuzz: $target failed:"; tail -60 "$log"; failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  summary+=("$(printf '%-24s corpus %4s replayed, %10s executions in %ss' "$target" "$replayed" "${runs:-?}" "$seconds")")
  if [ "${KBK_FUZZ_MERGE:-0}" = 1 ]; then
    "$build/bin/$target" -max_len="$maxlen" -merge=1 "$corpus" "$work" >>"$log" 2>&1 || true
  fi
done <"$list"

[ "$found" = 1 ] || { echo "fuzz: no target named $which"; exit 1; }
printf '%s\n' "${summary[@]}"
exit "$failed"
