#!/usr/bin/env bash
# Measures the processor time an open, idle Standalone takes, under Xvfb: starts the
# program with a private HOME, waits for its window, lets it settle, then reads the user
# and system time of all its threads from /proc/<pid>/stat over a fixed interval and
# prints the share of one core, then each thread's share and how often it woke.
#   bash tools/measure_editor_cpu.sh [Standalone program] [seconds, default 20] [screen, default 1600x1000]
set -euo pipefail
count_name=seconds count_default=20 x_tools="xwininfo"
source "$(dirname "$0")/standalone_args.sh"
seconds="$count"
screen="${3:-1600x1000}"
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || { echo "the screen is given as WIDTHxHEIGHT"; exit 1; }

source "$root/tools/private_home.sh"

xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
  app="$1"; seconds="$2"
  "$app" >/dev/null 2>&1 & pid=$!
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { echo "the Standalone ended before its window appeared"; exit 1; }
    xwininfo -root -tree 2>/dev/null | grep -q "\"Tamberlo Max\"" && break
    sleep 0.1
  done
  xwininfo -root -tree 2>/dev/null | grep -q "\"Tamberlo Max\"" || { echo "no window within 30 s"; kill "$pid"; exit 1; }
  sleep 5   # start-up work (factory bank, first listing) ends first

  # utime + stime of a stat file. The name field is in parentheses and may hold spaces
  # ("Tamberlo Max"), so fields are counted after the last ")": state is the first,
  # utime the 12th, stime the 13th. The process file sums every thread, live or ended.
  ticks() { sed "s/.*) //" "$1" 2>/dev/null | awk "{ print \$12 + \$13 }"; }
  # How often a thread went to sleep and was woken: its voluntary context switches.
  wakes() { awk "/^voluntary_ctxt_switches/ { print \$2 }" "$1" 2>/dev/null; }
  # The time a thread spent on a processor in nanoseconds (the first field of its schedstat):
  # finer than the ticks, which an idle thread gathers only a few of.
  nanos() { awk "{ print \$1 }" "$1" 2>/dev/null; }
  # One line per live thread: id, nanoseconds, wakes, name.
  threads() {
    for t in /proc/$pid/task/*; do
      n=$(nanos "$t/schedstat"); w=$(wakes "$t/status")
      [ -n "$n" ] && [ -n "$w" ] && printf "%s %s %s %s\n" "${t##*/}" "$n" "$w" "$(cat "$t/comm" 2>/dev/null)"
    done
  }
  hz=$(getconf CLK_TCK)
  threadsBefore=$(threads); before=$(ticks "/proc/$pid/stat"); start=$(date +%s.%N)
  sleep "$seconds"
  after=$(ticks "/proc/$pid/stat"); end=$(date +%s.%N); threadsAfter=$(threads)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v a="$before" -v b="$after" -v s="$start" -v e="$end" -v hz="$hz" "BEGIN {
    printf \"idle editor: %.2f %% of one core over %.1f s (%d ticks of 1/%d s)\n\", 100 * (b - a) / hz / (e - s), e - s, b - a, hz }"
  # Threads that ran during the interval, busiest first, and their sum (threads that
  # ended during the interval are counted only in the line above).
  printf "%s\n--\n%s\n" "$threadsBefore" "$threadsAfter" | awk -v s="$start" -v e="$end" "
    /^--\$/ { after = 1; next }
    ! after { t0[\$1] = \$2; w0[\$1] = \$3; next }
    { name = \$4; for (i = 5; i <= NF; ++i) name = name \" \" \$i
      d = (\$1 in t0) ? \$2 - t0[\$1] : \$2; w = (\$1 in w0) ? \$3 - w0[\$1] : \$3; sum += d
      if (d > 0) printf \"%7.3f %%  %6.1f wakes/s  thread %s (%s)\n\", 100 * d / 1e9 / (e - s), w / (e - s), \$1, name }
    END { printf \"%7.3f %%  live threads together (their run time in ns)\n\", 100 * sum / 1e9 / (e - s) }" | sort -rn
' measure "$app" "$seconds"
