#!/usr/bin/env bash
# The Debian package, made by CPack from this build tree, installed and used
# as a practice would, inside a private mount and network namespace whose
# /usr, /etc, /var, /opt and /run are overlays (the machine stays untouched):
# apt-get installs it; the service and the helper start as their units start
# them, with no path variable of ours; the helper serves a member of the
# group vumo and refuses others; /usr/bin/Vumo, run as that member on an
# Xvfb of its own with a tray, a session bus, a keyring and a notification
# server, verifies the service, writes its log-in entry and opens the search
# bar on a virtual card; apt-get purge then leaves nothing of the package.
#
# Usage: package_test.sh SOURCE_DIR BUILD_DIR SCREENSHOT_DIR [PACKAGE_DIR]
# (the package in PACKAGE_DIR, vumo_*.deb, made from this build tree; without
# it CPack makes one)
set -uo pipefail
source_dir=$1 build_dir=$2 screenshot_dir=$3 package_dir=${4:-}
self=$(readlink -f "$0")

if [[ ${1:-} != --inside ]]; then
  [[ $(id -u) == 0 ]] || { echo "SKIP: needs root"; exit 77; }
  for tool in unshare apt-get Xvfb trayer xdotool dbus-run-session gnome-keyring-daemon systemd-socket-activate; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
  done
  work=$(mktemp -d /tmp/vumo-package-test.XXXXXX)
  chmod 0755 "$work"
  card_pid=
  cleanup() {
    [[ -n $card_pid ]] && { echo quit >&9; wait "$card_pid" 2>/dev/null; }
    rm -rf "$work"
  }
  trap cleanup EXIT

  if [[ -z $package_dir ]]; then
    echo "== cpack"
    package_dir=$work/package
    if ! (cd "$build_dir" && cpack -G DEB -B "$package_dir") > "$work/cpack.log" 2>&1; then
      cat "$work/cpack.log"
      echo "FAIL: cpack"
      exit 1
    fi
  fi
  deb=$(ls "$package_dir"/vumo_*.deb 2>/dev/null | head -n 1)
  [[ -f $deb ]] || { echo "FAIL: no package in $package_dir"; exit 1; }

  # The virtual card plays from outside: vpcd listens in the machine's network.
  mkfifo "$work/card-commands"
  "$build_dir/bin/vumo-virtualcard" --image "$source_dir/tools/virtualcard/fixtures/insurance-card-gen1.json" \
    --slot 0 < "$work/card-commands" > "$work/card.log" 2>&1 &
  card_pid=$!
  exec 9> "$work/card-commands"

  status=0
  # Its own process namespace too: whatever runs inside ends with it.
  unshare --mount --net --pid --fork --mount-proc --propagation private \
    bash "$self" --inside "$source_dir" "$build_dir" "$screenshot_dir" "$work" "$deb" || status=$?
  exit "$status"
fi

