#!/bin/sh
# Runs a test program with private HOME and XDG folders, so that the user's own keyring and
# configuration are never touched, in one of three settings of the session bus:
#   keyring  a private D-Bus session with an unlocked gnome-keyring Secret Service
#   locked   a private D-Bus session whose Secret Service has no unlocked collection
#   nobus    no session bus at all
# usage: session_env.sh MODE PROGRAM [ARGS...]
set -eu
mode=$1
shift
root=$(mktemp -d "${TMPDIR:-/tmp}/lumo-session-XXXXXX")
cleanup() { rm -rf "$root"; }
trap cleanup EXIT INT TERM
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/run"
chmod 700 "$root/run"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS || true

case "$mode" in
  keyring)
    dbus-run-session -- sh -c '
      echo -n lumo-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      exec "$@"' sh "$@"
    ;;
  locked)
    dbus-run-session -- "$@"
    ;;
  nobus)
    DBUS_SESSION_BUS_ADDRESS="unix:path=$root/run/no-bus" "$@"
    ;;
  *)
    echo "session_env.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
