#!/bin/sh
# Runs the command on the display the test run has (the other Wine tests
# share it and its wineserver), else on a private Xvfb through xvfb-run.
if [ -n "$DISPLAY" ] || ! command -v xvfb-run >/dev/null 2>&1; then
  exec "$@"
fi
exec xvfb-run -a "$@"
