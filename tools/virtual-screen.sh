# Sourced by the scripts that need a screen without one: start_virtual_screen
# FIRST LAST starts Xvfb on the first free display number in that range whose
# server starts and answers (another may take a number between the look and
# the start), sets XVFB_PID and exports DISPLAY; it returns 1 when none could
# be started. The caller stops XVFB_PID (a trap).
start_virtual_screen() {
  local n pid
  XVFB_PID=""
  for n in $(seq "$1" "$2"); do
    [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      XVFB_PID=$pid
      export DISPLAY=":$n"
      return 0
    fi
    kill -9 "$pid" >/dev/null 2>&1 || true
    wait "$pid" >/dev/null 2>&1 || true
  done
  return 1
}
