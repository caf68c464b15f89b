#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it (in trial mode unless other
# arguments are given). Usage: scripts/run.sh [arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMIREUDAM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --parallel --target mireudam
if [ $# -eq 0 ]; then set -- --trial; fi
exec "$build/mireudam" "$@"
