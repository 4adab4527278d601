#!/usr/bin/env bash
# The user-interface figures of bench/run.sh, run inside a keyring session
# (tools/keyring/session.sh) on the Xvfb that DISPLAY names:
#
#   bench/ui.sh <bin dir> <service port> <card image> <slot> <work dir>
#
# Starts the desktop around the programs: our notification server on the
# session bus and trayer as the tray host. Then, each writing ui-<name>.txt
# into the work directory:
# - start: vumo-bench-ui start, VUMO_BENCH_UI_STARTS (10) runs of each;
# - card: vumo-bench-ui card, VUMO_BENCH_UI_CARDS (20) timed cycles;
# - tray: the bare tray-icon program and Vumo, each from its start until
#   trayer embeds its icon, VUMO_BENCH_UI_STARTS runs of each in turns;
# - memory: the bare window's own program (vumo-bench-barewindow, nothing but
#   Qt) and the real Vumo with the helper on a socket of its own, each
#   started alike and measured 10 s after a window of its own appeared (the
#   bare window, Vumo's tray icon); Vumo again after
#   VUMO_BENCH_UI_MEMORY_CARDS (100) card insertions and removals.
set -euo pipefail
bin=$1 port=$2 image=$3 slot=$4 work=$5
starts=${VUMO_BENCH_UI_STARTS:-10}
card_cycles=${VUMO_BENCH_UI_CARDS:-20}
memory_cards=${VUMO_BENCH_UI_MEMORY_CARDS:-100}
ui=$work/ui
mkdir -p "$ui"

source "$(dirname "$0")/desktop.sh"
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# --- the desktop ------------------------------------------------------------------
start_desktop "$bin" "$ui" ui

# The bench programs' own settings and logs.
home=$ui/bench-home
# The keyring daemon is already running: its clients may keep their data elsewhere.
mkdir -p "$home/.config" "$home/.local/state" "$home/.local/share"
run_bench() {
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.local/state XDG_DATA_HOME=$home/.local/share \
    "$bin/vumo-bench-ui" "$@"
}

# --- start ------------------------------------------------------------------------
echo "ui: start, $starts runs of each" >&2
run_bench start --port "$port" --runs "$starts" > "$work/ui-start.txt" 2> "$ui/start.log"
# The library's address of the service, as the start left it, for Vumo.
settings_file=$(find "$home/.config" -name VumoUI.conf | head -n 1)
[[ -n $settings_file ]] || { echo "ui: the library wrote no settings" >&2; exit 1; }

# --- card to window ---------------------------------------------------------------
echo "ui: card to window, $card_cycles cycles" >&2
run_bench card --port "$port" --image "$image" --slot "$slot" --cycles "$card_cycles" \
  > "$work/ui-card.txt" 2> "$ui/card.log"

# Vumo as the user starts it, in folders of its own (prepare_vumo_folders),
# the helper on a socket handed over by systemd-socket-activate.
app=$ui/vumo
prepare_vumo_folders "$bin" "$app"
settings_relative=${settings_file#"$home/.config/"}
mkdir -p "$app/home/.config/$(dirname "$settings_relative")"
cp "$settings_file" "$app/home/.config/$settings_relative"

start_helper "$bin" "$app" "$ui" ui

# Vumo's start until trayer holds its icon, beside the bare tray-icon
# program, in turns.
vumo_env=(HOME="$app/home" XDG_CONFIG_HOME="$app/home/.config" XDG_STATE_HOME="$app/home/.local/state"
  XDG_DATA_HOME="$app/home/.local/share" VUMO_ALLOW_UNINSTALLED=1 VUMO_APPLICATION_ROOT="$app/application"
  VUMO_PRIVILEGED_COMMAND="$app/bin/privileged")
run_vumo() { env "${vumo_env[@]}" "$@"; }
echo "ui: start to tray icon, $starts runs of each" >&2
: > "$work/ui-tray.txt"
for _ in $(seq 1 "$starts"); do
  "$bin/vumo-bench-trayicon" time --label tray_floor -- "$bin/vumo-bench-trayicon" bare \
    >> "$work/ui-tray.txt" 2>> "$ui/tray.log"
  run_vumo "$bin/vumo-bench-trayicon" time --label tray_vumo -- "$bin/Vumo" \
    >> "$work/ui-tray.txt" 2>> "$ui/tray.log"
done

# --- memory -----------------------------------------------------------------------
# A program as the user starts Vumo, in the background, until a window of its
# own shows, then idle for 10 s; its process is $shown (env execs it).
start_until_shown() { # <log file> <program>
  env "${vumo_env[@]}" "$2" > "$1" 2>&1 &
  shown=$!
  pids+=("$shown")
  window_shown() { kill -0 "$shown" && [[ -n $(xdotool search --onlyvisible --pid "$shown" 2>/dev/null) ]]; }
  wait_for 1200 window_shown || return 1
  sleep 10
}

echo "ui: memory of the bare window's program" >&2
start_until_shown "$ui/barewindow.log" "$bin/vumo-bench-barewindow" ||
  { echo "ui: the bare window did not show" >&2; tail -n 20 "$ui/barewindow.log" >&2; exit 1; }
echo "bare_rss_kb $(rss_kb "$shown")" > "$work/ui-memory.txt"
kill -TERM "$shown"
wait "$shown" || true

echo "ui: Vumo, idle and after $memory_cards cards" >&2
start_until_shown "$ui/vumo.log" "$bin/Vumo" ||
  { echo "ui: Vumo showed no tray icon" >&2; tail -n 20 "$ui/vumo.log" >&2; exit 1; }
vumo=$shown
echo "vumo_idle_rss_kb $(rss_kb "$vumo")" >> "$work/ui-memory.txt"
run_bench cards --port "$port" --image "$image" --slot "$slot" --cycles "$memory_cards" \
  >> "$work/ui-memory.txt" 2> "$ui/cards.log"
echo "vumo_cards_rss_kb $(rss_kb "$vumo")" >> "$work/ui-memory.txt"
# As long again as the idle figure waited: what the cards left behind.
sleep 10
echo "vumo_settled_rss_kb $(rss_kb "$vumo")" >> "$work/ui-memory.txt"
kill -0 "$vumo" || { echo "ui: Vumo ended during the cards" >&2; exit 1; }
