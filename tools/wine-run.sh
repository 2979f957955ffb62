#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix, in Japanese.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
source "$root/tools/wine-env.sh"
[ -f "$WINEPREFIX/.kbk-ready" ] || "$root/tools/wine-prefix.sh"
exec wine "$@"
