#!/usr/bin/env bash
# Reads the rendered OCR pages under every candidate engine setting and prints the table the
# engine's constants were chosen by. Slow (a quarter of an hour for every setting): not part of
# the tests. The sent pages are read again by Debian's tesseract program (package tesseract-ocr),
# as the masking tests read them. Usage:
# scripts/ocr-calibrate.sh [build-folder] [mode,erased,confidence,letters ...]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v tesseract > /dev/null; then
  echo "the tesseract program is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
build="${1:-build/dev}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --parallel 4 --target mireudam_ocr_calibration
"$build/mireudam_ocr_calibration" tests/fixtures/ocr/pages "${@:2}"
