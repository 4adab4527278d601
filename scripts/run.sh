#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the main job from this tree:
# installs the packages it needs to build and run, builds every deliverable
# in build/, starts pcscd when it is not running, the local service on
# 127.0.0.1:8743 and the privileged helper on a socket of this run and, in a
# graphical session, the application Vumo in the tray as the desktop user.
# Ctrl+C stops everything it started, pcscd included.
#
# The desktop user is the one who called this script through sudo
# (SUDO_USER) or pkexec (PKEXEC_UID), else the owner of the display's socket,
# else the owner of this tree; root never counts. Without one, or without a
# display, the application is not started (it never runs as root): only the
# service runs, and the script prints the command that starts the
# application as the desktop user from a terminal of the desktop session.
#
# It runs this tree's own scripts and install rules as root: whoever may
# write the tree may act as root through it.
#
# What runs as another user (the service as _vumo, Vumo, their checks) runs
# in a session of its own, without root's terminal.
#
# Installs nothing system-wide beyond the packages and the hosts entry: what
# runs as root or as the service's user (the service, its plug-ins, the
# helper and the systemctl stand-in) is copied into this run's root-owned
# directory and run from there, never from the tree, which its user may
# change. The application runs from the tree as the desktop user and neither
# writes a log-in entry nor installs the helper (VUMO_RUN_FROM_BUILD_TREE=1).
#
# The service keeps its configuration and logs under
# $OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service/
# (default OX_SYSTEM_ROOT=/var/lib/vumo) and maps local.vumo.orlaxe.ch to
# 127.0.0.1 in /etc/hosts. It runs as the package's user _vumo where that
# user exists (the tree is then _vumo's), else as root on a tree that only
# root may write (the script refuses any other). Its TLS identity is root's,
# made and renewed as the unit does it (the service's --make-identity step,
# as root) in $VUMO_IDENTITY_DIR (default the build's VUMO_IDENTITY_DIR,
# /var/lib/vumo-identity); the service and Vumo read it there.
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

# What the service makes as root stays root's alone, whatever root's umask.
umask 022

# What root runs as another user runs in a session of its own (setsid), with
# no controlling terminal and no descriptor of root's terminal: its input is
# /dev/null and its output passes through these two relays of root's to
# this script's output. A process of another user holding root's terminal
# could type into root's shell (TIOCSTI). This script's children lead no
# process group, so setsid execs in place without forking: a step started
# in the background keeps its process id, and -w only matters otherwise.
exec 3> >(exec cat)
exec 4> >(exec cat >&2 3>&-)
detach=(setsid -w)
# Runs a step with its input from /dev/null and its output through the relays.
detached_io() { "$@" </dev/null >&3 2>&4 3>&- 4>&-; }

export OX_SYSTEM_ROOT=${OX_SYSTEM_ROOT:-/var/lib/vumo}
service_port=${VUMO_SERVICE_PORT:-8743}
service_root="$OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/Vumo-Service"
config_dir=$service_root/configuration

# Root never acts inside a tree that another user may write. Where the
# package's service user _vumo exists, the service runs as _vumo and its
# tree stays _vumo's (one an earlier run of this script made as root is
# handed over, as the package does on upgrades); everything done in the tree
# is done as _vumo. Without that user the service runs as root, on a tree
# that root alone owns and may write.
# as_service: what runs as the service's user; each step execs the next, so
# a command started in the background keeps its process id.
as_service=()
if service_entry=$(getent passwd _vumo); then
  as_service=("${detach[@]}" setpriv --reuid=_vumo --regid=_vumo --init-groups -- env -u XDG_CONFIG_HOME -u XDG_DATA_HOME
    -u XDG_RUNTIME_DIR HOME="$(cut -d: -f6 <<<"$service_entry")" USER=_vumo LOGNAME=_vumo)
  if [[ ! -e $OX_SYSTEM_ROOT ]]; then
    mkdir -p "$OX_SYSTEM_ROOT" && chown _vumo:_vumo "$OX_SYSTEM_ROOT" || exit 1
  elif [[ $(stat -c %U "$OX_SYSTEM_ROOT") == root ]]; then
    # -R without -L or -H never follows a link; -h changes links themselves.
    chown -hR _vumo:_vumo "$OX_SYSTEM_ROOT" || exit 1
  elif [[ $(stat -c %U "$OX_SYSTEM_ROOT") != _vumo ]]; then
    echo "$OX_SYSTEM_ROOT belongs to $(stat -c %U "$OX_SYSTEM_ROOT"): the service runs as _vumo on a tree of _vumo's or root's." >&2
    exit 1
  fi
elif [[ -e $OX_SYSTEM_ROOT ]]; then
  foreign=$(find "$OX_SYSTEM_ROOT" \( ! -user root -o ! -type l -perm /022 \) -print -quit)
  if [[ -n $foreign ]]; then
    echo "Without the user _vumo the service runs as root, on a tree only root may write; in $OX_SYSTEM_ROOT," >&2
    echo "$foreign is not root's alone. Set OX_SYSTEM_ROOT to a folder of root's, or install the package (it adds _vumo)." >&2
    exit 1
  fi
