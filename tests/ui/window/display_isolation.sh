#!/usr/bin/env bash
# Window tests never reach the display that DISPLAY names. Starts a throwaway X server
# that stands for the desktop of whoever runs the tests, names it in DISPLAY, and runs
# window tests (real windows, an alert box, XTEST keys and pointer moves) while an
# event listener on its root window records every window made, mapped or reparented,
# every key, button and pointer move, and a poll lists its top-level windows. Passes
# when the tests ran and passed and the desktop saw none of it.
# Skips (exit 77) when Xvfb, xev, xwininfo or xprop is missing.
set -uo pipefail
tests="$1"
for tool in Xvfb xev xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages xvfb, x11-utils): the isolation is not tested"; exit 77; }
done
[ -x "$tests" ] || { echo "no test program at $tests"; exit 1; }

# The tests' private HOME (its own EXIT trap is replaced by the one below).
source "$(dirname "$0")/../../../tools/private_home.sh"
work=$(mktemp -d)

# Whether process $1 exists and has not ended (a zombie has ended).
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat="${stat##*) }"
  [ "${stat:0:1}" != Z ]
}

# Ends process $1 and everything under it, the deepest first (an X server under a test
# program goes before the program, so that it removes its lock file and socket), each
# given 5 s on SIGTERM before SIGKILL.
end_tree() {
  local child
  for child in $(pgrep -P "$1"); do end_tree "$child"; done
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in {1..100}; do running "$1" || return 0; sleep 0.05; done
  kill -KILL "$1" 2>/dev/null
}

# On exit or a signal: every process started here ends, the last started first, and the
# temporary folders go. Nothing waits for the test run to finish.
cleanup() {
  trap - EXIT INT TERM HUP
  local jobs
  jobs=$(jobs -p | tac)
  for job in $jobs; do end_tree "$job"; done
  rm -rf "$work" "$home"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The servers, the listener and the run also end when this script is killed outright
# (SIGKILL), where no trap runs.
with_parent=()
command -v setpriv >/dev/null && with_parent=(setpriv --pdeathsig TERM)

# Waits (polling, at most $1 tenths of a second) until the command after it succeeds.
within() {
  local tenths="$1"; shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  "$@"
}

# A number of its own, away from those of real desktops and of the tests' own servers.
desktop=""
for _ in $(seq 20); do
  n=$((1000 + RANDOM % 1000))
  "${with_parent[@]}" Xvfb ":$n" -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/number" 2>"$work/desktop.log" &
  desktop_pid=$!
  if within 100 bash -c 'grep -q "^[0-9]" "$1" || ! kill -0 "$2" 2>/dev/null' ready "$work/number" "$desktop_pid" \
     && grep -q '^[0-9]' "$work/number"; then
    desktop=":$n"; break
  fi
  kill "$desktop_pid" 2>/dev/null; wait "$desktop_pid" 2>/dev/null; desktop_pid=""
done
[ -n "$desktop" ] || { echo "the stand-in desktop did not start"; cat "$work/desktop.log"; exit 1; }

"${with_parent[@]}" xev -display "$desktop" -root -event substructure -event keyboard -event mouse -event button -event property \
  >"$work/events" 2>&1 &
# The listener is ready once it reports a property change of the root window.
within 100 bash -c 'xprop -display "$1" -root -f RMX_ISOLATION_READY 8s -set RMX_ISOLATION_READY 1; grep -q RMX_ISOLATION_READY "$2"' \
  ready "$desktop" "$work/events" || { echo "the event listener on the stand-in desktop did not start"; exit 1; }
: >"$work/events.before"; cp "$work/events" "$work/events.before"

# One of each kind: the editor in a window with keys and pointer moves through XTEST,
# pad clicks in a window, an alert box (they also run in their own entries).
filter="EditorKeysWindowTest.EscapeClosesTheLayerEditor:PadClicksInAWindow.ClickedPadsSound"
filter+=":DialogsTest.AShownBoxIsModalInTheLookAndClosesUnansweredWithItsOwner"
# What the run leaves in the temporary folder when it is killed goes with the script's.
mkdir "$work/tmp"
DISPLAY="$desktop" TMPDIR="$work/tmp" "${with_parent[@]}" timeout 300 "$tests" --gtest_filter="$filter" >"$work/run" 2>&1 &
run_pid=$!
most=0
while kill -0 "$run_pid" 2>/dev/null; do
  n=$(xwininfo -display "$desktop" -root -children 2>/dev/null | sed -nE 's/^ *([0-9]+) child.*/\1/p')
  [ "${n:-0}" -gt "$most" ] && most="${n:-0}"
  sleep 0.05
done
wait "$run_pid"; status=$?
cat "$work/run"

failed=0
if [ "$status" -ne 0 ]; then echo "the window tests did not pass (exit $status)"; failed=1; fi
if grep -q '\[  SKIPPED \]' "$work/run" || ! grep -q '\[  PASSED  \]' "$work/run"; then
  echo "the window tests did not run: they skipped"; failed=1
fi
if [ "$most" -gt 0 ]; then echo "the stand-in desktop showed $most top-level windows during the run"; failed=1; fi
if ! cmp -s "$work/events.before" "$work/events"; then
  echo "the stand-in desktop received events during the run:"
  diff "$work/events.before" "$work/events" | head -n 40
  failed=1
fi
[ "$failed" -eq 0 ] && echo "the stand-in desktop $desktop saw no window, key, click or pointer move"
exit "$failed"
