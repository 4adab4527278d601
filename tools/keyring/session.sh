#!/usr/bin/env bash
# Runs one command inside a private D-Bus session bus that has its own
# unlocked GNOME keyring (the Secret Service), and returns its exit status:
#
#   bash tools/keyring/session.sh <command> [arguments...]
#
# The keyring lives in a temporary folder (XDG_DATA_HOME and XDG_RUNTIME_DIR
# point there for the whole session), never in the user's own, and is removed
# afterwards; its "login" collection is the default one, made and unlocked
# with a random password. secret-tool run by the command sees the same
# keyring. The session has no DISPLAY, so the keyring's password prompt
# (for a collection the command locks) never appears on a real screen. Tests register through it with
#
#   include(VumoKeyring)
#   vumo_add_keyring_test(<name> SOURCES ... [LIBS ...] [GUI] ...)
#
# (same arguments as vumo_add_test); every test case, and the listing of the
# cases, then runs in a keyring of its own.
set -euo pipefail

if [ "${1:-}" = "--inside-session" ]; then
  shift
  # The daemon reads the password of the new login keyring from stdin,
  # then forks off and registers on the bus.
  head -c 18 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  if ! gdbus wait --session --timeout 20 org.freedesktop.secrets; then
    echo "keyring session: the Secret Service did not appear on the bus" >&2
    exit 1
  fi
  exec "$@"
fi

[ $# -gt 0 ] || { echo "usage: $0 <command> [arguments...]" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vumo-keyring.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/data" "$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside-session "$@" || rc=$?
exit "$rc"
