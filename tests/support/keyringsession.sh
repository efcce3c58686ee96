#!/bin/sh
# Runs a command on a session bus of its own with a freshly made, unlocked keyring: a test of the
# real secret service that never reaches the desktop's bus or the person's login keyring. The
# keyring's files lie in a temporary home that goes with the command.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
# The daemon makes the login keyring with the password it reads and leaves it unlocked; the
# environment lines it prints are for a login shell, not for us.
exec dbus-run-session -- sh -c '
    printf "%s" "tunelark-test-keyring" | gnome-keyring-daemon --daemonize --login --components=secrets >/dev/null
    exec "$@"' keyringsession "$@"
