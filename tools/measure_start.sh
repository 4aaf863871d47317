#!/usr/bin/env bash
# Measures how long the Standalone takes from its start to its window being mapped,
# under Xvfb, each run with a fresh private HOME (no settings, no library yet): the
# wait a musician has before seeing the instrument. Prints each run and the median.
#   bash tools/measure_start.sh [Standalone program] [runs, default 7]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
app="${1:-$root/build/TamberloMax_artefacts/Release/Standalone/Tamberlo Max}"
runs="${2:-7}"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)"; exit 1; }
command -v xev >/dev/null || { echo "xev is missing (Debian package x11-utils)"; exit 1; }
[ -x "$app" ] || { echo "no Standalone program at $app"; exit 1; }
[[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -gt 0 ] || { echo "runs must be a whole number above 0"; exit 1; }

for _ in $(seq "$runs"); do
  (
    source "$root/tools/private_home.sh"
    xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
      app="$1"
      # xev reports every window mapped on the screen; the first one the program maps
      # named after the program is its main window.
      xev -root -event substructure > "$HOME/events" 2>/dev/null & xevPid=$!
      sleep 0.5
      start=$(date +%s%N)
      "$app" >/dev/null 2>&1 & pid=$!
      mapped=""
      for _ in $(seq 3000); do
        kill -0 "$pid" 2>/dev/null || { echo "the Standalone ended before its window appeared"; break; }
        if grep -q "^MapNotify" "$HOME/events"; then
          for w in $(awk "/^MapNotify/ { getline; print \$0 }" "$HOME/events" | grep -o "window 0x[0-9a-f]*" | awk "{ print \$2 }"); do
            xwininfo -id "$w" 2>/dev/null | grep -q "\"Tamberlo Max\"" && { mapped=$(date +%s%N); break; }
          done
          [ -n "$mapped" ] && break
        fi
        sleep 0.002
      done
      kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
      kill "$xevPid" 2>/dev/null || true
      [ -n "$mapped" ] && echo $(( (mapped - start) / 1000000 ))
    ' measure "$app"
  )
done | tee /dev/stderr | grep -E "^[0-9]+$" | sort -n | awk '{ v[++n] = $1 }
  END { if (n == 0) { print "no run mapped its window"; exit 1 }
        printf "start to window mapped, median of %d runs: %.0f ms (least %d, most %d)\n", n,
               n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1], v[n] }'
