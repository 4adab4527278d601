#!/usr/bin/env bash
# Runs a command on an Xvfb of its own: with-xvfb.sh "<server options>" command...
# The server picks a free display number itself (-displayfd) and reports it
# once it accepts clients, so tests started together never race for one
# display (as `xvfb-run -a` does) and never connect before it is up.
set -euo pipefail
server_options=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
# shellcheck disable=SC2086 # the options are words
Xvfb -displayfd 3 -nolisten tcp $server_options 3>"$work/display" 2>"$work/server.log" &
server_pid=$!
display=
read -r display < "$work/display" || true
if [[ -z $display ]]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

status=0
DISPLAY=:$display "$@" || status=$?
exit "$status"
