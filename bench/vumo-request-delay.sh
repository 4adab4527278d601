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
  [[ -n ${toggler:-} ]] && kill "$toggler" 2>/dev/null || true
  [[ -n ${card_pid:-} ]] && { echo quit >&3 || true; wait "$card_pid" 2>/dev/null || true; }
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
mkfifo "$work/card.in"
exec 3<>"$work/card.in"
"$build/bin/vumo-virtualcard" --image tools/virtualcard/fixtures/insurance-card-gen1.json --slot 0 \
  < "$work/card.in" > "$work/card.log" 2>&1 &
card_pid=$!
(while kill -0 "$card_pid" 2>/dev/null; do
   echo insert >&3; sleep 0.7
   echo remove >&3; sleep 0.7
 done) &
toggler=$!

for _ in $(seq 1 "$requests"); do
  curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "http://127.0.0.1:$port/vumo/card/"
  sleep 0.01
done | sort -n > "$work/times"
kill "$toggler" 2>/dev/null || true

# Answers longer than the empty list saw the card in the reader.
awk '{ t[NR] = $1 * 1000; if ($2 > 12) card++ } END {
  printf "requests %d (%d with the card in)  median %.1f ms  p99 %.1f ms  worst %.1f ms\n",
         NR, card, t[int(NR / 2) + 1], t[int(NR * 0.99)], t[NR]
}' "$work/times"
