#!/bin/sh
# Runs the command on an X server with two screens side by side: Xephyr with
# Xinerama (and no RandR, so Qt takes the Xinerama heads as its screens),
# nested in the X server of DISPLAY. The nested server ends with the command.
# TWO_SCREENS_SECOND gives the second screen's size (default 1024x768).
set -u
second=${TWO_SCREENS_SECOND:-1024x768}
state=$(mktemp -d)
Xephyr -displayfd 3 -ac -nolisten tcp +xinerama -extension RANDR \
  -screen 1024x768+0+0 -screen "$second+1024+0" 3>"$state/display" >"$state/log" 2>&1 &
server=$!
tries=0
while ! grep -q . "$state/display" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "Xephyr did not start:" >&2
    cat "$state/log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$state"
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(head -n1 "$state/display")" "$@"
result=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$state"
exit $result