# ---- inside the namespace ----
shift
source_dir=$1 build_dir=$2 screenshot_dir=$3 work=$4 deb=$5
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
die() { echo "FAIL: $*" >&2; exit 1; }
vumo_session=
# Whatever this part started ends with it (the mounts go with the namespace).
stop_started() {
  local pid
  [[ -n $vumo_session ]] && pid=$(vumo_pid) && [[ -n $pid ]] && kill "$pid" 2>/dev/null
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop_started EXIT
wait_for() { # seconds, then a command
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [[ $SECONDS -lt $end ]] || return 1
    sleep 0.2
  done
}

# Layers on a file system of their own (the upper layer of an overlay cannot
# be an overlay itself).
mkdir -p "$work/layers"
mount -t tmpfs -o mode=0755 tmpfs "$work/layers" || die "tmpfs"
for dir in usr etc var opt; do
  mkdir -p "$work/layers/$dir/upper" "$work/layers/$dir/work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$work/layers/$dir/upper,workdir=$work/layers/$dir/work" "/$dir" \
    || die "overlay over /$dir"
done
# A /run of our own, with the machine's pcscd socket in it; without
# /run/systemd/system the maintainer scripts see no systemd, as in a container.
mkdir -p "$work/layers/run"
[[ -d /run/pcscd ]] && { mkdir -p "$work/layers/run/pcscd"; mount --bind /run/pcscd "$work/layers/run/pcscd"; }
mount --rbind "$work/layers/run" /run || die "/run"
ip link set lo up || die "loopback"

# The application root the build was configured for (/opt/vumo unless chosen).
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
list_units() { ls /lib/systemd/system/ch.orlaxe.vumo.* /etc/systemd/system/ch.orlaxe.vumo.* 2>/dev/null; }
[[ -z $(list_units) ]] || die "units of the package before installing it"

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; die "apt-get install"; }
dpkg -L vumo > "$work/files"
for path in /usr/bin/Vumo $prefix/bin/ch.orlaxe.vumo.j4.launchd $prefix/libexec/ch.orlaxe.vumo.helper \
    $prefix/bin/plugins/libj4-plugin-vumo.so $prefix/bin/plugins/libj4-plugin-context.so \
    $prefix/lib/libvumo-ui-lib.so $prefix/share/vumo/Vumo-Service.ini $prefix/3rd-party/openssl/etc/csr.txt \
    /usr/share/applications/ch.orlaxe.vumo.desktop /lib/systemd/system/ch.orlaxe.vumo.helper.socket \
    /usr/sbin/vumo-install-ca /usr/share/man/man8/vumo-install-ca.8.gz; do
  [[ -e $path ]] || fail "not installed: $path"
done
getent group vumo >/dev/null || fail "no group vumo"
# Updates of the package come through apt: its settings switch Vumo's check off.
grep -qx 'checkInterval=0' $prefix/share/vumo/VumoUI-install.ini \
  || fail "the package's update check is not off: $(cat $prefix/share/vumo/VumoUI-install.ini 2>&1)"
[[ -d /var/lib/vumo ]] || fail "no /var/lib/vumo"

# A unit's value for a key, every line of it.
unit_values() { sed -n "s/^$2=//p" "$1"; }

