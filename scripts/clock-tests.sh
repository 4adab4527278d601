#!/usr/bin/env bash
# Runs the tests whose outcome depends on the date or the local time (ctest
# label "clock") again at two awkward local times through libfaketime: 23:30
# on the eve of a daylight-saving change in Zurich, and just after midnight on
# 1 January. The clock starts at that moment and runs on from there; the
# monotonic clock is left alone, so timers and time-outs behave as usual.
#
#   scripts/clock-tests.sh <build dir> [further ctest arguments...]
set -euo pipefail
build_dir=${1:?usage: clock-tests.sh <build dir> [ctest arguments...]}
shift
status=0
for when in '2027-03-27 23:30:00' '2027-01-01 00:00:30'; do
  echo "== Date-dependent tests at $when, Europe/Zurich"
  TZ=Europe/Zurich faketime -m --exclude-monotonic "$when" \
    ctest --test-dir "$build_dir" -L '^clock$' --output-on-failure "$@" || status=1
done
exit "$status"
