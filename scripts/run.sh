#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the main job from this tree:
# installs the packages it needs to build and run, builds every deliverable
# in build/, starts pcscd when it is not running, the local service on
# 127.0.0.1:8743 and the privileged helper on a socket of this run and, in a
# graphical session, the application Vumo in the tray as the desktop user who
# called this script through sudo. Ctrl+C stops everything it started. Without
# a display the application is not started; the script prints the command
# that starts it from a terminal of the desktop session.
#
# Installs nothing system-wide beyond the packages and the hosts entry: what
# runs as root (the service, its plug-ins, the helper and the systemctl
# stand-in) is copied into this run's root-owned directory and run from there,
# never from the tree, which its user may change. The application runs from
# the tree as the desktop user and neither writes a log-in entry nor installs
# the helper (VUMO_RUN_FROM_BUILD_TREE=1).
#
# The service keeps its configuration, logs and TLS identity under
# $OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service/
# (default OX_SYSTEM_ROOT=/var/lib/vumo) and maps local.vumo.orlaxe.ch to
# 127.0.0.1 in /etc/hosts.
#
# VUMO_RUN_BUILD_DIR=<dir> runs an existing build of this tree as it is
# (no packages, no build); VUMO_SERVICE_PORT names the port the service's
# settings give it (default 8743).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
tree=$PWD

if [[ $(id -u) != 0 ]]; then
  echo "Run this as root: su -c 'bash $tree/scripts/run.sh' (or with sudo where it is installed)." >&2
  exit 1
fi

if [[ -n ${VUMO_RUN_BUILD_DIR:-} ]]; then
  build=$(cd "$VUMO_RUN_BUILD_DIR" && pwd) || exit 1
else
  set -e
  bash scripts/install-deps.sh build run
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUMO_BUILD_TESTS=OFF
  cmake --build build --parallel "$(nproc)"
  set +e
  build=$tree/build
fi

export OX_SYSTEM_ROOT=${OX_SYSTEM_ROOT:-/var/lib/vumo}
service_port=${VUMO_SERVICE_PORT:-8743}
service_root="$OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service"
config_dir=$service_root/configuration
mkdir -p "$config_dir" || exit 1
# The settings with every key commented; an existing file is the user's.
if [[ ! -e $config_dir/Vumo-Service.ini ]]; then
  install -m 0600 service/daemon/config/Vumo-Service.ini "$config_dir/Vumo-Service.ini" || exit 1
  echo "Wrote the default settings: $config_dir/Vumo-Service.ini"
fi
authority=$config_dir/vumo-service-ca.crt

# Card readers: pcscd runs as a system service where systemd runs; elsewhere
# nothing starts it.
if ! pgrep -x pcscd >/dev/null; then
  echo "Starting pcscd."
  pcscd || echo "pcscd did not start: card readers stay unseen." >&2
fi

# The desktop user: the one who called sudo, else whoever runs this.
desktop_user=${SUDO_USER:-$(id -un)}
desktop_uid=$(id -u "$desktop_user") || exit 1
desktop_gid=$(id -g "$desktop_user")
desktop_home=$(getent passwd "$desktop_user" | cut -d: -f6)

# This run's directory: root's, readable by all (the helper's socket lies here).
run_dir=$(mktemp -d /tmp/vumo-run.XXXXXX) || exit 1
chmod 0755 "$run_dir"
export VUMO_RUN_DIR=$run_dir
pids=()
stopped=
stop_all() {
  [[ -n $stopped ]] && return
  stopped=1
  trap - INT TERM EXIT
  touch "$run_dir/stopping" 2>/dev/null
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -s $run_dir/service.pid ]] && kill "$(cat "$run_dir/service.pid")" 2>/dev/null
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # The service may be starting just now; the loop has ended, so none follows.
  [[ -s $run_dir/service.pid ]] && kill -KILL "$(cat "$run_dir/service.pid")" 2>/dev/null
  rm -rf "$run_dir"
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap stop_all EXIT

# What runs as root, from this run's directory: the deliverables as installed
# (their libraries beside them, no path into the tree), the stand-in for
# systemctl.
app_root=$run_dir/install
if ! DESTDIR=$app_root cmake --install "$build" >"$run_dir/install.log" 2>&1; then
  cat "$run_dir/install.log" >&2
  echo "Cannot copy the build into $app_root." >&2
  exit 1
fi
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
service_exe=$app_root$prefix/bin/ch.orlaxe.vumo.j4.launchd
helper_exe=$app_root$prefix/libexec/ch.orlaxe.vumo.helper
install -D -m 0755 scripts/run-service-manager.sh "$run_dir/bin/run-service-manager.sh"
chown -R root:root "$run_dir/install" "$run_dir/bin"
chmod -R go-w "$run_dir/install" "$run_dir/bin"
export VUMO_SERVICE_MANAGER=$run_dir/bin/run-service-manager.sh

