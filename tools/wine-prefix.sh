#!/usr/bin/env bash
# Makes the Wine prefix that the Windows tests and the program run in, inside
# the build tree: Japanese ANSI code page (from the locale) and the dialog
# fonts mapped to IPA fonts. Does nothing when the prefix is ready.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
source "$root/tools/wine-env.sh"
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$WINEPREFIX/.kbk-ready" ] && exit 0
echo "wine-prefix: creating $WINEPREFIX"
# "Ready" is recorded only when both steps worked; a half-made prefix is
# made again on the next run.
if ! wineboot -i >/dev/null 2>&1; then
  echo "wine-prefix: wineboot failed in $WINEPREFIX" >&2
  exit 1
fi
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
rc=0
wine regedit /S "$reg" >/dev/null 2>&1 || rc=$?
rm -f "$reg"
wineserver -w || true
if [ "$rc" -ne 0 ]; then
  echo "wine-prefix: regedit could not map the dialog fonts in $WINEPREFIX" >&2
  exit 1
fi
touch "$WINEPREFIX/.kbk-ready"
