#!/usr/bin/env bash
# Builds the tests with a sanitizer, in a build folder of its own, and runs them
# through CTest (not part of the regular test command):
#   bash tools/sanitize.sh asan   AddressSanitizer and UndefinedBehaviorSanitizer, build-asan/
#   bash tools/sanitize.sh tsan   ThreadSanitizer, build-tsan/
# Further arguments go to ctest, for example -R 'KitController|ControllerTest'.
# Reports from code that is not ours are suppressed by name in tools/sanitizers/.
# SANITIZE_JOBS sets the build's and ctest's parallel jobs (default 6).
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}"
case "$kind" in
  asan) flags="-fsanitize=address,undefined -fno-omit-frame-pointer" ;;
  tsan) flags="-fsanitize=thread" ;;
  *) echo "usage: bash tools/sanitize.sh asan|tsan [ctest arguments]" >&2; exit 2 ;;
esac
shift

dir="build-$kind"
jobs="${SANITIZE_JOBS:-6}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The allocation and lock counting of the real-time tests replaces what the sanitizers
# intercept, so it stays off here (those checks run in the regular tests).
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAMBERLO_TESTS=ON -DTAMBERLO_BENCH=OFF -DTAMBERLO_RT_CHECKS=OFF \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$flags" "${launcher[@]}"

supp="$PWD/tools/sanitizers"
# Any report fails the test that caused it (or the build step that runs a built program).
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:${TSAN_OPTIONS:-}"

cmake --build "$dir" -j"$jobs"
(cd "$dir" && ctest --output-on-failure -j"$jobs" "$@")
