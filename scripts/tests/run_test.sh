#!/usr/bin/env bash
# scripts/run.sh without a display, from a tree owned by a desktop user
# (nobody), on an existing build: what runs as root runs from the run's own
# directory, so changing the tree changes nothing; the service's identity is
# root's, in the identity folder, which the service and Vumo are told; a
# killed service comes back; Ctrl+C leaves no process and no run directory,
# also when the service had died before; a system root or an identity folder
# another user may write, also by group, is refused, and where the user
# _vumo exists the service runs as _vumo on a tree of its own and reads its
# key through the group _vumo. That run, on a terminal and with a display, starts what
# runs as _vumo or as the desktop user with no hold on root's terminal: a
# stand-in for those programs finds no controlling terminal and no
# descriptor of it, and stopping the run stops them. Then, in namespaces of
# its own without pcscd, as root without any desktop user on a display: Vumo
# is not started, the script says how to start it, and stopping it stops
# the pcscd it started.
# Usage: run_test.sh SOURCE_DIR BUILD_DIR HELPER_REQUEST_TOOL
set -uo pipefail
source_dir=$1 build_dir=$2 request_tool=$3
[[ $(id -u) == 0 ]] || { echo "SKIP: needs root"; exit 77; }
# The trees made here are root's alone, whatever the caller's umask.
umask 022

