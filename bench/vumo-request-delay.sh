#!/usr/bin/env bash
# How long the device plug-in's HTTP answers take while its PC/SC reader
# manager polls the readers and a virtual insurance card comes and goes.
# Runs the daemon from a build with only the device plug-in, needs pcscd
# with vpcd (scripts/test-services.sh start) and a free "Virtual PCD 00 00".
#
#   bench/vumo-request-delay.sh [build-dir] [requests]
#
# Prints the median, the 99th percentile and the worst answer time in ms.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
requests=${2:-400}

work=$(mktemp -d)
daemon_pid=
cleanup() {
  [[ -n ${card_fd:-} ]] && { echo quit >&"$card_fd" || true; }
  [[ -n $daemon_pid ]] && kill "$daemon_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin/plugins" "$work/cwd" "$work/home"
cp "$build/bin/ch.orlaxe.vumo.j4.launchd" "$work/bin/"
cp "$build/bin/plugins/libj4-plugin-vumo.so" "$work/bin/plugins/"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '127.0.0.1 localhost\n' > "$work/hosts"
printf '[ch.orlaxe.vumo-service]\nlisten.protocol=http\nlisten.port=%s\n[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD\n' \
  "$port" > "$work/service.ini"

(cd "$work/cwd" && env OX_SETTINGS_INI_FILE="$work/service.ini" OX_SYSTEM_ROOT="$work/root" OX_HOSTS_FILE="$work/hosts" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" ASAN_OPTIONS=detect_leaks=0 \
  "$work/bin/ch.orlaxe.vumo.j4.launchd" -e > "$work/daemon.log" 2>&1) &
daemon_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/vumo/reader/" && break
  sleep 0.1
done

# The card goes in and out every 700 ms while the requests run.
coproc CARD { "$build/bin/vumo-virtualcard-tool" --image tools/virtualcard/fixtures/insurance-card-gen1.json --slot 0; }
card_fd=${CARD[1]}
(while kill -0 "$daemon_pid" 2>/dev/null; do
   echo insert >&"$card_fd" || exit 0; sleep 0.7
   echo remove >&"$card_fd" || exit 0; sleep 0.7
 done) &
toggler=$!

for _ in $(seq 1 "$requests"); do
  curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port/vumo/card/"
  sleep 0.01
done | sort -n > "$work/times"
kill "$toggler" 2>/dev/null || true

awk '{ t[NR] = $1 * 1000 } END {
  printf "requests %d  median %.1f ms  p99 %.1f ms  worst %.1f ms\n", NR, t[int(NR / 2) + 1], t[int(NR * 0.99)], t[NR]
}' "$work/times"
