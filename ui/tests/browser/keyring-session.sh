#!/usr/bin/env bash
# Runs a program inside a private D-Bus session with a real gnome-keyring (secrets only, unlocked
# with a password fed on standard input), for browser tests whose program keeps an API key. DISPLAY
# is unset so that no prompt can wait for an answer; the keyring's runtime folder lies in HOME (the
# test's own folder), and the keyring daemon ends with the program. MRD_KEYRING_SEED may name a
# file of secrets to store first, one "service<TAB>account<TAB>secret" a line; the program does
# not see that variable.
#
#   keyring-session.sh <program> [arguments…]
set -euo pipefail
mkdir -p "$HOME/run"
chmod 700 "$HOME/run"
export XDG_RUNTIME_DIR=$HOME/run XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
unset DISPLAY WAYLAND_DISPLAY

exec dbus-run-session -- bash -c '
  set -euo pipefail
  printf "keyring-pass" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
         --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true; then
      break
    fi
    sleep 0.1
  done
  if [[ -n "${MRD_KEYRING_SEED:-}" ]]; then
    while IFS="$(printf "\t")" read -r service account secret; do
      printf "%s" "$secret" | secret-tool store --label="$service $account" service "$service" account "$account"
    done < "$MRD_KEYRING_SEED"
  fi
  unset MRD_KEYRING_SEED
  "$@"
' keyring "$@"
