#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix, in Japanese.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all} LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/.kbk-ready" ] || "$root/tools/wine-prefix.sh"
exec wine "$@"
