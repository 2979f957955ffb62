#!/usr/bin/env bash
# Readies a Wine prefix for showing KBackup's windows: the prefix itself
# (tools/wine-prefix.sh: Japanese code page, fonts), the Marlett font for the
# caption buttons, and .txt files opening in Notepad (the help file on F1).
# With --unmanaged, Wine also draws the window frames itself instead of
# leaving them to a window manager: for a virtual screen that has none.
# WINEPREFIX names the prefix (default build/wineprefix). Idempotent.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
source "$root/tools/wine-env.sh"
bash "$root/tools/wine-prefix.sh"
exec 9>"$WINEPREFIX.lock"
flock 9

fonts=$WINEPREFIX/drive_c/windows/Fonts
if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ ! -f "$fonts/marlett.ttf" ]; then
  # Wine does not look into the package's font folder by itself here.
  mkdir -p "$fonts"
  cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi
changed=0
if [ ! -f "$WINEPREFIX/.kbk-txt-ready" ]; then
  wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null 2>&1
  touch "$WINEPREFIX/.kbk-txt-ready"
  changed=1
fi
if [ "${1:-}" = "--unmanaged" ] && [ ! -f "$WINEPREFIX/.kbk-unmanaged" ]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  touch "$WINEPREFIX/.kbk-unmanaged"
  changed=1
fi
[ "$changed" -eq 0 ] || wineserver -w
