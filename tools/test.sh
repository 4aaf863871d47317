#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit tests, then a short
# bounded run of every fuzz target).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh -DTAMBERLO_TESTS=ON -DTAMBERLO_BENCH=ON -DTAMBERLO_RT_CHECKS=ON
log="build/ctest-output.txt"
status=0
(cd build && ctest --output-on-failure -j"$(nproc)") 2>&1 | tee "$log" || status=1
fuzz_status=0
if [ -x tools/fuzz.sh ]; then bash tools/fuzz.sh smoke || fuzz_status=1; fi
# One closing line for whoever reads the end of the run.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
[ "$fuzz_status" -eq 0 ] || echo "fuzz smoke run failed"
if [ -n "$summary" ]; then
  echo "tests: $((total - failed)) passed, $failed failed"
fi
[ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ] && [ -n "$summary" ]
