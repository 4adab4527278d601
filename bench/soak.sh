#!/usr/bin/env bash
# The soak of bench/run.sh, run inside a keyring session
# (tools/keyring/session.sh) on the Xvfb that DISPLAY names:
#
#   bench/soak.sh <bin dir> <service port> <card image> <slot> <work dir> <minutes>
#
# The real Vumo, started as bench/ui.sh starts it (our notification server,
# trayer as the tray host, the helper on a socket of its own), for the given
# minutes under load: the card every 10 s and, every second, another
# client's change of Vumo's context (vumo-bench-ui soak). Writes Vumo's
# resident memory, open descriptors and threads at the start (10 s after its
# tray icon appeared, before the load), in the middle and at the end of the
# load to soak.txt in the work directory, with one line a minute in
# soak-trace.txt.
set -euo pipefail
bin=$1 port=$2 image=$3 slot=$4 work=$5 minutes=$6
soak=$work/soak
mkdir -p "$soak"

source "$(dirname "$0")/desktop.sh"
# --- the desktop ------------------------------------------------------------------
start_desktop "$bin" "$soak" soak

# --- Vumo, as bench/ui.sh starts it -------------------------------------------------
app=$soak/vumo
prepare_vumo_folders "$bin" "$app"
mkdir -p "$app/home/.config/orlaxe.ch"
# The library's address of the bench's service (plain HTTP, as the bench's own clients use it).
printf '[vumoservice]\nprotocol=http\nunsafeAllowHttp=true\nhost=127.0.0.1\nport=%s\n' "$port" \
  > "$app/home/.config/orlaxe.ch/VumoUI.conf"

start_helper "$bin" "$app" "$soak" soak

HOME=$app/home XDG_CONFIG_HOME=$app/home/.config XDG_STATE_HOME=$app/home/.local/state \
  XDG_DATA_HOME=$app/home/.local/share VUMO_ALLOW_UNINSTALLED=1 VUMO_APPLICATION_ROOT=$app/application \
  VUMO_PRIVILEGED_COMMAND=$app/bin/privileged \
  "$bin/Vumo" > "$soak/vumo.log" 2>&1 &
vumo=$!
pids+=("$vumo")
icon_shown() { kill -0 "$vumo" && [[ -n $(xdotool search --onlyvisible --pid "$vumo" 2>/dev/null) ]]; }
wait_for 1200 icon_shown || { echo "soak: Vumo showed no tray icon" >&2; tail -n 20 "$soak/vumo.log" >&2; exit 1; }
vumo_log=$app/home/.local/state/Vumo/Vumo.log
context_id() { grep -o 'context created with id "[a-zA-Z0-9]*"' "$vumo_log" 2>/dev/null | tail -n 1 | cut -d'"' -f2; }
wait_for 300 test -n "$(context_id)" || true
context=$(context_id)
[[ -n $context ]] || { echo "soak: Vumo created no context" >&2; exit 1; }
sleep 10

# --- the load, and Vumo's figures ---------------------------------------------------
figures() { # <name>: resident memory (KiB), open descriptors, threads of Vumo
  kill -0 "$vumo" || { echo "soak: Vumo ended" >&2; exit 1; }
  local rss threads fds
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$vumo/status")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$vumo/status")
  fds=$(find "/proc/$vumo/fd" -mindepth 1 -maxdepth 1 | wc -l)
  printf 'soak_%s_rss_kb %s\nsoak_%s_fds %s\nsoak_%s_threads %s\n' "$1" "$rss" "$1" "$fds" "$1" "$threads"
}
seconds=$((minutes * 60))
echo "soak: $minutes minutes, a card every 10 s and a change of context $context every second" >&2
echo "soak_minutes $minutes" > "$work/soak.txt"
figures start >> "$work/soak.txt"
HOME=$soak/bench-home "$bin/vumo-bench-ui" soak --port "$port" --image "$image" --slot "$slot" \
  --context "$context" --seconds "$((seconds + 30))" > "$soak/load.txt" 2> "$soak/load.log" &
load=$!
pids+=("$load")
for minute in $(seq 1 "$minutes"); do
  sleep 60
  { echo "minute $minute"; figures "$minute"; } >> "$work/soak-trace.txt"
  if ((minute == (minutes + 1) / 2)); then figures middle >> "$work/soak.txt"; fi
done
# The load outlasts the minutes by half a minute: the end figures are taken under it.
figures end >> "$work/soak.txt"
wait "$load"
cat "$soak/load.txt" >> "$work/soak.txt"
kill -0 "$vumo" || { echo "soak: Vumo ended during the load" >&2; exit 1; }