fi
detached_io "${as_service[@]}" mkdir -p "$config_dir" || exit 1
# The settings with every key commented; an existing file is the user's.
if ! detached_io "${as_service[@]}" test -e "$config_dir/Vumo-Service.ini"; then
  # Its input: the file through a pipe of root's.
  cat service/daemon/config/Vumo-Service.ini | "${as_service[@]}" \
    sh -c 'umask 077 && cat > "$0.new" && mv -f "$0.new" "$0"' "$config_dir/Vumo-Service.ini" >&3 2>&4 3>&- 4>&- \
    || exit 1
  echo "Wrote the default settings: $config_dir/Vumo-Service.ini"
fi

# The desktop user, never root: who called sudo or pkexec, else who owns the
# display's socket (a display server run by root says nothing), else who
# owns this tree.
display_sockets() {
  if [[ -n ${WAYLAND_DISPLAY:-} ]]; then
    if [[ $WAYLAND_DISPLAY == /* ]]; then
      echo "$WAYLAND_DISPLAY"
    elif [[ -n ${XDG_RUNTIME_DIR:-} ]]; then
      echo "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
    fi
  fi
  if [[ ${DISPLAY:-} =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]]; then
    echo "/tmp/.X11-unix/X${BASH_REMATCH[2]}"
  fi
}
desktop_user=
for candidate in "${SUDO_USER:-}" "${PKEXEC_UID:-}" \
    $(display_sockets | while read -r socket; do [[ -S $socket ]] && stat -L -c %u "$socket"; done) \
    "$(stat -c %u "$tree")"; do
  [[ -n $candidate ]] || continue
  entry=$(getent passwd "$candidate") || continue
  [[ $(cut -d: -f3 <<<"$entry") != 0 ]] || continue
  desktop_user=$(cut -d: -f1 <<<"$entry")
  desktop_uid=$(cut -d: -f3 <<<"$entry")
  desktop_gid=$(cut -d: -f4 <<<"$entry")
  desktop_home=$(cut -d: -f6 <<<"$entry")
  break
done

# This run's directory: root's, readable by all (the helper's socket lies here).
run_dir=$(mktemp -d /tmp/vumo-run.XXXXXX) || exit 1
chmod 0755 "$run_dir"
export VUMO_RUN_DIR=$run_dir
pids=()
stopped=
stop_all() {
  [[ -n $stopped ]] && return
  stopped=1
  trap - HUP INT TERM EXIT
  touch "$run_dir/stopping" 2>/dev/null
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -s $run_dir/service.pid ]] && kill "$(cat "$run_dir/service.pid")" 2>/dev/null
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # The service may be starting just now; the loop has ended, so none follows.
  [[ -s $run_dir/service.pid ]] && kill -KILL "$(cat "$run_dir/service.pid")" 2>/dev/null
  rm -rf "$run_dir"
}
# What runs as another user is in sessions of its own, which root's
# terminal neither interrupts nor hangs up: this script stops it.
trap 'stop_all; exit 129' HUP
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap stop_all EXIT

# Card readers: pcscd runs as a system service where systemd runs; elsewhere
# nothing starts it. One started here ends with the run.
if ! pgrep -x pcscd >/dev/null; then
  echo "Starting pcscd."
  pcscd --foreground >"$run_dir/pcscd.log" 2>&1 3>&- 4>&- &
  pcscd_pid=$!
  pids+=("$pcscd_pid")
  for _ in $(seq 50); do
    [[ -S ${PCSCLITE_CSOCK_NAME:-/run/pcscd/pcscd.comm} ]] && break
    if ! kill -0 "$pcscd_pid" 2>/dev/null; then
      echo "pcscd did not start: card readers stay unseen." >&2
      cat "$run_dir/pcscd.log" >&2
      break
    fi
    sleep 0.1
  done
fi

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

# Root's identity folder, which the service and Vumo read. Its key is for the
# service's group: _vumo, or root's where the service runs as root.
identity_default=$(sed -n 's/^VUMO_IDENTITY_DIR:PATH=//p' "$build/CMakeCache.txt")
export VUMO_IDENTITY_DIR=${VUMO_IDENTITY_DIR:-${identity_default:-/var/lib/vumo-identity}}
identity_group=root
[[ ${#as_service[@]} -gt 0 ]] && identity_group=_vumo
if [[ $VUMO_IDENTITY_DIR != /* ]]; then
  echo "VUMO_IDENTITY_DIR must be an absolute path, not '$VUMO_IDENTITY_DIR'." >&2
  exit 1
fi
authority=$VUMO_IDENTITY_DIR/vumo-service-ca.crt
# Root's steps take nothing from their environment: this run's folder, group
# and hosts file are named on their command lines. The unit's step that puts
# the authority into the system trust store is left out: a run from a tree
# does not change the machine's trust (scripts/install-ca.sh does, when asked).
make_identity() {
  detached_io "$service_exe" --make-identity --identity-dir "$VUMO_IDENTITY_DIR" --identity-group "$identity_group"
}
fix_hosts() { "$service_exe" --fix-hosts ${OX_HOSTS_FILE:+--hosts-file "$OX_HOSTS_FILE"}; }
if ! make_identity; then
  echo "The service's identity could not be made in $VUMO_IDENTITY_DIR (above)." >&2
  exit 1
fi

# The local service, started again whenever it ends (the helper's restart
# through the stand-in, or on its own) until the run stops. Its working
# directory is this run's: it reads settings relative to it.
mkdir -p "$run_dir/service"
(
  trap 'exit 0' TERM INT
  cd "$run_dir/service" || exit 1
  while [[ ! -e $run_dir/stopping ]]; do
    # The hosts entry and the identity first, as the unit's start-up steps make them.
    fix_hosts >/dev/null 2>&1 || echo "The hosts entry could not be written." >&2
    make_identity || echo "The service's identity could not be made in $VUMO_IDENTITY_DIR." >&2
    "${as_service[@]}" "$service_exe" -e </dev/null >&3 2>&4 3>&- 4>&- &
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

# The privileged helper on this run's socket: it serves the desktop user (or
# root without one) and the group vumo, and asks the stand-in about the
# service it runs.
helper_socket=$run_dir/ch.orlaxe.vumo.helper.sock
# Its settings are options: it clears its environment (VUMO_RUN_DIR only
# marks it as this run's process).
systemd-socket-activate --listen="$helper_socket" --fdname=Listener --setenv=VUMO_RUN_DIR \
  "$helper_exe" --service-manager "$VUMO_SERVICE_MANAGER" --system-root "$OX_SYSTEM_ROOT" \
  ${OX_HOSTS_FILE:+--hosts-file "$OX_HOSTS_FILE"} --allowed-users "${desktop_user:-root}" \
  >"$run_dir/helper.log" 2>&1 3>&- 4>&- &
pids+=("$!")

echo "Starting the local service (authority certificate for clients:"
echo "  $authority)"
# The application reads the service's authority anew for each request; wait
# until the service listens.
ready=
for _ in $(seq 300); do
  if detached_io "${as_service[@]}" test -s "$authority" && [[ -S $helper_socket ]] \
      && detached_io "${as_service[@]}" curl -s -o /dev/null --cacert "$authority" --resolve "local.vumo.orlaxe.ch:$service_port:127.0.0.1" \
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
  VUMO_IDENTITY_DIR='$VUMO_IDENTITY_DIR' \\
  VUMO_SERVICE_MANAGER='$VUMO_SERVICE_MANAGER' VUMO_RUN_DIR='$run_dir' \\
  VUMO_HELPER_SOCKET='$helper_socket' VUMO_HELPER_INSTALL_ROOT='$app_root' \\
  '$build/bin/Vumo' "\$@"
EOF
chmod 0755 "$launcher"

if [[ -z $desktop_user ]]; then
  echo "No desktop user found (no SUDO_USER or PKEXEC_UID; the display's socket and this tree belong to root):"
  echo "only the local service runs, since Vumo never runs as root. While this runs, start Vumo as the desktop"
  echo "user (a member of the group vumo, whom the helper serves) from a terminal of the desktop session with"
  echo "  sh $launcher"
  echo "Ctrl+C stops the service."
  wait "$service_loop_pid"
  exit 0
fi
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No graphical session here (neither DISPLAY nor WAYLAND_DISPLAY is set): only the local service runs."
  echo "The application Vumo needs a graphical session. While this runs, start it from a terminal of the"
  echo "desktop session (as $desktop_user) with"
  echo "  sh $launcher"
  echo "Ctrl+C stops the service."
  wait "$service_loop_pid"
  exit 0
fi

if ! detached_io "${detach[@]}" setpriv --reuid="$desktop_uid" --regid="$desktop_gid" --init-groups \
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
if [[ -d /run/user/$desktop_uid ]]; then
  application_environment+=(XDG_RUNTIME_DIR="/run/user/$desktop_uid")
fi

echo "Starting Vumo as $desktop_user (log: $desktop_home/.local/state/Vumo/Vumo.log); Ctrl+C stops it and the service."
# setsid and setpriv exec the application in the process started here, so
# stopping the run reaches it.
"${detach[@]}" setpriv --reuid="$desktop_uid" --regid="$desktop_gid" --init-groups \
  env -i "${application_environment[@]}" sh "$launcher" </dev/null >&3 2>&4 3>&- 4>&- &
application_pid=$!
pids+=("$application_pid")

wait "$application_pid"
status=$?
echo "Vumo ended (exit status $status); the local service runs on until Ctrl+C."
echo "Start Vumo again from a terminal of the desktop session with"
echo "  sh $launcher"
wait "$service_loop_pid"
