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
# - memory: the bare window's process, and the real Vumo with the helper on a
#   socket of its own, 10 s after its tray icon appeared and after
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

# --- memory -----------------------------------------------------------------------
echo "ui: memory of the bare window's process" >&2
run_bench bare --seconds 10 > "$work/ui-memory.txt" 2> "$ui/bare.log"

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
run_vumo() {
  HOME=$app/home XDG_CONFIG_HOME=$app/home/.config XDG_STATE_HOME=$app/home/.local/state \
    XDG_DATA_HOME=$app/home/.local/share VUMO_ALLOW_UNINSTALLED=1 VUMO_APPLICATION_ROOT=$app/application \
    VUMO_PRIVILEGED_COMMAND=$app/bin/privileged "$@"
}
echo "ui: start to tray icon, $starts runs of each" >&2
: > "$work/ui-tray.txt"
for _ in $(seq 1 "$starts"); do
  "$bin/vumo-bench-trayicon" time --label tray_floor -- "$bin/vumo-bench-trayicon" bare \
    >> "$work/ui-tray.txt" 2>> "$ui/tray.log"
  run_vumo "$bin/vumo-bench-trayicon" time --label tray_vumo -- "$bin/Vumo" \
    >> "$work/ui-tray.txt" 2>> "$ui/tray.log"
done

echo "ui: Vumo, idle and after $memory_cards cards" >&2
HOME=$app/home XDG_CONFIG_HOME=$app/home/.config XDG_STATE_HOME=$app/home/.local/state \
  XDG_DATA_HOME=$app/home/.local/share VUMO_ALLOW_UNINSTALLED=1 VUMO_APPLICATION_ROOT=$app/application \
  VUMO_PRIVILEGED_COMMAND=$app/bin/privileged \
  "$bin/Vumo" > "$ui/vumo.log" 2>&1 &
vumo=$!
pids+=("$vumo")
icon_shown() { kill -0 "$vumo" && [[ -n $(xdotool search --onlyvisible --pid "$vumo" 2>/dev/null) ]]; }
wait_for 1200 icon_shown || { echo "ui: Vumo showed no tray icon" >&2; tail -n 20 "$ui/vumo.log" >&2; exit 1; }
sleep 10
echo "vumo_idle_rss_kb $(rss_kb "$vumo")" >> "$work/ui-memory.txt"
run_bench cards --port "$port" --image "$image" --slot "$slot" --cycles "$memory_cards" \
  >> "$work/ui-memory.txt" 2> "$ui/cards.log"
echo "vumo_cards_rss_kb $(rss_kb "$vumo")" >> "$work/ui-memory.txt"
# As long again as the idle figure waited: what the cards left behind.
sleep 10
echo "vumo_settled_rss_kb $(rss_kb "$vumo")" >> "$work/ui-memory.txt"
kill -0 "$vumo" || { echo "ui: Vumo ended during the cards" >&2; exit 1; }
