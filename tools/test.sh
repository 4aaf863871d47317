#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh -DTAMBERLO_TESTS=ON -DTAMBERLO_BENCH=ON -DTAMBERLO_RT_CHECKS=ON
(cd build && ctest --output-on-failure -j"$(nproc)")
if [ -x tools/fuzz.sh ]; then bash tools/fuzz.sh smoke; fi
