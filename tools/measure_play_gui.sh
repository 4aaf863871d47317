#!/usr/bin/env bash
# Measures the GUI thread of the LV2 editor while 16 pads play, as a host sees it: this
# build's LV2 plug-in and Debian's drumkv1 each opened with their GUI in jalv.qt5 under
# Xvfb, on a JACK server with the dummy driver (48 kHz, 256 frames), fed by
# build/bench/play_pads (notes 36-51 struck every 125 ms). drumkv1 is given a sample on
# each of those notes through a user preset chosen from jalv's Presets menu; this
# plug-in plays its Init Kit. The two alternate, round by round; each round starts a
# fresh JACK server (jalv with this plug-in's many ports hangs in jackd2 when it quits,
# so jalv ends with SIGKILL). Per run: the GUI thread's (jalv's main thread) and the
# whole process's share of one core over the interval, read from /proc after the
# closing parenthesis (utime + stime), and the peak level heard from the plug-in's first
# output, which shows it played. Last: medians and the median per-round ratio.
#   bash tools/measure_play_gui.sh [seconds per run, default 20] [rounds, default 3]
# Needs jackd (jackd2), jalv, xdotool, xvfb and the targets TamberloMax_LV2 and play_pads
# (cmake --build build --target TamberloMax_LV2 play_pads); play_pads is configured only
# where JACK's headers are (libjack-jackd2-dev).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}" rounds="${2:-3}"
bundles="$root/build/TamberloMax_artefacts/Release/LV2"
player="$root/build/bench/play_pads"
for tool in xvfb-run jackd jack_connect jack_lsp jalv.qt5 xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done
[ -d "$bundles/Tamberlo Max.lv2" ] || { echo "no LV2 bundle in $bundles"; exit 1; }
[ -x "$player" ] || { echo "no $player (cmake --build build --target play_pads)"; exit 1; }
for n in "$seconds" "$rounds"; do
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -gt 0 ] || { echo "seconds and rounds must be whole numbers above 0"; exit 1; }
done

source "$root/tools/private_home.sh"
export XDG_RUNTIME_DIR="$home/run" LV2_PATH="$bundles:/usr/lib/lv2:$home/.lv2" JACK_NO_AUDIO_RESERVATION=1
mkdir -m 700 "$XDG_RUNTIME_DIR"

# drumkv1's samples and a user preset naming them, where jalv lists presets.
preset="$home/.lv2/play_pads.lv2"
mkdir -p "$preset"
"$player" --drumkv1-state "$preset"

xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  set -u
  seconds="$1" rounds="$2" player="$3"
  hz=$(getconf CLK_TCK)
  ticks() { sed "s/.*) //" "$1" 2>/dev/null | awk "{ print \$12 + \$13 }"; }

  # One run: plug-in URI, JACK client name, its first audio output. Prints
  # "<gui %> <process %> <peak>" or nothing when the run failed.
  run() {
    local uri="$1" client="$2" out="$3" server="play_gui_$$_$RANDOM"
    export JACK_DEFAULT_SERVER="$server"
    jackd -n "$server" -d dummy -r 48000 -p 256 >/dev/null 2>&1 & local jack=$!
    for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
    jalv.qt5 "$uri" >/dev/null 2>&1 & local jalv=$!
    local shown=
    for _ in $(seq 300); do
      xwininfo -root -tree 2>/dev/null | grep -q "^     0x[0-9a-f]* \"$client\": (\"jalv.qt5\"" && shown=1 && break
      sleep 0.1
    done
    if [ -n "$shown" ] && [ "$client" = drumkv1 ]; then
      # Presets is the menu right of File in the menu bar; its only entry is the preset
      # written above: click the middle of the menu that opens below the bar.
      local menu=
      for _ in $(seq 20); do
        sleep 0.5; xdotool mousemove 60 11 click 1; sleep 0.5
        menu=$(xwininfo -root -tree | sed -n "s/^     0x[0-9a-f]* \"jalv.qt5\": (\"jalv.qt5\" \"jalv.qt5\")  \([0-9]*\)x\([0-9]*\)+\([0-9]*\)+22 .*/\1 \2 \3/p" | head -1)
        [ -n "$menu" ] && break
      done
      set -- $menu
      [ $# -eq 3 ] && xdotool mousemove $(( $3 + $1 / 2 )) $(( 22 + $2 / 2 )) click 1
      sleep 0.5; xdotool mousemove 1500 900
    fi
    "$player" 125 >"$HOME/peak" 2>/dev/null & local play=$!
    sleep 1
    jack_connect play_pads:out "$client:in" && jack_connect "$client:$out" play_pads:in || shown=
    sleep 3   # start-up work ends and the meters are moving
    if [ -n "$shown" ]; then
      local g0 p0 g1 p1 t0 t1
      g0=$(ticks /proc/$jalv/task/$jalv/stat); p0=$(ticks /proc/$jalv/stat); t0=$(date +%s.%N)
      sleep "$seconds"
      g1=$(ticks /proc/$jalv/task/$jalv/stat); p1=$(ticks /proc/$jalv/stat); t1=$(date +%s.%N)
    fi
    kill "$play"; wait "$play" 2>/dev/null
    kill -9 "$jalv"; wait "$jalv" 2>/dev/null
    kill "$jack"; wait "$jack" 2>/dev/null
    [ -n "$shown" ] || return 0
    awk -v g0="$g0" -v g1="$g1" -v p0="$p0" -v p1="$p1" -v s="$t0" -v e="$t1" -v hz="$hz" \
        -v peak="$(sed -n "s/peak heard: //p" "$HOME/peak")" \
        "BEGIN { printf \"%.2f %.2f %s\n\", 100 * (g1 - g0) / hz / (e - s), 100 * (p1 - p0) / hz / (e - s), peak }"
  }

  results=""
  for r in $(seq "$rounds"); do
    ours=$(run urn:ostrova:tamberlo-max "Tamberlo Max" audio_out_1)
    theirs=$(run http://drumkv1.sourceforge.net/lv2 drumkv1 Out_L)
    [ -n "$ours" ] || { echo "round $r: the Tamberlo Max run failed"; continue; }
    [ -n "$theirs" ] || { echo "round $r: the drumkv1 run failed"; continue; }
    set -- $ours; printf "round %d: Tamberlo Max GUI thread %5.2f %%, process %6.2f %%, peak %s\n" "$r" "$1" "$2" "$3"; og=$1
    set -- $theirs; printf "round %d: drumkv1      GUI thread %5.2f %%, process %6.2f %%, peak %s\n" "$r" "$1" "$2" "$3"
    results="$results$og $1\n"
  done
  printf "$results" | awk "
    function median(a, n,   i, j, t) { for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
                                       return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    NF == 2 { ++n; o[n] = \$1; d[n] = \$2; q[n] = \$1 / (\$2 > 0 ? \$2 : 0.01) }
    END { if (n == 0) { print \"no complete round\"; exit 1 }
          printf \"median GUI thread %% of one core over %d rounds: Tamberlo Max %.2f, drumkv1 %.2f, ratio %.2f\n\", n, median(o, n), median(d, n), median(q, n) }"
' measure "$seconds" "$rounds" "$player"