work=$(mktemp -d)
chmod 0755 "$work"
script_pid=
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cleanup() {
  [[ -n $script_pid ]] && kill -TERM "$script_pid" 2>/dev/null && wait "$script_pid" 2>/dev/null
  [[ -n ${ports_PID:-} ]] && kill "$ports_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The desktop user's tree: the scripts and the service's settings, owned by nobody.
tree=$work/tree
mkdir -p "$tree/service/daemon/config"
cp -r "$source_dir/scripts" "$tree/"
cp "$source_dir/service/daemon/config/Vumo-Service.ini" "$tree/service/daemon/config/"
chown -R nobody: "$tree"

# The service's ports of the runs that share the machine's network: kept for
# this test until it ends, so no other test's service takes one meanwhile.
coproc ports { python3 "$source_dir/tools/testsupport/reservedport.py" 2; }
read -r port <&"${ports[0]}" && read -r vumo_port <&"${ports[0]}" || { echo "no port reserved" >&2; exit 1; }
system_root=$work/system
config="$system_root/Library/Application Support/Orlaxe/Vumo-Service/configuration"
mkdir -p "$config"
printf '[ch.orlaxe.vumo-service]\nlisten.port=%s\n' "$port" > "$config/Vumo-Service.ini"
printf '127.0.0.1 localhost\n' > "$work/hosts"

identity=$work/identity
output=$work/output
env -u DISPLAY -u WAYLAND_DISPLAY SUDO_USER=nobody VUMO_RUN_BUILD_DIR="$build_dir" VUMO_SERVICE_PORT="$port" \
  OX_SYSTEM_ROOT="$system_root" OX_HOSTS_FILE="$work/hosts" VUMO_IDENTITY_DIR="$identity" ASAN_OPTIONS=detect_leaks=0 \
  bash "$tree/scripts/run.sh" > "$output" 2>&1 &
script_pid=$!

launcher=
for _ in $(seq 600); do
  launcher=$(sed -n 's/^  sh \(.*start-vumo\)$/\1/p' "$output")
  [[ -n $launcher ]] && break
  kill -0 "$script_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n $launcher ]] || { cat "$output"; fail "run.sh did not get ready"; exit 1; }
run_dir=$(dirname "$(dirname "$launcher")")
grep -q "does not answer" "$output" && fail "the service did not answer: $(cat "$output")"
grep -qx '127.0.0.1 local.vumo.orlaxe.ch' "$work/hosts" || fail "no hosts entry: $(cat "$work/hosts")"
# The identity is root's, made in its folder (the service runs as root here,
# so the key is root's group's); none in the service's tree. The service
# answered with it (above); Vumo is told where it is.
identity_modes() { stat -c '%n %U:%G %a' "$1" "$1/vumo-service-ca.crt" "$1/vumo-service.crt" "$1/vumo-service.key" 2>&1; }
[[ $(identity_modes "$identity") == "$identity root:root 755
$identity/vumo-service-ca.crt root:root 644
$identity/vumo-service.crt root:root 644
$identity/vumo-service.key root:root 640" ]] || fail "the identity folder: $(identity_modes "$identity")"
[[ -z $(ls "$config" | grep vumo-service) ]] || fail "an identity in the service's tree: $(ls "$config")"
grep -qF "VUMO_IDENTITY_DIR='$identity'" "$launcher" || fail "Vumo is not told the identity folder: $(cat "$launcher")"

service_pid() { cat "$run_dir/service.pid" 2>/dev/null; }
# Every process that runs as root for this run runs a copy inside the run
# directory; at least $1 of them run (the helper starts on its first request).
check_root_processes() {
  local pid exe found=0
  for pid in $(pgrep -u 0 -f "ch.orlaxe.vumo"); do
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qx "VUMO_RUN_DIR=$run_dir" || continue
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    [[ $exe == */ch.orlaxe.vumo.* ]] || continue
    [[ $exe == "$build_dir"/* || $exe == "$tree"/* ]] && fail "$exe runs as root from the tree"
    [[ $exe == "$run_dir"/* ]] && found=$((found + 1))
  done
  [[ $found -ge $1 ]] || fail "service and helper not found running from $run_dir ($found): $(ps -ef | grep -F "$run_dir" | grep -v grep)"
}
check_root_processes 1
[[ $(stat -c %U "$run_dir") == root ]] || fail "the run directory is not root's"

# The tree's owner replaces the systemctl stand-in and asks for a restart.
marker=$work/changed-stand-in-ran
# The client as nobody runs it: a copy where nobody can reach it (the build
# tree may lie in a folder only root may enter).
install -m 0755 "$request_tool" "$work/vumo-helper-request"
request_tool=$work/vumo-helper-request
setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$request_tool" || fail "user nobody cannot reach $request_tool"
runuser -u nobody -- sh -c "printf '#!/bin/sh\ntouch $marker\n' > '$tree/scripts/run-service-manager.sh'"
old=$(service_pid)
reply=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$request_tool" "$run_dir/ch.orlaxe.vumo.helper.sock" \
  '{"request":"restart_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"}')
[[ $reply == *'"success":true'* ]] || fail "restart through the helper: $reply"
[[ -e $marker ]] && fail "the tree's stand-in ran as root"
[[ $(service_pid) != "$old" ]] || fail "the service was not restarted"

# A service killed outright is running again within 5 s.
old=$(service_pid)
kill -KILL "$old"
back=
for _ in $(seq 50); do
  new=$(service_pid)
  if [[ -n $new && $new != "$old" ]] && kill -0 "$new" 2>/dev/null; then back=1; break; fi
  sleep 0.1
done
[[ -n $back ]] || fail "the killed service did not come back within 5 s"
check_root_processes 2

# Stopped right after the service died: nothing of the run is left. (A
# script started in the background ignores Ctrl+C's SIGINT; TERM takes the
# same way out.)
kill -KILL "$(service_pid)"
kill -TERM "$script_pid"
wait "$script_pid"
script_pid=
[[ -e $run_dir ]] && fail "the run directory is left: $run_dir"
left=$(pgrep -f "$run_dir")
[[ -z $left ]] || fail "processes left: $(ps -o pid,args -p "$(echo $left | tr ' ' ,)")"

# Without the user _vumo the service would run as root: a tree that another
# user may write is refused before anything starts or is written there.
if ! getent passwd _vumo >/dev/null; then
  # owner:group mode of a folder in the tree
  for case in "nobody:nogroup 0755" "root:users 0775"; do
    foreign_root=$work/system-foreign-${case%%:*}
    mkdir -p "$foreign_root/Library" && chown "${case% *}" "$foreign_root/Library" \
      && chmod "${case#* }" "$foreign_root/Library"
    refusal=$(env -u DISPLAY -u WAYLAND_DISPLAY SUDO_USER=nobody VUMO_RUN_BUILD_DIR="$build_dir" \
      OX_SYSTEM_ROOT="$foreign_root" OX_HOSTS_FILE="$work/hosts" timeout 30 bash "$tree/scripts/run.sh" 2>&1)
    status=$?
    [[ $status == 1 && $refusal == *"$foreign_root/Library is not root's alone"* ]] \
      || fail "a system root with a folder $case: status $status, $refusal"
    [[ -e $foreign_root/Library/Application\ Support ]] && fail "run.sh wrote into the folder $case"
  done
fi

# An identity folder that another user may write is refused by the identity
# step: the run stops before the service starts, and nothing is written there.
open_identity=$work/identity-open
mkdir -p "$open_identity" && chown root:users "$open_identity" && chmod 0775 "$open_identity"
refusal=$(env -u DISPLAY -u WAYLAND_DISPLAY SUDO_USER=nobody VUMO_RUN_BUILD_DIR="$build_dir" VUMO_SERVICE_PORT="$port" \
  OX_SYSTEM_ROOT="$system_root" OX_HOSTS_FILE="$work/hosts" VUMO_IDENTITY_DIR="$open_identity" ASAN_OPTIONS=detect_leaks=0 \
  timeout 60 bash "$tree/scripts/run.sh" 2>&1)
status=$?
[[ $status == 1 && $refusal == *"$open_identity may be written by its group or by others"* \
    && $refusal == *"The service's identity could not be made in $open_identity"* ]] \
  || fail "an identity folder of the group users: status $status, $refusal"
[[ $refusal == *"Starting the local service"* ]] && fail "the service started without its identity: $refusal"
[[ -z $(ls -A "$open_identity") ]] || fail "written into the open identity folder: $(ls -A "$open_identity")"

# Where the user _vumo exists the service runs as _vumo on a tree of its
# own: that user in copies of passwd and group, bound over the machine's in
# a mount namespace of this check only. The run has a terminal (a
# pseudo-terminal of its own, as a root shell's) and a display (whose socket
# need not exist), so it also starts Vumo as the desktop user. A stand-in
# setpriv, first in PATH, runs each step through the probe below as the
# user setpriv makes it.
real_setpriv=$(type -P setpriv)
mkdir -p "$work/stand-in"
cat > "$work/stand-in/setpriv" <<EOF_INNER
#!/bin/bash
options=()
while [[ \$# -gt 0 && \$1 == -* ]]; do
  [[ \$1 == -- ]] && { shift; break; }
  options+=("\$1"); shift
done
exec $real_setpriv "\${options[@]}" -- $work/probe "\$@"
EOF_INNER
# The probe notes, per step run as another user: its process, the terminal
# of its session (field 7 of stat; 0 for none), the terminals among its
# descriptors, and the command. Vumo's place takes a sleeper that runs until
# the run stops it (the tree may lie where the desktop user cannot reach).
terminal_record=$work/terminal-record
install -m 0666 /dev/null "$terminal_record"
cat > "$work/probe" <<EOF_INNER
#!/bin/bash
read -r stat < /proc/\$\$/stat
fields=(\${stat##*) })
terminals=
for fd in /proc/\$\$/fd/*; do
  target=\$(readlink "\$fd")
  [[ \$target == /dev/pts/* || \$target == /dev/tty* || \$target == /dev/console ]] && terminals+=" \$target"
done
echo "\$\$ tty=\${fields[4]} fds=[\$terminals ] \$*" >> $terminal_record
case "\$*" in
  "test -x "*/bin/Vumo) exit 0 ;;
  *" sh "*/start-vumo) exec sleep 600 ;;
esac
exec "\$@"
EOF_INNER
chmod 0755 "$work/stand-in/setpriv" "$work/probe"

cat > "$work/as-vumo.sh" <<'EOF_INNER'
set -uo pipefail
tree=$1 build_dir=$2 work=$3 terminal_record=$4 port=$5
fail() { echo "FAIL: $*"; failed=1; }
failed=
for file in passwd group; do
  grep -v '^_vumo:' /etc/$file > "$work/$file"
done
echo '_vumo:x:64990:64990:Vumo local service:/nonexistent:/usr/sbin/nologin' >> "$work/passwd"
echo '_vumo:x:64990:' >> "$work/group"
mount --bind "$work/passwd" /etc/passwd && mount --bind "$work/group" /etc/group || exit 2
# A tree of root's, as an earlier run without that user left it: handed over.
system_root=$work/system-vumo
config="$system_root/Library/Application Support/Orlaxe/Vumo-Service/configuration"
mkdir -p "$config"
printf '[ch.orlaxe.vumo-service]\nlisten.port=%s\n' "$port" > "$config/Vumo-Service.ini"
printf '127.0.0.1 localhost\n' > "$work/hosts-vumo"
output=$work/output-vumo
# On a pseudo-terminal that is the controlling terminal of the script's
# session; its output, without carriage returns, into $output. TERM is
# passed on to the script.
on_terminal='
import os, pty, signal, sys
pid, master = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
signal.signal(signal.SIGTERM, lambda *_: os.kill(pid, signal.SIGTERM))
with open(sys.argv[1], "wb") as out:
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        out.write(data.replace(b"\r\n", b"\n"))
        out.flush()
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
'
identity=$work/identity-vumo
env -u WAYLAND_DISPLAY DISPLAY=:57 PATH="$work/stand-in:$PATH" SUDO_USER=nobody VUMO_RUN_BUILD_DIR="$build_dir" \
  VUMO_SERVICE_PORT="$port" OX_SYSTEM_ROOT="$system_root" OX_HOSTS_FILE="$work/hosts-vumo" VUMO_IDENTITY_DIR="$identity" \
  ASAN_OPTIONS=detect_leaks=0 python3 -c "$on_terminal" "$output" bash "$tree/scripts/run.sh" &
script_pid=$!
# Ready once the application's stand-in runs: the run's directory is in its command.
launcher=
for _ in $(seq 600); do
  launcher=$(sed -n 's/^[0-9]* .* sh \(.*start-vumo\)$/\1/p' "$terminal_record")
  [[ -n $launcher ]] && break
  kill -0 "$script_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $launcher ]]; then
  fail "run.sh did not get ready"
else
  run_dir=$(dirname "$(dirname "$launcher")")
  service_pid=$(cat "$run_dir/service.pid")
  application_pid=$(sed -n 's/^\([0-9]*\) .* sh .*start-vumo$/\1/p' "$terminal_record")
  grep -q "does not answer" "$output" && fail "the service did not answer"
  [[ $(stat -c %u "/proc/$service_pid") == 64990 ]] || fail "the service does not run as _vumo"
  for made in "$system_root" "$config/Vumo-Service.ini"; do
    [[ $(stat -c %u "$made" 2>&1) == 64990 ]] || fail "$made is not _vumo's: $(stat -c %u "$made" 2>&1)"
  done
  # The identity is root's; the service (which answered) reads the key through its group.
  modes=$(stat -c '%n %u:%g %a' "$identity" "$identity/vumo-service-ca.crt" "$identity/vumo-service.crt" \
    "$identity/vumo-service.key" 2>&1)
  [[ $modes == "$identity 0:0 755
$identity/vumo-service-ca.crt 0:0 644
$identity/vumo-service.crt 0:0 644
$identity/vumo-service.key 0:64990 640" ]] || fail "the identity folder: $modes"
  [[ -z $(ls "$config" | grep vumo-service) ]] || fail "an identity in the service's tree: $(ls "$config")"
  grep -qx '127.0.0.1 local.vumo.orlaxe.ch' "$work/hosts-vumo" || fail "no hosts entry"
  grep -q "^Starting Vumo as nobody" "$output" || fail "Vumo was not started as nobody"
  # Root's terminal is no step's: the service, a check as _vumo, the
  # application's and the check as the desktop user.
  for step in "ch.orlaxe.vumo.j4.launchd -e" " curl " " test -x .*/bin/Vumo" " sh .*/start-vumo"; do
    grep -q -- "$step" "$terminal_record" || fail "no step run as another user matches '$step'"
  done
  grep -v '^[0-9]* tty=0 fds=\[ \] ' "$terminal_record" | grep . \
    && fail "steps run as another user hold root's terminal (above)"
fi
kill -TERM "$script_pid"
wait "$script_pid"
# Stopping the run stopped both, though they are not in its session (the
# service may take a moment to end after the signal it got last).
running() { [[ -e /proc/$1 && $(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null) != [ZX] ]]; }
for pid in ${service_pid:-} ${application_pid:-}; do
  for _ in $(seq 600); do running "$pid" || break; sleep 0.1; done
  running "$pid" && fail "process $pid runs on: $(tr '\0' ' ' < "/proc/$pid/cmdline")"
done
[[ -z $failed ]] || { cat "$output" "$terminal_record"; exit 1; }
EOF_INNER
unshare -m --propagation private bash "$work/as-vumo.sh" "$tree" "$build_dir" "$work" "$terminal_record" "$vumo_port" \
  || fail "as the user _vumo (above)"

# Root without a desktop user: no SUDO_USER or PKEXEC_UID, a display whose
# socket is not there, a tree of root's. Private PID, mount and network
# namespaces give it no pcscd, and its own pcscd socket directory, display
# sockets and loopback.
root_tree=$work/root-tree
mkdir -p "$root_tree/service/daemon/config"
cp -r "$source_dir/scripts" "$root_tree/"
cp "$source_dir/service/daemon/config/Vumo-Service.ini" "$root_tree/service/daemon/config/"
cat > "$work/without-user.sh" <<'EOF_INNER'
set -uo pipefail
root_tree=$1 build_dir=$2 work=$3
fail() { echo "FAIL: $*"; failed=1; }
failed=
ip link set lo up
mkdir -p /run/pcscd /tmp/.X11-unix
mount -t tmpfs tmpfs /run/pcscd && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || exit 2
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
system_root=$work/system-without-user
config="$system_root/Library/Application Support/Orlaxe/Vumo-Service/configuration"
mkdir -p "$config"
printf '[ch.orlaxe.vumo-service]\nlisten.port=%s\n' "$port" > "$config/Vumo-Service.ini"
printf '127.0.0.1 localhost\n' > "$work/hosts-without-user"
output=$work/output-without-user
pgrep -x pcscd >/dev/null && fail "a pcscd runs already"
env -u SUDO_USER -u PKEXEC_UID -u WAYLAND_DISPLAY DISPLAY=:57 VUMO_RUN_BUILD_DIR="$build_dir" \
  VUMO_SERVICE_PORT="$port" OX_SYSTEM_ROOT="$system_root" OX_HOSTS_FILE="$work/hosts-without-user" \
  VUMO_IDENTITY_DIR="$work/identity-without-user" ASAN_OPTIONS=detect_leaks=0 \
  bash "$root_tree/scripts/run.sh" > "$output" 2>&1 &
script_pid=$!
ready=
for _ in $(seq 600); do
  grep -q '^Ctrl+C stops the service.$' "$output" && { ready=1; break; }
  kill -0 "$script_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n $ready ]] || fail "run.sh did not get ready"
grep -q "No desktop user found" "$output" || fail "no word of the missing desktop user"
grep -q '^  sh .*/start-vumo$' "$output" || fail "no command that starts Vumo"
grep -q "Starting Vumo" "$output" && fail "Vumo was started as root"
pgrep -f "$build_dir/bin/Vumo" >/dev/null && fail "Vumo runs: $(pgrep -af "$build_dir/bin/Vumo")"
grep -q '^Starting pcscd.$' "$output" || fail "pcscd was not started"
pgrep -x pcscd >/dev/null || fail "pcscd does not run"
kill -TERM "$script_pid"
wait "$script_pid"
pgrep -x pcscd >/dev/null && fail "the pcscd it started runs on: $(pgrep -ax pcscd)"
[[ -z $failed ]] || { cat "$output"; exit 1; }
EOF_INNER
unshare -n -p -m --fork --mount-proc bash "$work/without-user.sh" "$root_tree" "$build_dir" "$work" \
  || fail "as root without a desktop user (above)"

if [[ $failures -gt 0 ]]; then
  cat "$output"
  exit 1
fi
echo "run.sh: all checks passed"
