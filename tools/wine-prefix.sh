#!/usr/bin/env bash
# Makes the Wine prefix that the Windows tests and the program run in, inside
# the build tree: Japanese ANSI code page (from the locale) and the dialog
# fonts mapped to IPA fonts. Does nothing when the prefix is ready.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$WINEPREFIX/.kbk-ready" ] && exit 0
echo "wine-prefix: creating $WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
reg=$(mktemp)
# regedit reads a REGEDIT4 file in the ANSI code page: write it in CP932.
cat <<'REG' | iconv -f UTF-8 -t CP932 > "$reg"
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"ＭＳ Ｐゴシック"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"MS UI Gothic"="IPAPGothic"
"MS Shell Dlg"="IPAPGothic"
"MS Shell Dlg 2"="IPAPGothic"
"Tahoma"="IPAPGothic"
REG
wine regedit /S "$reg" >/dev/null 2>&1 || true
rm -f "$reg"
wineserver -w || true
touch "$WINEPREFIX/.kbk-ready"
