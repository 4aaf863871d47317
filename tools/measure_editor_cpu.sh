#!/usr/bin/env bash
# Measures the processor time an open, idle Standalone takes, under Xvfb: starts the
# program with a private HOME, waits for its window, lets it settle, then reads its
# user and system time from /proc/<pid>/stat over a fixed interval and prints the share
# of one core.
#   bash tools/measure_editor_cpu.sh [Standalone program] [seconds, default 20]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
app="${1:-$root/build/TamberloMax_artefacts/Release/Standalone/Tamberlo Max}"
seconds="${2:-20}"
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)"; exit 1; }
command -v xwininfo >/dev/null || { echo "xwininfo is missing (Debian package x11-utils)"; exit 1; }
[ -x "$app" ] || { echo "no Standalone program at $app"; exit 1; }
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "seconds must be a whole number above 0"; exit 1; }

source "$root/tools/private_home.sh"

xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  app="$1"; seconds="$2"
  "$app" >/dev/null 2>&1 & pid=$!
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { echo "the Standalone ended before its window appeared"; exit 1; }
    xwininfo -root -tree 2>/dev/null | grep -q "\"Tamberlo Max\"" && break
    sleep 0.1
  done
  xwininfo -root -tree 2>/dev/null | grep -q "\"Tamberlo Max\"" || { echo "no window within 30 s"; kill "$pid"; exit 1; }
  sleep 5   # start-up work (factory bank, first listing) ends first

  ticks() { awk "{ print \$14 + \$15 }" "/proc/$pid/stat"; }   # utime + stime
  hz=$(getconf CLK_TCK)
  before=$(ticks); start=$(date +%s.%N)
  sleep "$seconds"
  after=$(ticks); end=$(date +%s.%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v a="$before" -v b="$after" -v s="$start" -v e="$end" -v hz="$hz" "BEGIN {
    printf \"idle editor: %.2f %% of one core over %.1f s (%d ticks of 1/%d s)\n\", 100 * (b - a) / hz / (e - s), e - s, b - a, hz }"
' measure "$app" "$seconds"
