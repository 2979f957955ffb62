# Sourced by the GUI suite (tools/test.d/50-gui.sh): starting and stopping
# KBackup.exe, the stand-in launcher and the driver, the checks the cases
# share, and the runner. The caller sets root, build, bin, work, shots and
# ARCH before it calls anything; each case runs with T, a folder of its own.

XVFB_PID=""
APP_PID=""
LAUNCHER_PID=""
cleanup() {
  stop_processes
  wineserver -k >/dev/null 2>&1 || true
  [ -z "$XVFB_PID" ] || stop_pid "$XVFB_PID"
}
trap cleanup EXIT

# Ends a process by its id: asked first, killed after 3 s.
stop_pid() {
  local pid=$1
  kill "$pid" >/dev/null 2>&1 || return 0
  for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" >/dev/null 2>&1 || true
  wait "$pid" >/dev/null 2>&1 || true
}

# Ends what a test started.
stop_processes() {
  local pid
  for pid in $APP_PID $LAUNCHER_PID; do stop_pid "$pid"; done
  APP_PID=""
  LAUNCHER_PID=""
}

# ---- Helpers ----
# The Windows name of a Unix path (drive Z: is the Unix root).
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

fail() { echo "    FAIL: $*"; return 1; }

# Runs driver steps; its output (code page 932) is shown in UTF-8. The
# output goes through a file, not a pipe: a Wine process that the driver
# happens to start (the wineserver, the desktop) inherits it and lives on.
#
# On a busy machine Wine now and then fails to start the process at all
# ("ShellExecuteEx" in its output): no step has run then, so it is started
# once more.
drv() {
  local rc=0
  timeout 90 wine "$bin/kbk_gui_driver.exe" -t 10000 "$@" >"$T/driver.out" 2>&1 </dev/null || rc=$?
  if [ "$rc" -ne 0 ] && grep -aq "ShellExecuteEx" "$T/driver.out"; then
    echo "    (Wine did not start the driver; starting it again)"
    rc=0
    timeout 90 wine "$bin/kbk_gui_driver.exe" -t 10000 "$@" >"$T/driver.out" 2>&1 </dev/null || rc=$?
  fi
  iconv -f CP932 -t UTF-8 -c "$T/driver.out" | sed 's/^/    /'
  [ "$rc" -eq 0 ] || echo "    driver: $* -> $rc"
  return "$rc"
}

# Starts KBackup.exe of folder $APP_DIR (bin/, beside the stand-in DLLs) from
# folder $APP_CWD (bin/, where its help file lies).
start_app() {
  local dir=${APP_DIR:-$bin}
  (cd "${APP_CWD:-$dir}" && exec wine "$dir/KBackup.exe" "$@") >"$T/app.log" 2>&1 &
  APP_PID=$!
}

# A folder of its own with the program and the DLLs of stand-in folder $1
# (bin/ or one of bin/standins/), as a user would unpack it beside them.
install_app() {
  local dlls=$1 dir=$2
  mkdir -p "$dir"
  cp "$bin/KBackup.exe" "$bin/KBackup.txt" "$dir/"
  [ -z "$dlls" ] || cp "$dlls/KStdLib.dll" "$dlls/KavelDlg.dll" "$dir/"
}

# Text N of the string table with its %s / %lu filled from the arguments in
# turn, as the program formats it (line feeds real).
program_text() {
  python3 - "$root/res/strings.txt" "$@" <<'PY'
import re, sys
table, id, args = sys.argv[1], sys.argv[2], iter(sys.argv[3:])
for line in open(table, encoding="utf-8"):
    key, _, text = line.rstrip("\n").partition("\t")
    if key == id:
        sys.stdout.write(re.sub(r"%(s|lu)", lambda m: next(args), text.replace("\\n", "\n")))
PY
}

start_launcher() {
  (cd "$bin" && exec wine "$bin/KavelLauncher.exe" "$@") >"$T/launcher.log" 2>&1 &
  LAUNCHER_PID=$!
  drv launcher 1
}

# APP_RC: the program's exit code once it has ended (at most 20 s), else
# "running". Not in a command substitution: only this shell can wait for it.
app_exit() {
  local pid=$APP_PID
  APP_RC=running
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && return 0
  APP_RC=0
  wait "$pid" || APP_RC=$?
  APP_PID=""
}

expect_exit() {
  app_exit
  [ "$APP_RC" = "$1" ] || fail "KBackup.exe exit code $APP_RC, wanted $1"
}

# A real key press into the main dialog (X focus first: there is no window
# manager to give it).
press() {
  local id
  id=$(timeout 10 xdotool search --name 'Kavelランチャー バックアップ' | head -1)
  [ -n "$id" ] || fail "no X window for the main dialog"
  timeout 10 xdotool windowfocus --sync "$id"
  timeout 10 xdotool key "$1"
}

shot() {
  sleep 1  # Wine paints a moment after the window shows
  import -window root "$shots/$ARCH-$1.png"
  echo "    screenshot: $shots/$ARCH-$1.png"
}

fixture() { python3 "$root/tests/app/gui_fixtures.py" "$1" "$2"; }

# run_gui_tests NAME...: each case in a subshell with errexit, in a folder of
# its own ($T) and with a launcher data folder of its own (seeded with the
# demo launcher on first use); KBK_GUI_ONLY picks cases by part of their
# name. Exits non-zero when any failed.
run_gui_tests() {
  passed=0
  failed=0
  failed_names=()
  for t in "$@"; do
    [ -z "${KBK_GUI_ONLY:-}" ] || [[ "$t" == *"$KBK_GUI_ONLY"* ]] || continue
    echo "--- $t"
    T=$work/${t#test_}
    mkdir -p "$T"
    export T
    export KBK_LAUNCHER_DATA
    KBK_LAUNCHER_DATA=$(winpath "$T/data")
    set +e
    (
      set -e
      trap stop_processes EXIT
      "$t"
    )
    rc=$?
    set -e
    if [ "$rc" -eq 0 ]; then
      passed=$((passed + 1))
      echo "ok   $t"
    else
      failed=$((failed + 1))
      failed_names+=("$t")
      echo "FAIL $t"
      # Whatever the failed test left open (a message box, Notepad) goes.
      wineserver -k >/dev/null 2>&1 || true
    fi
  done

  echo
  echo "GUI screenshots: $shots"
  echo "gui: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] || { echo "failed: ${failed_names[*]}"; exit 1; }
}