# Starts a unit on its socket as systemd would: the socket's ExecStartPre
# steps, the service's, then ExecStart as its User, with the unit's
# environment only, the socket's address and descriptor name.
start_unit() {
  local service=/lib/systemd/system/$1.service socket=/lib/systemd/system/$1.socket
  local arguments=(--listen="$(unit_values "$socket" ListenStream)" --fdname="$(unit_values "$socket" FileDescriptorName)")
  local assignment environment=(PATH=/usr/sbin:/usr/bin:/sbin:/bin)
  while read -r assignment; do
    [[ -n $assignment ]] && arguments+=(--setenv="$assignment") && environment+=("$assignment")
  done < <(unit_values "$service" Environment)
  # The sanitizer build's leak report is not this test's business.
  arguments+=(--setenv=ASAN_OPTIONS=detect_leaks=0)
  environment+=(ASAN_OPTIONS=detect_leaks=0)
  # The privileged start-up steps first, as root (the socket's, and the
  # service's with "+"); one without "-" that fails keeps the unit from starting.
  local step user ignore
  while read -r step; do
    [[ -n $step ]] || continue
    ignore=
    while [[ $step == [-+@:!]* ]]; do [[ $step == -* ]] && ignore=1; step=${step:1}; done
    env -i "${environment[@]}" $step >> "$work/$1.log" 2>&1 || [[ -n $ignore ]] \
      || { tail -20 "$work/$1.log"; die "$1: the start-up step $step failed"; }
  done < <(unit_values "$socket" ExecStartPre; unit_values "$service" ExecStartPre)
  # Then the service as the unit's user.
  local as_unit_user=()
  user=$(unit_values "$service" User)
  [[ -n $user ]] && as_unit_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin systemd-socket-activate "${arguments[@]}" \
    "${as_unit_user[@]}" $(unit_values "$service" ExecStart) >> "$work/$1.log" 2>&1 &
  local listen mode
  listen=$(unit_values "$socket" ListenStream) mode=$(unit_values "$socket" SocketMode)
  if [[ $listen == /* && -n $mode ]]; then
    wait_for 30 test -S "$listen" || die "no socket $listen"
    chmod "$mode" "$listen"
  fi
}

# The administrator's settings: the virtual reader, and the test plug-in
# standing in for the practice software's plug-in.
config="/var/lib/vumo/Library/Application Support/Orlaxe/Vumo-Service/configuration"
mkdir -p "$config"
printf '[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD 00 00\n' > "$config/Vumo-Service.ini"
chmod 0600 "$config/Vumo-Service.ini"
# The service reads and writes there as its own user.
chown -R _vumo: /var/lib/vumo
getent passwd _vumo >/dev/null || fail "no user _vumo"
install -m 0644 "$build_dir/lib/testplugins/libvumo-test-plugin.so" $prefix/bin/plugins/

echo "== service and helper"
start_unit ch.orlaxe.vumo.j4.launchd
start_unit ch.orlaxe.vumo.helper
# Root's start-up step made the service's identity in root's folder, the
# build's own (the unit names none: root's steps take no path from it).
identity=$(sed -n 's/^VUMO_IDENTITY_DIR:PATH=//p' "$build_dir/CMakeCache.txt")
[[ $identity == /* ]] || fail "the build names no identity folder"
authority=$identity/vumo-service-ca.crt
service_up=
# The first connection starts the service (socket activation).
for _ in $(seq 600); do
  if curl -s -o /dev/null --cacert "$authority" --resolve local.vumo.orlaxe.ch:8743:127.0.0.1 \
       https://local.vumo.orlaxe.ch:8743/vumo/reader/ && [[ -s $authority ]]; then
    service_up=1
    break
  fi
  sleep 0.1
done
[[ -n $service_up ]] || { cat "$work/ch.orlaxe.vumo.j4.launchd.log" | tail -30; die "the installed service does not answer"; }
grep -q 'local.vumo.orlaxe.ch' /etc/hosts || fail "no hosts entry"
# Made by root; the service reads the key through its group and makes no identity of its own.
modes=$(stat -c '%n %U:%G %a' "$identity" "$authority" "$identity/vumo-service.crt" "$identity/vumo-service.key" 2>&1)
[[ $modes == "$identity root:root 755
$authority root:root 644
$identity/vumo-service.crt root:root 644
$identity/vumo-service.key root:_vumo 640" ]] || fail "the identity folder: $modes"
[[ -z $(ls "$config" | grep vumo-service) ]] || fail "an identity in the service's tree: $(ls "$config")"
service() { curl -s --cacert "$authority" "$@"; }
service -X POST -d '{"method":"GET","path":"/mediwincb/configuration","status":200,"headers":{"Content-Type":"application/json"},"body":"{\"softwarestatus\":\"mediwincbfound\",\"communicationstatus\":\"notconfigured\",\"communicationfolder\":\"\",\"inputfolder\":\"\",\"outputfolder\":\"\"}"}' \
  https://local.vumo.orlaxe.ch:8743/test/script > /dev/null || fail "scripting the practice software's answer"

# A practice user (in vumo) and another (not).
home=$work/home
mkdir -p "$home"
useradd --no-create-home --home-dir "$home/practice" --groups vumo --shell /bin/sh practice || die "useradd practice"
useradd --no-create-home --home-dir "$home/outsider" --shell /bin/sh outsider || die "useradd outsider"
for user in practice outsider; do mkdir -p "$home/$user"; chown "$user:" "$home/$user"; chmod 0700 "$home/$user"; done

as_user() { local user=$1; shift; setpriv --reuid="$user" --regid="$user" --init-groups "$@"; }
# Before a user runs or reads something: can it get there at all?
reachable_by() { # user, then paths
  local user=$1 path; shift
  for path; do
    if [[ -x $path && ! -d $path ]]; then as_user "$user" test -x "$path"; else as_user "$user" test -r "$path"; fi \
      || die "user $user cannot reach $path"
  done
}
# What the users run of the trees, copied where they can read it: the
# checkout may lie in a folder they cannot enter (root's home).
tools=$work/tools
install -d -m 0755 "$tools"
install -m 0755 "$build_dir/bin/vumo-helper-request" "$build_dir/bin/vumo-notificationserver" \
  "$source_dir/tools/keyring/session.sh" "$tools/" || die "copying the tools the users run"

echo "== the helper's peers"
helper_socket=$(unit_values /lib/systemd/system/ch.orlaxe.vumo.helper.socket ListenStream)
repair='{"request":"create_application_support_dir"}'
reachable_by outsider "$tools/vumo-helper-request"
reachable_by practice "$tools/vumo-helper-request"
reply=$(as_user outsider "$tools/vumo-helper-request" "$helper_socket" "$repair")
[[ $reply == *'"reply":"Access denied."'* ]] || fail "outsider: $reply"
reply=$(as_user practice "$tools/vumo-helper-request" "$helper_socket" "$repair")
[[ $reply == *'"success":true'* ]] || fail "member of vumo: $reply"
grep -q '^url=' "$config/Vumo-Service.ini" || fail "the repair did not complete the settings"

echo "== Vumo"
cat > "$work/xwd2png.py" <<'EOF'
# An Xvfb screen (XWD, 24 bit depth in 32 bit pixels) as PNG.
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
header = struct.unpack('>25I', data[:100])
size, width, height = header[0], header[4], header[5]
order, bytes_per_line, ncolors = header[7], header[12], header[19]
pixels = data[size + ncolors * 12:]
rows = []
for y in range(height):
    line = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
    row = bytearray(b'\0')
    for x in range(width):
        b, g, r = (line[4 * x], line[4 * x + 1], line[4 * x + 2]) if order == 0 else (line[4 * x + 3], line[4 * x + 2], line[4 * x + 1])
        row += bytes((r, g, b))
    rows.append(bytes(row))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
EOF
mkdir -p "$work/fb" "$work/x"
chmod 0755 "$work/fb"
mkfifo "$work/x/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 -fbdir "$work/fb" 3> "$work/x/display" 2> "$work/x/server.log" &
read -r display < "$work/x/display" || die "Xvfb"
export DISPLAY=:$display
trayer --edge top --align right --widthtype request --height 24 --transparent false > "$work/trayer.log" 2>&1 &
sleep 1
mkdir -p "$home/practice/.config/orlaxe.ch"
printf '[General]\nhotKeyEnabled=true\nopenSearchBarOnCard=true\nopenPatientOnCard=true\n' \
  > "$home/practice/.config/orlaxe.ch/VumoUI.conf"
chown -R practice: "$home/practice"
vumo_log=$home/practice/.local/state/Vumo/Vumo.log
# The user's session: a private bus with a keyring and a notification server,
# then the installed command as the desktop starts it, with its own Debug
# lines switched on in the session's environment (the checks below read
# them). Qt's would rotate a line out of Vumo.log within seconds of the
# search bar's first frame, before a busy machine gets to read it.
cat > "$work/session.sh" <<EOF
"$tools/vumo-notificationserver" > /dev/null 2>&1 &
DISPLAY=$DISPLAY exec /usr/bin/Vumo
EOF
reachable_by practice "$tools/session.sh" "$tools/vumo-notificationserver" "$work/session.sh" /usr/bin/Vumo
as_user practice env -i HOME="$home/practice" USER=practice LOGNAME=practice PATH=/usr/bin:/bin LANG=C.UTF-8 \
  ASAN_OPTIONS=detect_leaks=0 QT_LOGGING_RULES='ch.orlaxe.*.debug=true' bash "$tools/session.sh" sh "$work/session.sh" \
  > "$work/vumo.out" 2>&1 &
vumo_session=$!

in_log() { grep -qF "$1" "$vumo_log" 2>/dev/null; }
vumo_pid() { pgrep -x Vumo | head -n 1; }
wait_for 120 in_log 'Fetching notification settings: ' || fail "Vumo did not start (log: $(tail -20 "$vumo_log" 2>/dev/null; cat "$work/vumo.out"))"
wait_for 60 in_log 'Handle "SET_READER_STATUS"' || fail "Vumo got no reader status from the service"
grep -iE 'ssl error|handshake|Cannot read the local service' "$vumo_log" && fail "TLS errors in Vumo's log"
grep -E 'An update check is due|Checking for updates|The update check failed' "$vumo_log" && fail "the packaged Vumo checked for updates"
autostart=$home/practice/.config/autostart/ch.orlaxe.vumo.launchatlogin.desktop
[[ $(sed -n 's/^Exec=//p' "$autostart" 2>/dev/null) == /usr/bin/Vumo ]] || fail "autostart entry: $(cat "$autostart" 2>&1)"

windows() { xdotool search --onlyvisible --pid "$(vumo_pid)" 2>/dev/null | wc -l; }
icon_shown() { [[ $(windows) -ge 1 ]]; }
wait_for 60 icon_shown || fail "no tray icon"
tray_only=$(windows)
echo insert >&9 2>/dev/null || echo insert > "$work/card-commands"
search_bar_shown() { [[ $(windows) -gt $tray_only ]]; }
wait_for 60 search_bar_shown || fail "the search bar did not open on the card"
context=$(sed -n 's/.*context created with id "\([a-zA-Z0-9]*\)".*/\1/p' "$vumo_log" | tail -n 1)
holds_card() { service "https://local.vumo.orlaxe.ch:8743/context/$context" | grep -q 7560000000001; }
[[ -n $context ]] && wait_for 60 holds_card || fail "the service's context does not hold the card (context '$context')"
# The bar is drawn once a good part of the screen is no longer black.
painted() {
  python3 - "$work/fb/Xvfb_screen0" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
header = struct.unpack('>25I', data[:100])
pixels = data[header[0] + header[19] * 12:]
lit = sum(1 for i in range(0, len(pixels), 64) if pixels[i:i + 3] != b'\0\0\0')
sys.exit(0 if lit * 64 > len(pixels) // 10 else 1)
PY
}
wait_for 60 painted || fail "the search bar was not drawn"
sleep 1
mkdir -p "$screenshot_dir"
python3 "$work/xwd2png.py" "$work/fb/Xvfb_screen0" "$screenshot_dir/package-card-search-bar.png" || fail "screenshot"

stop_started
pkill -U practice; sleep 1

echo "== apt-get purge"
userdel practice; userdel outsider
# The test plug-in was put there by hand, not by the package.
rm -f $prefix/bin/plugins/libvumo-test-plugin.so
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vumo > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge"; }
while read -r path; do
  [[ -d $path ]] && continue
  [[ -e $path || -L $path ]] && fail "left after purge: $path"
done < "$work/files"
# An application root of its own goes as a whole.
[[ $prefix == /opt/* && -e $prefix ]] && fail "left after purge: $(find "$prefix")"
[[ -e /var/lib/vumo ]] && fail "left after purge: /var/lib/vumo"
[[ -e $identity ]] && fail "left after purge: $identity"
[[ -z $(list_units) ]] || fail "units left after purge: $(list_units)"
getent group vumo >/dev/null && fail "group vumo left after purge"
grep -q 'local.vumo.orlaxe.ch' /etc/hosts && fail "hosts entry left after purge"
dpkg -s vumo > /dev/null 2>&1 && fail "dpkg still knows vumo"

if [[ $failures -gt 0 ]]; then
  for log in "$work"/*.log "$vumo_log"; do echo "--- $log"; tail -n 40 "$log" 2>/dev/null; done
  exit 1
fi
echo "package: all checks passed"
