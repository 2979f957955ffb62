#!/usr/bin/env bash
# Sanitizer suite: the whole native test suite built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset), with
# LeakSanitizer on, so a leak, an overrun or undefined behaviour in any test
# fails the run. KBK_ASAN_DIR overrides the build folder (default build/asan).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${KBK_ASAN_DIR:-$root/build/asan}

cmake --preset asan -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=report_objects=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
