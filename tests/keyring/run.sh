#!/bin/sh
# Runs the Secret Service tests in a throw-away world, never the user's own
# keyring: temporary home and XDG folders, no display, and either a private
# session bus with an unlocked gnome-keyring ("unlocked") or no bus at all
# ("absent").
#   tests/keyring/run.sh <zorv_keyring_tests> unlocked|absent
set -eu
bin=$1
world=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
status=0
case "$world" in
  unlocked)
    dbus-run-session -- sh -c '
      printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      "$0" --gtest_filter="UnlockedKeyring.*"' "$bin" || status=$?
    ;;
  absent)
    DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" "$bin" --gtest_filter='NoSecretService.*' || status=$?
    ;;
  *)
    echo "usage: $0 <test binary> unlocked|absent" >&2
    status=2
    ;;
esac
exit $status
