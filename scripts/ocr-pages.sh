#!/usr/bin/env bash
# Draws the rendered pages of the OCR and scan tests again (tests/fixtures/ocr/pages/,
# tests/fixtures/scan/pages/) after their drawing
# changed: installs the fonts the drawing uses, builds the drawing tool and runs it. The pages are
# committed; a normal build never runs this.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends fonts-noto-cjk fonts-nanum \
  libcairo2-dev libpango1.0-dev

build="${1:-build/dev}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
ninja -C "$build" mireudam_ocr_pages
"$build/mireudam_ocr_pages" tests/fixtures/ocr/pages tests/fixtures/scan/pages
echo "tests/fixtures/ocr/pages and tests/fixtures/scan/pages drawn"
