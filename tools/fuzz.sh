#!/usr/bin/env bash
# libFuzzer targets (fuzz/<name>_fuzz.cpp), built with clang into fuzz-build/.
# Seeds come from fuzz/corpus/<name>/, a dictionary from fuzz/<name>.dict.
#   bash tools/fuzz.sh build               configure and build every target
#   bash tools/fuzz.sh smoke               build, then run each target briefly
#   bash tools/fuzz.sh run <name> [secs]   longer local run of one target (default 600 s)
# FUZZ_BUILD_DIR picks the build folder, FUZZ_JOBS the build parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${FUZZ_BUILD_DIR:-fuzz-build}"
jobs="${FUZZ_JOBS:-4}"

build() {
  CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j"$jobs"
}

targets() {
  for f in fuzz/*_fuzz.cpp; do
    [ -e "$f" ] || continue
    basename "$f" .cpp
  done
}

# run_target <name> <seconds> [extra libFuzzer flags]
run_target() {
  local name="$1" secs="$2"; shift 2
  local corpus_seed="fuzz/corpus/${name%_fuzz}"
  local work="$dir/corpus/$name"
  mkdir -p "$work" "$dir/artifacts/$name"
  local dirs=("$work") extra=()
  [ -d "$corpus_seed" ] && dirs+=("$corpus_seed")
  [ -f "fuzz/${name%_fuzz}.dict" ] && extra+=(-dict="fuzz/${name%_fuzz}.dict")
  echo "== $name (${secs}s)"
  "$dir/$name" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -artifact_prefix="$dir/artifacts/$name/" -print_final_stats=1 "${extra[@]}" "$@" "${dirs[@]}"
}

# failure_report <name> <exit code> <log>: the sanitizer's or libFuzzer's own lines
# from a failed run, the top of its stack, and the input it wrote, in base64.
failure_report() {
  local name="$1" code="$2" log="$3"
  echo "-- $name: exit $code"
  grep -E '^INFO: Seed:|==[0-9]+==|^SUMMARY:|ALARM:|runtime error|deadly signal|out-of-memory|Test unit written|^ +#[0-9]+ ' "$log" \
    | grep -vE '^ +#[0-9]{2,} ' | head -n 40 || true
  echo "last lines:"
  tail -n 5 "$log"
  local input
  input=$(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$log" | tail -n 1)
  if [ -n "$input" ] && [ -f "$input" ] && [ "$(stat -c %s "$input")" -le 4096 ]; then
    echo "input (base64):"
    base64 -w 76 "$input"
  fi
}

case "${1:-smoke}" in
  build)
    build
    ;;
  smoke)
    build
    status=0
    report=""
    mkdir -p "$dir/logs"
    for t in $(targets); do
      log="$dir/logs/$t.log"
      code=0
      run_target "$t" "${FUZZ_SMOKE_SECONDS:-20}" 2>&1 | tee "$log" || code=$?
      [ "$code" -eq 0 ] && continue
      status=1
      report+=$(failure_report "$t" "$code" "$log")$'\n'
    done
    # Whoever reads only the end of a long run sees what failed and the input
    # that made it fail.
    [ -z "$report" ] || printf '\n== fuzz targets that failed\n%s' "$report"
    exit $status
    ;;
  run)
    name="${2:?usage: tools/fuzz.sh run <name> [seconds]}"
    name="${name%_fuzz}_fuzz"
    build
    run_target "$name" "${3:-600}"
    ;;
  *)
    echo "usage: bash tools/fuzz.sh build | smoke | run <name> [seconds]" >&2
    exit 2
    ;;
esac
