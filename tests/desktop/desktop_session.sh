# The desktop session the window tests run in, sourced at the top of each: its own network
# namespace, a work folder removed on exit, a virtual display (Xvfb) and a light window manager.
# Before sourcing, set `session_logs` to the names of the logs (in "$work/<name>.log") that a
# failure prints; the display and window manager logs follow them.
#
# The one-copy handover of the program is an abstract socket per account, and abstract sockets
# belong to a network namespace: the test runs in one of its own (loopback up for the page
# bridge), so a copy running for the same account neither catches its starts nor is disturbed.
if [ -z "${MIREUDAM_TEST_OWN_NETWORK:-}" ]; then
  exec env MIREUDAM_TEST_OWN_NETWORK=1 unshare --net -- \
    bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND ended with $?" >&2' ERR
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The web engine's helper processes may still be finishing their last writes into the folder.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && return 0; sleep 0.5; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "${session_logs[@]}" wm xvfb; do [ -s "$work/$log.log" ] && sed "s/^/$log: /" "$work/$log.log" >&2; done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

# The display takes a free number itself and writes it once it accepts clients: two sessions
# started at once never pick the same one. It must not reset when its last client leaves: the
# reset closes every connection still in its handshake, so the window manager, connecting just as
# the display check ends, could find its connection closed on a busy machine.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display_shown() { read -r display <"$work/display"; }
wait_for 30 display_shown || fail "the virtual display did not start"
read -r display <"$work/display"
export DISPLAY=":$display"
wait_for 30 xdpyinfo || fail "the virtual display did not start"
openbox >"$work/wm.log" 2>&1 &
pids+=($!)
# The program starts only once the window manager runs, so its windows are managed from the first.
wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 30 wm_runs || fail "the window manager did not start"
