#!/usr/bin/env bash
# Draws the trial's two pictures again (assets/trial/board.png and worksheet.png) after their
# drawing or the seeded names changed: installs the fonts the drawing uses, builds the drawing
# tool and runs it. The pictures are committed; a normal build never runs this.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends fonts-nanum fonts-nanum-extra \
  libcairo2-dev libpango1.0-dev

build="${1:-build/dev}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
ninja -C "$build" mireudam_trial_pictures
"$build/mireudam_trial_pictures" assets/trial
echo "assets/trial/board.png and assets/trial/worksheet.png drawn"
