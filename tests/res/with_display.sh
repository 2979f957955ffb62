#!/bin/sh
# Runs the command on the display the test run has: tools/test.sh gives the
# Windows tests one, and the prefix's wineserver starts with it. Without a
# display the dialog cannot be made (and a private Xvfb does not help once a
# wineserver runs without one): the case reports itself skipped.
if [ -z "$DISPLAY" ]; then
  echo "[  SKIPPED ] no display (tools/test.sh runs this test on a virtual screen)"
  exit 0
fi
exec "$@"
