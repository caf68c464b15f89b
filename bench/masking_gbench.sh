#!/bin/sh
# Builds and runs bench/masking_gbench.cpp against a Release build tree of the core:
#   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/rel --target mireudam_deid
#   bench/masking_gbench.sh build/rel [benchmark options]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:?usage: masking_gbench.sh BUILD_TREE [benchmark options]}
shift
out="$tree/mireudam_masking_gbench"
c++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/masking_gbench.cpp" \
  "$tree/libmireudam_deid.a" "$tree/libmireudam_base.a" "$tree/libmireudam_platform.a" \
  "$tree/libmireudam_text.a" "$tree/libmireudam_json.a" "$tree/libmireudam_util.a" \
  $(pkg-config --libs re2 icu-uc icu-i18n) -lspdlog -lfmt -lbenchmark -lpthread -o "$out"
exec "$out" "$@"
