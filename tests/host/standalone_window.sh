#!/usr/bin/env bash
# Starts the built Standalone under Xvfb, waits (polling, at most 30 s) for its window
# to appear on the display, checks that the program still runs, then ends it.
# Skips (exit 77) when xvfb-run or xwininfo is missing.
set -uo pipefail
app="$1"
if ! command -v xvfb-run >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "xvfb-run or xwininfo is missing (Debian packages xvfb, x11-utils): the Standalone window is not tested"
  exit 77
fi
[ -x "$app" ] || { echo "no Standalone program at $app"; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export RMX_DATA_DIR="$home/rmx-data" RMX_KIT_DIR="$home/kits" RMX_EXPORT_DIR="$home/export"
export RMX_LOG_DIR="$home/logs" RMX_TRASH_DIR="$home/trash"

xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  "$1" & pid=$!
  for _ in $(seq 300); do
    if ! kill -0 "$pid" 2>/dev/null; then echo "the Standalone ended before its window appeared"; exit 1; fi
    if xwininfo -root -tree 2>/dev/null | grep -q "\"Tamberlo Max\""; then
      kill -0 "$pid" || exit 1
      kill "$pid"; wait "$pid" 2>/dev/null
      echo "the Standalone window appeared"
      exit 0
    fi
    sleep 0.1
  done
  echo "no Standalone window within 30 s"; kill "$pid"; exit 1
' standalone "$app"
