#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test. Usage: scripts/test.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/test"}
"$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  # Line tables are all a sanitizer's report needs; full debug data makes the build about a
  # third larger on disk (9 GB in all), and a fresh machine's disk can be small.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIREUDAM_SANITIZE=ON \
    -DMIREUDAM_BUILD_BENCH=ON -DMIREUDAM_SHARED_CORE=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
fi
cmake --build "$build" --parallel
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
