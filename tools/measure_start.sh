#!/usr/bin/env bash
# Measures how long the Standalone takes from its start to its window being mapped,
# under Xvfb, each run with a fresh private HOME (no settings, no library yet): the
# wait a musician has before seeing the instrument. Prints each run and the median.
#   bash tools/measure_start.sh [Standalone program] [runs, default 7]
set -euo pipefail
count_name=runs count_default=7 x_tools="xev xwininfo"
source "$(dirname "$0")/standalone_args.sh"
runs="$count"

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
done | awk '/^[0-9]+$/ { v[++n] = $1; printf "run %d: %d ms\n", n, $1; next } { print }
  END { if (n == 0) { print "no run mapped its window"; exit 1 }
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        printf "start to window mapped, median of %d runs: %.0f ms (least %d, most %d)\n", n,
               n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1], v[n] }'
