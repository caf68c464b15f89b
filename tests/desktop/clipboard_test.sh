#!/usr/bin/env bash
# The desktop clipboard against xclip, on a virtual display with a private D-Bus session, all
# started here and stopped on exit.
# Usage: clipboard_test.sh <path of the clipboard probe>
set -euo pipefail
probe=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # An xclip that still serves a selection ends with its display.
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The display takes a free number itself and writes it once it accepts clients: two tests
# started at once never pick the same one; without a reset when its last client leaves, a client
# connecting just as the display check ends keeps its connection.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=
for _ in $(seq 150); do read -r display <"$work/display" && break; sleep 0.2; done
[ -n "$display" ] || { cat "$work/xvfb.log" >&2; echo "FAIL: no virtual display" >&2; exit 1; }
export DISPLAY=":$display"
xdpyinfo >/dev/null 2>&1 || { cat "$work/xvfb.log" >&2; echo "FAIL: no virtual display" >&2; exit 1; }

# A one-pixel PNG.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9cc\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xaeB`\x82' >"$work/pixel.png"
unset WAYLAND_DISPLAY
HOME="$work" dbus-run-session -- "$probe" "$work/pixel.png"
