#!/usr/bin/env bash
# Runs KBackup.exe under Wine beside the stand-in KStdLib.dll and KavelDlg.dll,
# with the stand-in launcher running and its demo data in build/demo-launcher.
# Arguments go to KBackup.exe (a backup file to load, as its command line).
#
#   --arch x86|x64   which build to run. The default is x86: the launcher's own
#                    DLLs are most likely 32-bit, so that is the build most
#                    users run.
#
# With a screen ($DISPLAY) the program runs until you close it. Without one
# it runs on a virtual screen of its own just long enough for a screenshot of
# the dialog (build/screenshots/run.png), and is then closed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

arch=x86
if [ "${1:-}" = "--arch" ]; then
  arch=${2:-}
  shift 2 || true
fi
case "$arch" in
  x86) preset=windows-x86 ;;
  x64) preset=windows ;;
  *) echo "run: --arch takes x86 or x64, not '$arch'" >&2; exit 2 ;;
esac

bash tools/setup.sh
# Only what a run needs: KBackup.exe brings the help file, the stand-in DLLs
# and the stand-in launcher with it; the dialog's driver (for the screenshot)
# when the build has it. The test programs wait for tools/test.sh.
build_for_run() {
  local targets=(--target KBackup)
  if cmake --build "$@" --target help 2>/dev/null | grep -qw kbk_gui_driver; then
    targets+=(kbk_gui_driver)
  fi
  cmake --build "$@" "${targets[@]}"
}
# KBK_RUN_BUILD: another Windows build folder to take the program from.
if [ -n "${KBK_RUN_BUILD:-}" ]; then
  build_for_run "$KBK_RUN_BUILD"
  bin=$KBK_RUN_BUILD/bin
else
  cmake --preset "$preset" >/dev/null
  build_for_run --preset "$preset"
  bin=$root/build/$preset/bin
fi
echo "run: the $arch build, $bin/KBackup.exe"

source "$root/tools/wine-env.sh"
# The launcher's data: a folder of the demo's own, seeded on first use.
demo=$root/build/demo-launcher
mkdir -p "$demo"
export KBK_LAUNCHER_DATA="Z:${demo//\//\\}"

APP_PID=""
LAUNCHER_PID=""
XVFB_PID=""
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" >/dev/null 2>&1 || return 0
  for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" >/dev/null 2>&1 || true
  wait "$pid" >/dev/null 2>&1 || true
}
cleanup() {
  stop_pid "$APP_PID"
  stop_pid "$LAUNCHER_PID"
  if [ -n "$XVFB_PID" ]; then
    # The virtual screen's prefix is this script's own: nothing else runs there.
    wineserver -k >/dev/null 2>&1 || true
    stop_pid "$XVFB_PID"
  fi
}
trap cleanup EXIT

start_launcher() {
  (cd "$bin" && exec wine "$bin/KavelLauncher.exe") >"$root/build/run-launcher.log" 2>&1 &
  LAUNCHER_PID=$!
}

if [ -n "${DISPLAY:-}" ]; then
  export WINEPREFIX=$root/build/wineprefix
  bash tools/wine-gui-prefix.sh
  start_launcher
  echo "run: KBackup.exe (launcher data: $demo)"
  rc=0
  # The help file KBackup.txt lies beside the program, which opens it by name.
  (cd "$bin" && exec wine "$bin/KBackup.exe" "$@") || rc=$?
  exit "$rc"
fi

# No screen: a virtual one, a screenshot, and the program closed again.
export WINEPREFIX=$root/build/wineprefix-run
source "$root/tools/virtual-screen.sh"
start_virtual_screen 161 230 || true
[ -n "$XVFB_PID" ] || { echo "run: no virtual screen could be started"; exit 1; }
echo "run: no \$DISPLAY; using the virtual screen $DISPLAY"
bash tools/wine-gui-prefix.sh --unmanaged

start_launcher
(cd "$bin" && exec wine "$bin/KBackup.exe" "$@") >"$root/build/run-app.log" 2>&1 &
APP_PID=$!

# Output through a file: a Wine process started on the way may keep a pipe open.
driver() { timeout 60 wine "$bin/kbk_gui_driver.exe" "$@" >"$root/build/run-driver.log" 2>&1 </dev/null; }
if [ -f "$bin/kbk_gui_driver.exe" ]; then
  driver wait-main || { echo "run: the dialog did not appear"; iconv -f CP932 -t UTF-8 -c "$root/build/run-driver.log"; exit 1; }
else
  sleep 8
fi
sleep 1  # Wine paints a moment after the window shows
mkdir -p build/screenshots
import -window root build/screenshots/run.png
echo "run: screenshot of the dialog: $root/build/screenshots/run.png"

if [ -f "$bin/kbk_gui_driver.exe" ]; then driver close main-gone || true; fi
for _ in $(seq 1 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
rc=0
if kill -0 "$APP_PID" 2>/dev/null; then
  echo "run: KBackup.exe did not end; stopping it"
  rc=1
else
  wait "$APP_PID" || rc=$?
  APP_PID=""
  echo "run: KBackup.exe ended with exit code $rc"
fi
exit "$rc"
