#!/usr/bin/env bash
# Packs the page font's pieces again (ui/src/ui/font/) after the font package changed: installs
# fontTools, then runs tools/page_font/pack_pieces.py over the package in ui/node_modules. The
# output is committed; a normal build never runs this.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends python3-fonttools python3-brotli

package=ui/node_modules/@fontsource-variable/noto-sans-kr
[ -d "$package" ] || (cd ui && npm ci --no-audit --no-fund --loglevel=error)
/usr/bin/python3 tools/page_font/pack_pieces.py "$package" ui/src/ui/font
cp "$package/LICENSE" ui/src/ui/font/LICENSE
echo "ui/src/ui/font packed"
