#!/usr/bin/env bash
# Fuzz suite: builds every fuzz target, replays its kept corpus and fuzzes it
# for a short, bounded time (KBK_FUZZ_SECONDS each, default 15). Any crash,
# leak, timeout or failed check fails the suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exec bash "$root/tools/fuzz.sh" all "${KBK_FUZZ_SECONDS:-15}"