# The local service, started again whenever it ends (the helper's restart
# through the stand-in, or on its own) until the run stops. Its working
# directory is this run's: it reads settings relative to it.
mkdir -p "$run_dir/service"
(
  trap 'exit 0' TERM INT
  cd "$run_dir/service" || exit 1
  while [[ ! -e $run_dir/stopping ]]; do
    # The hosts entry first, as the unit's start-up step writes it.
    "$service_exe" --fix-hosts >/dev/null 2>&1 || echo "The hosts entry could not be written." >&2
    "$service_exe" -e &
    echo $! > "$run_dir/service.pid"
    wait $!
    status=$?
    [[ -e $run_dir/stopping ]] && break
    if [[ -e $run_dir/restart ]]; then
      rm -f "$run_dir/restart"
    else
      echo "The local service ended (status $status); starting it again." >&2
      sleep 1
    fi
  done
) &
service_loop_pid=$!
pids+=("$service_loop_pid")
until [[ -s $run_dir/service.pid ]]; do sleep 0.1; done

# The privileged helper on this run's socket: it serves the desktop user and
# the group vumo, and asks the stand-in about the service it runs.
helper_socket=$run_dir/ch.orlaxe.vumo.helper.sock
systemd-socket-activate --listen="$helper_socket" --fdname=Listener \
  --setenv=VUMO_SERVICE_MANAGER --setenv=VUMO_RUN_DIR --setenv=OX_SYSTEM_ROOT \
  ${OX_HOSTS_FILE:+--setenv=OX_HOSTS_FILE} \
  --setenv=VUMO_HELPER_ALLOWED_USERS="$desktop_user" \
  "$helper_exe" >"$run_dir/helper.log" 2>&1 &
pids+=("$!")

echo "Starting the local service (authority certificate for clients:"
echo "  $authority)"
# The application reads the service's authority anew for each request; wait
# until the service created it and listens.
ready=
for _ in $(seq 300); do
  if [[ -s $authority && -S $helper_socket ]] \
      && curl -s -o /dev/null --cacert "$authority" --resolve "local.vumo.orlaxe.ch:$service_port:127.0.0.1" \
           "https://local.vumo.orlaxe.ch:$service_port/vumo/reader/"; then
    ready=1
    break
  fi
  sleep 0.1
done
[[ -n $ready ]] || echo "The local service does not answer yet on port $service_port." >&2
chmod 0666 "$helper_socket" 2>/dev/null

# Starts the application from the tree as whoever runs it, against this run's
# service and helper.
launcher=$run_dir/bin/start-vumo
cat > "$launcher" <<EOF
#!/bin/sh
# Starts Vumo from the build tree against the service and helper of the run in $run_dir.
exec env VUMO_ALLOW_UNINSTALLED=1 VUMO_RUN_FROM_BUILD_TREE=1 OX_SYSTEM_ROOT='$OX_SYSTEM_ROOT' \\
  VUMO_SERVICE_MANAGER='$VUMO_SERVICE_MANAGER' VUMO_RUN_DIR='$run_dir' \\
  VUMO_HELPER_SOCKET='$helper_socket' VUMO_HELPER_INSTALL_ROOT='$app_root' \\
  '$build/bin/Vumo' "\$@"
EOF
chmod 0755 "$launcher"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No graphical session here (neither DISPLAY nor WAYLAND_DISPLAY is set): only the local service runs."
  echo "The application Vumo needs a graphical session. While this runs, start it from a terminal of the"
  echo "desktop session (as the desktop user) with"
  echo "  sh $launcher"
  echo "Ctrl+C stops the service."
  wait "$service_loop_pid"
  exit 0
fi

if [[ $desktop_uid != "$(id -u)" ]] && ! setpriv --reuid="$desktop_uid" --regid="$desktop_gid" --init-groups \
    test -x "$build/bin/Vumo"; then
  echo "$desktop_user cannot run $build/bin/Vumo: put the tree where that user can read it." >&2
  exit 1
fi

application_environment=(
  HOME="$desktop_home" USER="$desktop_user" LOGNAME="$desktop_user"
  PATH=/usr/local/bin:/usr/bin:/bin LANG="${LANG:-C.UTF-8}"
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

echo "Starting Vumo as $desktop_user (log: $desktop_home/.local/state/Vumo/Vumo.log); Ctrl+C stops it and the service."
# setpriv runs the application in its own process, so stopping the run reaches it.
setpriv --reuid="$desktop_uid" --regid="$desktop_gid" --init-groups \
  env -i "${application_environment[@]}" sh "$launcher" &
application_pid=$!
pids+=("$application_pid")

wait "$application_pid"
status=$?
echo "Vumo ended (exit status $status); the local service runs on until Ctrl+C."
echo "Start Vumo again from a terminal of the desktop session with"
echo "  sh $launcher"
wait "$service_loop_pid"
