#!/usr/bin/env bash
# Configures once and builds. BUILD_DIR picks the folder (default build/);
# further arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$dir" -j"$(nproc)"
