#!/usr/bin/env bash
# Benchmarks of the local service and the user-interface library, printed as
# one table at the end:
#
#   bench/run.sh [build-dir]        (default build-bench: Release, -O2, no sanitizers)
#
# - the card road: a virtual insurance card in "Virtual PCD 00 01" until a
#   context's event long poll carries it, beside the same APDUs sent through
#   PC/SC by a minimal client (the floor);
# - HTTP with wrk at 1, 16 and 64 connections on a context and on
#   /vumo/reader/, beside nginx serving the same bodies from files (the ceiling);
# - the long-poll fan-out to many clients and the service's resident memory;
# - clients that leave: half-sent bodies and abandoned long polls, and the
#   service's resident memory before, meanwhile and after;
# - the FHIR mapping against bare QJsonDocument work (Google Benchmark);
# - the library's reader-status request beside a bare QNetworkAccessManager
#   GET, and its resident memory;
# - the web-service provider's three loops against the idle service: CPU
#   time and requests per minute beside the same process without them;
# - the library's context link: another client's change of the card content
#   until the library announces it, beside a bare HTTPS GET of the context;
# - the search bar's lists: one keystroke's re-filtering beside a bare
#   QSortFilterProxyModel, and updating 10,000 hits beside a model reset;
# - the global hot key: Control+Space until the window shown on it is mapped,
#   beside a focused window's QShortcut showing the same window (the floor),
#   on an Xvfb of its own;
# - the library's profile store start-up, file against identifier credentials;
# - the search-bar window on an Xvfb of its own: a typed key until the first
#   frame showing the re-filtered list (100, 1,000 and 5,000 matches), beside
#   a plain ListView over a bare QSortFilterProxyModel; the visible flag until
#   the first frame, beside an empty frameless window;
# - a certificate enrolment against the fake vendor in a keyring session: wall
#   time and the longest main-thread stall, beside the same openssl commands
#   run bare from a shell (the floor);
# - the user interface as a whole (bench/ui.sh), on an Xvfb with trayer in a
#   keyring session with our notification server: the library's start as
#   Vumo hosts it until the search bar's first frame, beside a bare QtQuick
#   Controls window in the same process; a card until the search bar shows
#   its name, beside the service's card road in the same cycle; Vumo's
#   start until trayer embeds its tray icon, beside a bare QSystemTrayIcon
#   program; the resident memory of the real Vumo idle and after many cards,
#   beside the bare window in a program of nothing but Qt, started and
#   measured as Vumo is;
# - the soak (bench/soak.sh), only when named in VUMO_BENCH_ONLY (it takes
#   VUMO_BENCH_SOAK_MINUTES, 30): the real Vumo, started as for the user
#   interface, with a card every 10 s and another client's change of its
#   context every second; its resident memory, open descriptors and threads
#   at the start, in the middle and at the end.
#
# Needs root for apt-get (wrk, nginx, Google Benchmark when missing) and pcscd with vpcd
# (started through scripts/test-services.sh when not running, and left
# running: other users of the machine share it). Everything else it starts
# is stopped on exit. Tunables: VUMO_BENCH_CYCLES (card cycles, 30),
# VUMO_BENCH_CLIENTS (fan-out clients, 1000), VUMO_BENCH_SECONDS (per wrk run,
# 5), VUMO_BENCH_REPEATS (wrk runs per figure, median taken, 3),
# VUMO_BENCH_HOTKEY_PRESSES (hot-key presses per figure, 50),
# VUMO_BENCH_SEARCHBAR_KEYS (timed keys per figure, 20),
# VUMO_BENCH_SEARCHBAR_SHOWS (shows per figure, 30), VUMO_BENCH_UI_STARTS
# (starts of each, 10), VUMO_BENCH_UI_CARDS (timed card cycles, 20),
# VUMO_BENCH_UI_MEMORY_CARDS (cards before the memory figure, 100);
# VUMO_BENCH_KEEP=1 keeps the work directory (logs, raw results).
# VUMO_BENCH_ONLY picks sections, separated by commas: road, status, idle,
# contextlink, fanout, abandon, http, fhir, searchlist, profilematch, hotkey,
# profiles, inbox, searchbarwindow, enrolment, ui, soak, or "service" for the
# local service's own
# (road, fanout, abandon, http, fhir); all but soak when unset
# (VUMO_BENCH_ONLY=soak runs the soak alone).
#
# The service it starts repairs a hosts file: OX_HOSTS_FILE points it at a
# copy in the work directory, and the run fails should /etc/hosts change.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build-bench}
cycles=${VUMO_BENCH_CYCLES:-30}
clients=${VUMO_BENCH_CLIENTS:-1000}
seconds=${VUMO_BENCH_SECONDS:-5}
repeats=${VUMO_BENCH_REPEATS:-3}
slot=1
card_image=$source_dir/tools/virtualcard/fixtures/insurance-card-gen1.json

