#!/usr/bin/env bash
# Starts the built Standalone under Xvfb, waits (polling, at most 30 s) for its window
# to appear on the display, checks that the program still runs and has not loaded
# FFmpeg's libraries (a start that reads no M4A or CAF file has no use for them, and
# loading them is most of a start's wait), then ends it.
# Skips (exit 77) when xvfb-run or xwininfo is missing.
set -uo pipefail
app="$1"
if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "xvfb-run or xwininfo is missing (Debian packages xvfb, x11-utils): the Standalone window is not tested"
  exit 77
fi
[ -x "$app" ] || { echo "no Standalone program at $app"; exit 1; }

source "$(dirname "$0")/../../tools/private_home.sh"

xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" & pid=$!
  for _ in $(seq 300); do
    if ! kill -0 "$pid" 2>/dev/null; then echo "the Standalone ended before its window appeared"; exit 1; fi
    if xwininfo -root -tree 2>/dev/null | grep -q "\"Tamberlo Max\""; then
      kill -0 "$pid" || exit 1
      if grep -q "libav\(format\|codec\|util\)" "/proc/$pid/maps"; then
        echo "the Standalone loaded FFmpeg at its start"; kill "$pid"; exit 1
      fi
      kill "$pid"; wait "$pid" 2>/dev/null
      echo "the Standalone window appeared"
      exit 0
    fi
    sleep 0.1
  done
  echo "no Standalone window within 30 s"; kill "$pid"; exit 1
' standalone "$app"
