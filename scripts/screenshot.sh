#!/usr/bin/env bash
# Starts Tavro under a private Xvfb display, waits, and saves a picture of the screen.
#   scripts/screenshot.sh OUT.png [SECONDS] [-- command to run against the DevTools port first]
# The program's page is reachable over DevTools at 127.0.0.1:${DEVTOOLS_PORT:-9333} meanwhile.
set -euo pipefail
out=${1:?output file}
wait_seconds=${2:-6}
here=$(cd "$(dirname "$0")/.." && pwd)
display=:${SCREENSHOT_DISPLAY:-97}
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $tavro $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}" \
  QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:${DEVTOOLS_PORT:-9333} "$here/build/tavro" >/dev/null 2>&1 &
tavro=$!
sleep "$wait_seconds"
if [ -n "${SCREENSHOT_ACTION:-}" ]; then bash -c "$SCREENSHOT_ACTION"; fi
DISPLAY=$display xwd -root -silent | convert xwd:- "$out"
echo "saved $out"
