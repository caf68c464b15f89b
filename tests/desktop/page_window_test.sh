#!/usr/bin/env bash
# A page test that drives the page in the desktop window's own engine (ui/tests/desktop/*.test.mjs
# with the web probe), inside the desktop test session: its own network namespace, a virtual
# display (Xvfb) and a light window manager, all stopped on exit.
# Usage: page_window_test.sh <node> <test script> <program> <web probe>
set -euo pipefail
session_logs=()
source "$(dirname "$0")/desktop_session.sh"
unset WAYLAND_DISPLAY
node=$1 script=$2 program=$3 probe=$4
HOME="$work" dbus-run-session -- "$node" "$script" "$program" "$probe"
