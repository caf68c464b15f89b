#!/usr/bin/env bash
# Draws the label stamps' font again (src/scan/stamp/stamp_glyphs.cpp) after its drawing changed:
# installs the font the drawing uses, builds the drawing tool and runs it. The table is committed;
# a normal build never runs this.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends fonts-noto-cjk \
  libcairo2-dev libpango1.0-dev

build="${1:-build/dev}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
ninja -C "$build" mireudam_stamp_glyphs
ASAN_OPTIONS=detect_leaks=0 "$build/mireudam_stamp_glyphs" src/scan/stamp/stamp_glyphs.cpp
echo "src/scan/stamp/stamp_glyphs.cpp drawn"
