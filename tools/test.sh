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
# One closing line for whoever reads the end of the run. CTest counts a skipped entry
# (exit 77 where SKIP_RETURN_CODE is set, or a SKIP_REGULAR_EXPRESSION match) among the
# passed ones and names it in "The following tests did not run:" with "(Skipped)"
# (disabled entries are listed there as "(Disabled)" and left out of the total).
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
skipped=$(awk '
  /^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+/ { n = 0; listing = 0; next }
  /^The following tests did not run:/ { listing = 1; next }
  listing && /^[[:space:]]+[0-9]+ - .* \(Skipped\)[[:space:]]*$/ { n++; next }
  listing && /^[[:space:]]+[0-9]+ - .* \(Disabled\)[[:space:]]*$/ { next }
  listing { listing = 0 }
  END { print n + 0 }' "$log")
[ "$fuzz_status" -eq 0 ] || echo "fuzz smoke run failed"
if [ -n "$summary" ]; then
  echo "tests: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
fi
[ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ] && [ -n "$summary" ]
