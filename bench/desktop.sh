# Sourced by bench/ui.sh and bench/soak.sh: the processes they start, stopped
# on exit, a polling wait, the desktop around the programs (our notification
# server on the session bus, trayer as the tray host), and Vumo's folders.
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

wait_for() { # <tenths of a second> <command...>
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

start_desktop() { # <bin dir> <log dir> <name for messages>
  local bin=$1 dir=$2 name=$3
  "$bin/vumo-notificationserver" > "$dir/notificationserver.txt" 2> "$dir/notificationserver.log" &
  pids+=($!)
  wait_for 100 grep -q '"ready"' "$dir/notificationserver.txt" || { echo "$name: no notification server" >&2; exit 1; }
  NO_AT_BRIDGE=1 trayer --edge top --align right --widthtype pixel --width 200 --height 24 \
    --transparent false --expand false > "$dir/trayer.log" 2>&1 &
  pids+=($!)
  wait_for 100 xdotool search --class trayer || { echo "$name: trayer did not come up" >&2; exit 1; }
}

# Vumo as the user starts it, in folders of its own: a service manager and
# privileged command that only record, a hosts file and system root under the
# work directory, and the update feed on a closed loopback port with
# automatic checks off.
prepare_vumo_folders() { # <bin dir> <app dir>
  local bin=$1 app=$2
  mkdir -p "$app/home/.config" "$app/home/.local/state" "$app/home/.local/share" "$app/system" "$app/etc" \
    "$app/install" "$app/application/share/vumo" "$app/bin"
  cp /etc/hosts "$app/etc/hosts" 2>/dev/null || printf '127.0.0.1 localhost\n' > "$app/etc/hosts"
  cp "$bin/../share/vumo/"* "$app/application/share/vumo/"
  printf '[updates]\nfeedUrl=https://127.0.0.1:9/vumo/updates.rss\ncheckInterval=0\n' \
    > "$app/application/share/vumo/VumoUI-install.ini"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/calls"\n[ "$1" = show ] && echo loaded\nexit 0\n' "$app" \
    > "$app/bin/systemctl"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/privileged-calls"\n' "$app" > "$app/bin/privileged"
  chmod 755 "$app/bin/systemctl" "$app/bin/privileged"
}

# The helper on a socket handed over by systemd-socket-activate, with the
# folders of prepare_vumo_folders; exports what Vumo needs to find it.
start_helper() { # <bin dir> <app dir> <log dir> <name for messages>
  local bin=$1 app=$2 dir=$3 name=$4
  export VUMO_HELPER_SOCKET=$app/helper.sock VUMO_SERVICE_MANAGER=$app/bin/systemctl \
    OX_SYSTEM_ROOT=$app/system OX_HOSTS_FILE=$app/etc/hosts VUMO_HELPER_INSTALL_ROOT=$app/install
  systemd-socket-activate --listen="$VUMO_HELPER_SOCKET" --fdname=Listener \
    "$bin/../libexec/ch.orlaxe.vumo.helper" --service-manager "$VUMO_SERVICE_MANAGER" \
    --system-root "$OX_SYSTEM_ROOT" --hosts-file "$OX_HOSTS_FILE" --install-root "$VUMO_HELPER_INSTALL_ROOT" \
    > "$dir/helper.log" 2>&1 &
  pids+=($!)
  wait_for 300 grep -q "Listening on" "$dir/helper.log" || { echo "$name: the helper did not listen" >&2; exit 1; }
}
