#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the main job: installs the
# packages, builds every deliverable in build/, starts the local service on
# 127.0.0.1:8743 and, in a graphical session, the application Vumo in the
# tray as the desktop user who called this script through sudo. Ctrl+C stops
# both. Without a display only the service runs, in the foreground.
#
# The service keeps its configuration, logs and TLS identity under
# $OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service/
# (default OX_SYSTEM_ROOT=/var/lib/vumo) and, run as root, maps
# local.vumo.orlaxe.ch to 127.0.0.1 in /etc/hosts.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUMO_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)"

export OX_SYSTEM_ROOT=${OX_SYSTEM_ROOT:-/var/lib/vumo}
service_root="$OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service"
config_dir=$service_root/configuration
mkdir -p "$config_dir"
# The settings with every key commented; an existing file is the user's.
if [[ ! -e $config_dir/Vumo-Service.ini ]]; then
  cp service/daemon/config/Vumo-Service.ini "$config_dir/Vumo-Service.ini"
  echo "Wrote the default settings: $config_dir/Vumo-Service.ini"
fi
authority=$config_dir/vumo-service-ca.crt
echo "Starting the local service (authority certificate for clients:"
echo "  $authority)"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No graphical session here (neither DISPLAY nor WAYLAND_DISPLAY is set): only the local service runs."
  echo "The application Vumo needs a graphical session. From a terminal of the desktop session run"
  echo "  sudo bash $tree/scripts/run.sh"
  echo "or, while this service runs, start the application alone as the desktop user with"
  echo "  VUMO_ALLOW_UNINSTALLED=1 OX_SYSTEM_ROOT=$OX_SYSTEM_ROOT $tree/build/bin/Vumo"
  exec build/bin/ch.orlaxe.vumo.j4.launchd -e
fi

# The desktop user: the one who called sudo, else whoever runs this.
desktop_user=${SUDO_USER:-$(id -un)}
desktop_uid=$(id -u "$desktop_user")
desktop_home=$(getent passwd "$desktop_user" | cut -d: -f6)
if [[ $desktop_uid != "$(id -u)" ]] && ! runuser -u "$desktop_user" -- test -x "$tree/build/bin/Vumo"; then
  echo "$desktop_user cannot run $tree/build/bin/Vumo: put the tree where that user can read it." >&2
  exit 1
fi

run_dir=$(mktemp -d /tmp/vumo-run.XXXXXX)
chmod 0755 "$run_dir"
export VUMO_RUN_DIR=$run_dir
pids=()
stop_all() {
  trap - INT TERM EXIT
  touch "$run_dir/stopping"
  [[ -s $run_dir/service.pid ]] && kill "$(cat "$run_dir/service.pid")" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$run_dir"
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap stop_all EXIT

# The local service; the application may ask for a restart once it completed
# the service's settings (scripts/run-service-manager.sh).
(
  while :; do
    build/bin/ch.orlaxe.vumo.j4.launchd -e &
    echo $! > "$run_dir/service.pid"
    wait $! || true
    [[ -e $run_dir/restart && ! -e $run_dir/stopping ]] || break
    rm -f "$run_dir/restart"
  done
) &
service_loop_pid=$!
pids+=("$service_loop_pid")
until [[ -s $run_dir/service.pid ]]; do sleep 0.1; done

# The application repairs the system through its privileged helper. Here the
# helper listens on a socket of this run, serves only the desktop user, and
# asks this script's stand-in for systemctl about the service it runs.
export VUMO_SERVICE_MANAGER=$tree/scripts/run-service-manager.sh
helper_socket=$run_dir/ch.orlaxe.vumo.helper.sock
install_root=$run_dir/install
install -D -m 0755 build/libexec/ch.orlaxe.vumo.helper "$install_root/usr/local/libexec/ch.orlaxe.vumo.helper"
systemd-socket-activate --listen="$helper_socket" --fdname=Listener \
  --setenv=VUMO_SERVICE_MANAGER --setenv=VUMO_RUN_DIR --setenv=OX_SYSTEM_ROOT \
  --setenv=VUMO_HELPER_ALLOWED_USERS="$desktop_user" \
  build/libexec/ch.orlaxe.vumo.helper &
pids+=("$!")

# The application reads the service's authority anew for each request; wait
# until the service created it and listens.
for _ in $(seq 300); do
  if [[ -s $authority && -S $helper_socket ]] \
      && curl -s -o /dev/null --cacert "$authority" --resolve local.vumo.orlaxe.ch:8743:127.0.0.1 \
           https://local.vumo.orlaxe.ch:8743/vumo/reader/; then
    break
  fi
  kill -0 "$service_loop_pid" 2>/dev/null || { echo "The local service ended." >&2; exit 1; }
  sleep 0.1
done
chmod 0666 "$helper_socket"

application_environment=(
  HOME="$desktop_home" USER="$desktop_user" LOGNAME="$desktop_user"
  PATH=/usr/local/bin:/usr/bin:/bin LANG="${LANG:-C.UTF-8}"
  VUMO_ALLOW_UNINSTALLED=1 OX_SYSTEM_ROOT="$OX_SYSTEM_ROOT"
  VUMO_SERVICE_MANAGER VUMO_RUN_DIR
  VUMO_HELPER_SOCKET="$helper_socket" VUMO_HELPER_INSTALL_ROOT="$install_root"
)
for variable in DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE; do
  [[ -n ${!variable:-} ]] && application_environment+=("$variable=${!variable}")
done
# The user's session bus: keyring and notifications.
if [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  application_environment+=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
elif [[ -S /run/user/$desktop_uid/bus ]]; then
  application_environment+=(DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$desktop_uid/bus")
fi
if [[ -n ${XDG_RUNTIME_DIR:-} && $desktop_uid == "$(id -u)" ]]; then
  application_environment+=(XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR")
elif [[ -d /run/user/$desktop_uid ]]; then
  application_environment+=(XDG_RUNTIME_DIR="/run/user/$desktop_uid")
fi
for i in "${!application_environment[@]}"; do
  entry=${application_environment[$i]}
  [[ $entry == *=* ]] || application_environment[$i]="$entry=${!entry}"
done

echo "Starting Vumo as $desktop_user (log: $desktop_home/.local/state/Vumo/Vumo.log); Ctrl+C stops it and the service."
if [[ $desktop_uid == "$(id -u)" ]]; then
  env -i "${application_environment[@]}" build/bin/Vumo &
else
  runuser -u "$desktop_user" -- env -i "${application_environment[@]}" "$tree/build/bin/Vumo" &
fi
application_pid=$!
pids+=("$application_pid")

status=0
wait "$application_pid" || status=$?
echo "Vumo ended (exit status $status); the local service runs on until Ctrl+C."
wait "$service_loop_pid"
