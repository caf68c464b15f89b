#!/usr/bin/env bash
# Runs the keyring tests of the providers test binary in two private D-Bus sessions: one with a real
# gnome-keyring (secrets only, unlocked with an empty password), one whose bus offers no service
# at all. HOME and the XDG folders lie in a temporary folder and DISPLAY is unset, so no prompt
# can wait for an answer and the teacher's own keyring is never touched.
set -euo pipefail
binary=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/.local/share XDG_CONFIG_HOME=$tmp/home/.config
export XDG_CACHE_HOME=$tmp/home/.cache XDG_RUNTIME_DIR=$tmp/run
unset DISPLAY WAYLAND_DISPLAY

dbus-run-session -- bash -c '
  set -euo pipefail
  printf "\n" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
         --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true; then
      break
    fi
    sleep 0.1
  done
  MRD_KEYRING_SESSION=keyring "$1" --gtest_filter="KeyringStore.*"
' keyring "$binary"

# A bus with no service files: nothing can be started on demand.
cat > "$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-run-session --config-file="$tmp/bus.conf" -- \
  env MRD_KEYRING_SESSION=none "$binary" --gtest_filter="NoKeyringStore.*"