say() { printf '\n== %s\n' "$*" >&2; }

only=${VUMO_BENCH_ONLY:-all}
only=${only//service/road,fanout,abandon,http,fhir}
wanted() { [[ $only == all || ,$only, == *,$1,* ]]; }
# Half an hour or more: only when asked for by name.
wanted_by_name() { [[ ,$only, == *,$1,* ]]; }

work=$(mktemp -d /tmp/vumo-bench.XXXXXX)
daemon_pid=
nginx_pid=
stop_process() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
hosts_before=$(cksum < /etc/hosts 2>/dev/null || true)
cleanup() {
  local status=$?
  if [[ $(cksum < /etc/hosts 2>/dev/null || true) != "$hosts_before" ]]; then
    echo "bench: /etc/hosts changed during the run" >&2
    status=1
  fi
  [[ -n $nginx_pid ]] && stop_process "$nginx_pid"
  [[ -n $daemon_pid ]] && stop_process "$daemon_pid"
  if [[ $status -ne 0 ]]; then
    echo "bench: failed (status $status); last lines of the service log:" >&2
    tail -n 20 "$work/root/Library/Application Support/Orlaxe/Vumo-Service/logging/vumo-service.log" \
      "$work/daemon.log" 2>/dev/null >&2 || true
  fi
  if [[ -n ${VUMO_BENCH_KEEP:-} ]]; then echo "bench: results kept in $work" >&2; else rm -rf "$work"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- what it needs ----------------------------------------------------------------
missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || missing+=(nginx)
command -v Xvfb >/dev/null || missing+=(xvfb)
[[ -f /usr/include/benchmark/benchmark.h ]] || missing+=(libbenchmark-dev)
if wanted ui || wanted_by_name soak; then
  command -v trayer >/dev/null || missing+=(trayer)
  command -v xdotool >/dev/null || missing+=(xdotool)
  command -v gnome-keyring-daemon >/dev/null || missing+=(gnome-keyring)
fi
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" >&2
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# 1,000 waiting clients need as many descriptors on both sides.
ulimit -n "$(ulimit -Hn)"
if (($(ulimit -n) < clients + 256)); then
  echo "bench: the open-file limit $(ulimit -n) is too small for $clients clients" >&2
  exit 1
fi

bash scripts/test-services.sh start >&2

# --- build ---------------------------------------------------------------------
say "building in $build"
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUMO_BUILD_TESTS=OFF -DVUMO_SANITIZE=OFF \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >&2
else
  cmake -S . -B "$build" >&2
fi
if grep -q '^VUMO_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "bench: warning: $build is a sanitizer build; the figures will be slow" >&2
fi
jobs=$(($(nproc) < 4 ? $(nproc) : 4))
cmake --build "$build" --parallel "$jobs" --target ch.orlaxe.vumo.j4.launchd j4-plugin-vumo j4-plugin-context \
  vumo-bench-cardroad vumo-bench-fhir vumo-bench-hotkey vumo-bench-profiles vumo-bench-inbox >&2
bin=$build/bin

# Starts an Xvfb for the rest of the calling subshell, which it leaves with,
# and makes it the DISPLAY: own_xvfb <name> (its files are <name>.display
# and <name>.log in the work directory).
own_xvfb() {
  exec 5> "$work/$1.display"
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 2> "$work/$1.log" &
  xvfb=$!
  exec 5>&-
  trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
  for _ in $(seq 1 100); do
    [[ -s $work/$1.display ]] && break
    sleep 0.1
  done
  export DISPLAY=:$(cat "$work/$1.display")
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$daemon_pid/status"; }

# --- the service, with both plug-ins, reading only the second virtual reader -------
mkdir -p "$work/bin/plugins" "$work/cwd" "$work/home" "$work/root"
cp "$bin/ch.orlaxe.vumo.j4.launchd" "$work/bin/"
cp "$bin/plugins/libj4-plugin-vumo.so" "$bin/plugins/libj4-plugin-context.so" "$work/bin/plugins/"
port=$(free_port)
base=http://127.0.0.1:$port
# The machine's hosts file stays as it is: the service repairs a copy.
if [[ -r /etc/hosts ]]; then cp /etc/hosts "$work/hosts"; else printf '127.0.0.1 localhost\n' > "$work/hosts"; fi
# Room for every bench client at once (the service's default cap is 1,000).
printf '[ch.orlaxe.vumo-service]\nlisten.protocol=http\nlisten.port=%s\nlimits.connections=%s\n[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD 00 %02d\n' \
  "$port" "$((clients + 1000))" "$slot" > "$work/service.ini"

say "starting the service on port $port"
(cd "$work/cwd" && exec env OX_SETTINGS_INI_FILE="$work/service.ini" OX_SYSTEM_ROOT="$work/root" \
  OX_HOSTS_FILE="$work/hosts" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  "$work/bin/ch.orlaxe.vumo.j4.launchd" -e) > "$work/daemon.log" 2>&1 &
daemon_pid=$!
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "$base/vumo/reader/" && break
  kill -0 "$daemon_pid" 2>/dev/null || { echo "bench: the service did not start" >&2; exit 1; }
  sleep 0.1
done
curl -sf -o /dev/null "$base/vumo/reader/"
sleep 2
echo "idle $(rss_kb)" > "$work/rss.txt"

# --- card road ----------------------------------------------------------------------
if wanted road; then
  say "card road: $cycles insert/remove cycles through the service"
  "$bin/vumo-bench-cardroad" road --port "$port" --image "$card_image" --slot "$slot" --cycles "$cycles" \
    --trace "$work/apdus.txt" > "$work/road.txt"
fi

# --- the library's reader-status request -----------------------------------------------
if wanted status; then
  # Each of VUMO_BENCH_STATUS_REQUESTS (10000) requests beside a bare GET of the
  # same route, with the client's resident memory before and after.
  status_requests=${VUMO_BENCH_STATUS_REQUESTS:-10000}
  say "reader-status requests: $status_requests of the library's, each beside a bare GET"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-readerstatus >&2
  "$bin/vumo-bench-readerstatus" --base "$base" --requests "$status_requests" > "$work/readerstatus.txt"
fi

# --- the web-service provider's loops, idle ----------------------------------------------
if wanted idle; then
  # A process running the provider against the idle service for
  # VUMO_BENCH_IDLE_SECONDS (60), beside the same process without its loops
  # (the floor), both at once: each measures its own CPU time.
  idle_seconds=${VUMO_BENCH_IDLE_SECONDS:-60}
  say "web-service provider: its loops against the idle service for $idle_seconds s, beside the floor"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-provideridle >&2
  mkdir -p "$work/bench-home/.config"
  HOME="$work/bench-home" XDG_CONFIG_HOME="$work/bench-home/.config" \
    "$bin/vumo-bench-provideridle" --base "$base" --seconds "$idle_seconds" --floor > "$work/provideridle-floor.txt" &
  idle_floor_pid=$!
  HOME="$work/bench-home" XDG_CONFIG_HOME="$work/bench-home/.config" \
    "$bin/vumo-bench-provideridle" --base "$base" --seconds "$idle_seconds" > "$work/provideridle.txt"
  wait "$idle_floor_pid"
fi

# --- the library's context link ---------------------------------------------------------
if wanted contextlink; then
  # A service of its own over HTTPS with the context plug-in, its authority
  # trusted as the library trusts it: VUMO_BENCH_CONTEXT_CHANGES (200) changes
  # of "currentCardContent" by another client until the library announces the
  # card, each beside a bare GET of the context through the library's manager.
  context_changes=${VUMO_BENCH_CONTEXT_CHANGES:-200}
  say "context link: $context_changes card changes until the library announces them, beside a bare GET"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-contextlink >&2
  (
    ctx=$work/contextlink
    mkdir -p "$ctx/bin/plugins" "$ctx/cwd" "$ctx/home" "$ctx/root" "$work/bench-home/.config"
    cp "$bin/ch.orlaxe.vumo.j4.launchd" "$ctx/bin/"
    cp "$bin/plugins/libj4-plugin-context.so" "$ctx/bin/plugins/"
    ctx_port=$(free_port)
    printf '127.0.0.1 localhost\n' > "$ctx/hosts"
    printf '[ch.orlaxe.vumo-service]\nlisten.protocol=https\nlisten.port=%s\n' "$ctx_port" > "$ctx/service.ini"
    (cd "$ctx/cwd" && exec env OX_SETTINGS_INI_FILE="$ctx/service.ini" OX_SYSTEM_ROOT="$ctx/root" \
      OX_HOSTS_FILE="$ctx/hosts" HOME="$ctx/home" XDG_CONFIG_HOME="$ctx/home/.config" \
      "$ctx/bin/ch.orlaxe.vumo.j4.launchd" -e) > "$ctx/daemon.log" 2>&1 &
    ctx_pid=$!
    trap 'stop_process "$ctx_pid"' EXIT
    for _ in $(seq 1 100); do
      curl -sk -o /dev/null "https://127.0.0.1:$ctx_port/context/none" && break
      kill -0 "$ctx_pid" 2>/dev/null || { echo "bench: the context service did not start" >&2; exit 1; }
      sleep 0.1
    done
    OX_SYSTEM_ROOT="$ctx/root" HOME="$work/bench-home" XDG_CONFIG_HOME="$work/bench-home/.config" \
      "$bin/vumo-bench-contextlink" --base "https://localhost:$ctx_port" --changes "$context_changes" \
      > "$work/contextlink.txt"
  ) || echo "bench: the context-link figures failed" >&2
fi

# --- long-poll fan-out ----------------------------------------------------------------
if wanted fanout; then
  say "long-poll fan-out to $clients clients"
  python3 bench/fanout.py "$port" "$clients" "$daemon_pid" > "$work/fanout.json"
  sleep 22 # the service trims its heap once the requests stopped
  echo "answered $(rss_kb)" >> "$work/rss.txt"
fi

# --- clients that leave ------------------------------------------------------------------
if wanted abandon; then
  say "clients that leave: $clients half bodies, $clients abandoned long polls"
  python3 bench/abandon.py "$port" "$clients" "$daemon_pid" > "$work/abandon.json"
  sleep 22
  echo "abandoned $(rss_kb)" >> "$work/rss.txt"
fi

# --- HTTP against nginx ------------------------------------------------------------------
if wanted http; then
  say "HTTP: wrk against the service and nginx"
  context=$(curl -sf -X POST -H 'Accept: text/plain' -H 'Content-Type: application/json' -d '{}' "$base/context")
  patient=$(python3 -c 'import json,sys; print(json.dumps({"patient": json.load(open(sys.argv[1]))["entry"][0]["resource"]}))' \
    j4-plugin-vumo/tests/data/insurance-card-bundle.json)
  curl -sf -o /dev/null -X PUT -H 'Content-Type: application/json' -d "$patient" "$base/context/$context"

  www=$work/nginx/www
  mkdir -p "$www" "$work/nginx/tmp"
  curl -sf -o "$www/context.json" "$base/context/$context"
  curl -sf -o "$www/reader.json" "$base/vumo/reader/"
  # nginx's workers drop root and must reach the files.
  chmod 755 "$work" "$work/nginx" "$www"
  chmod 644 "$www"/*.json
  nginx_port=$(free_port)
  cat > "$work/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  default_type application/json;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $www;
    location = /vumo/reader/ { try_files /reader.json =404; }
    location /context/ { try_files /context.json =404; }
  }
}
EOF
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
  nginx_pid=$!
  for _ in $(seq 1 50); do
    curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/vumo/reader/" && break
    sleep 0.1
  done
  cmp -s <(curl -sf "http://127.0.0.1:$nginx_port/context/$context") "$www/context.json" ||
    { echo "bench: nginx does not serve the context's body" >&2; exit 1; }

  requests=0
  run_wrk() { # name url connections
    local threads=$(($3 < 4 ? $3 : 4))
    wrk -t"$threads" -c"$3" -d"${seconds}s" --latency "$2" > "$work/$1.txt"
  }
  count_requests() {
    local n
    n=$(awk '/requests in/ { print $1 }' "$work/$1.txt")
    requests=$((requests + ${n:-0}))
  }
  # Each figure is the median of a few runs: the machine may be shared.
  for repeat in $(seq 1 "$repeats"); do
    for connections in 1 16 64; do
      for target in context reader; do
        case $target in
          context) path=/context/$context ;;
          reader) path=/vumo/reader/ ;;
        esac
        run_wrk "wrk-service-$target-$connections-$repeat" "$base$path" "$connections"
        count_requests "wrk-service-$target-$connections-$repeat"
        run_wrk "wrk-nginx-$target-$connections-$repeat" "http://127.0.0.1:$nginx_port$path" "$connections"
      done
    done
  done
  stop_process "$nginx_pid"
  nginx_pid=

  # Memory must come back down after many requests.
  while ((requests < 100000)); do
    run_wrk wrk-topup "$base/context/$context" 16
    count_requests wrk-topup
  done
  # The service returns freed memory once requests have stopped for an
  # interval (10 s); give it two.
  sleep 22
  echo "after $(rss_kb)" >> "$work/rss.txt"
  echo "requests $requests" >> "$work/rss.txt"
  # What of that the allocator merely keeps: glibc returns freed heap memory
  # to the system only from the top of the heap unless asked.
  if command -v gdb >/dev/null; then
    gdb -p "$daemon_pid" -batch -ex 'call (int)malloc_trim(0)' > "$work/gdb.log" 2>&1 || true
    sleep 1
    echo "trimmed $(rss_kb)" >> "$work/rss.txt"
  fi
fi

# --- the user interface as a whole -----------------------------------------------------
if wanted ui; then
  say "user interface: start beside a bare window, card to window, Vumo's memory"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-ui vumo-bench-trayicon vumo-bench-barewindow Vumo \
    ch.orlaxe.vumo.helper vumo-notificationserver >&2
  (
    own_xvfb xvfb-ui
    # The scene graph draws in software, for the library and its floor alike.
    export QT_QUICK_BACKEND=software
    bash tools/keyring/session.sh env DISPLAY="$DISPLAY" \
      bash bench/ui.sh "$(cd "$bin" && pwd)" "$port" "$card_image" "$slot" "$work"
  ) || echo "bench: the user-interface figures failed (logs in $work/ui)" >&2
fi

# --- soak ----------------------------------------------------------------------------
if wanted_by_name soak; then
  soak_minutes=${VUMO_BENCH_SOAK_MINUTES:-30}
  say "soak: Vumo for $soak_minutes minutes, a card every 10 s, a context change every second"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-ui Vumo ch.orlaxe.vumo.helper \
    vumo-notificationserver >&2
  (
    own_xvfb xvfb-soak
    export QT_QUICK_BACKEND=software
    bash tools/keyring/session.sh env DISPLAY="$DISPLAY" \
      bash bench/soak.sh "$(cd "$bin" && pwd)" "$port" "$card_image" "$slot" "$work" "$soak_minutes"
  ) || echo "bench: the soak failed (logs in $work/soak)" >&2
fi

stop_process "$daemon_pid"
daemon_pid=

# --- the floor: the same APDUs with no service in the way --------------------------------
if wanted road; then
  say "card road floor: $(wc -l < "$work/apdus.txt") APDUs through PC/SC alone"
  "$bin/vumo-bench-cardroad" floor --image "$card_image" --slot "$slot" --cycles "$cycles" \
    --trace "$work/apdus.txt" > "$work/floor.txt"
fi

# --- FHIR mapping ----------------------------------------------------------------------------
if wanted fhir; then
  say "FHIR mapping (Google Benchmark)"
  "$bin/vumo-bench-fhir" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$work/fhir.json" --benchmark_out_format=json > /dev/null
fi

# --- search lists ----------------------------------------------------------------------------
if wanted searchlist; then
  say "search lists: typing into the filter and updating the hits (Google Benchmark)"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-searchlist >&2
  "$bin/vumo-bench-searchlist" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$work/searchlist.json" --benchmark_out_format=json > /dev/null
fi
# --- profile matching -----------------------------------------------------------------
if wanted profilematch; then
  say "profile matching: one search-bar keystroke against the profiles (Google Benchmark)"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-profilematch >&2
  "$bin/vumo-bench-profilematch" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$work/profilematch.json" --benchmark_out_format=json > /dev/null
fi
# --- global hot key ----------------------------------------------------------------------
if wanted hotkey; then
  say "hot key: Control+Space to a shown window, beside a focused window's shortcut"
  (
    own_xvfb xvfb
    presses=${VUMO_BENCH_HOTKEY_PRESSES:-50}
    "$bin/vumo-bench-hotkey" hotkey "$presses" > "$work/hotkey.txt"
    "$bin/vumo-bench-hotkey" floor "$presses" > "$work/hotkey-floor.txt"
  ) || echo "bench: the hot-key figures failed" >&2
fi

# --- profile store (library) ---------------------------------------------------------------
if wanted profiles; then
  say "profile store start-up"
  "$bin/vumo-bench-profiles" > "$work/profiles.txt"
fi

# --- message inbox (library) ---------------------------------------------------------------
if wanted inbox; then
  say "message inbox: load at start and one delivery, a stamp per message and one shared stamp"
  "$bin/vumo-bench-inbox" > "$work/inbox.txt"
fi

# --- search-bar window -------------------------------------------------------------------
if wanted searchbarwindow; then
  say "search-bar window: a typed key to the re-filtered list, the flag to the first frame"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-searchbarwindow >&2
  (
    own_xvfb xvfb-searchbar
    # The scene graph draws in software, for the window and its floors alike.
    export QT_QUICK_BACKEND=software
    keys=${VUMO_BENCH_SEARCHBAR_KEYS:-20}
    shows=${VUMO_BENCH_SEARCHBAR_SHOWS:-30}
    for matches in 100 1000 5000; do
      "$bin/vumo-bench-searchbarwindow" typing "$matches" "$keys" >> "$work/searchbar-typing.txt"
      "$bin/vumo-bench-searchbarwindow" typingfloor "$matches" "$keys" >> "$work/searchbar-typing.txt"
    done
    "$bin/vumo-bench-searchbarwindow" show "$shows" > "$work/searchbar-show.txt"
    "$bin/vumo-bench-searchbarwindow" showfloor "$shows" >> "$work/searchbar-show.txt"
  ) || echo "bench: the search-bar window figures failed" >&2
fi
# --- certificate enrolment ---------------------------------------------------------------
if wanted enrolment; then
  # VUMO_BENCH_ENROLMENTS (5) enrolments against the fake vendor, each beside the
  # same openssl commands run bare, in a keyring session of their own.
  enrolments=${VUMO_BENCH_ENROLMENTS:-5}
  say "certificate enrolment: $enrolments against the fake vendor, each beside its openssl commands"
  cmake --build "$build" --parallel "$jobs" --target vumo-bench-enrolment >&2
  bash tools/keyring/session.sh "$bin/vumo-bench-enrolment" --rounds "$enrolments" > "$work/enrolment.txt" \
    2> "$work/enrolment.log" || echo "bench: the enrolment figures failed (see $work/enrolment.log)" >&2
fi

say "results"
python3 bench/report.py "$work"
