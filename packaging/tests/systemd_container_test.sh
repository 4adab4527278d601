#!/usr/bin/env bash
# The Debian package under a real service manager and a real desktop
# launcher. A container boots systemd (systemd-nspawn) on an overlay of this
# machine's root, so the machine stays untouched; a oneshot unit inside
# installs the package and checks what a practice's machine does with it:
# the sockets, the service trusted in the system store by the installation
# alone and started by its first connection, a virtual card through pcscd
# into a context and the export folder, the hosts entry, the helper's
# restart for a member of vumo and its answers under a member's hold, a
# stranger's churn, a member's flood of each kind of request and a member's
# restart loop, the service's and the helper's warnings at their priority,
# Vumo started by D-Bus activation (setting up its user's browsers) and a
# link handed over the session bus, Vumo without a display beside a
# logged-in terminal, root's vumo-install-ca against authorities the
# service's user plants, no Debug lines and no repeated failure without the
# switch, the card after each kind of restart, a port conflict and a
# switch-off that two users' Vumo live through quietly and heal, with their
# lines at their own priority in the journal, a stop they undo, a user taken
# out of vumo and added again while Vumo runs, a Firefox profile made while
# Vumo runs, Java's trust hook at installation and upgrades, then purge with
# the trust store, and a removal, purge and reinstallation under a running
# Vumo; a second round covers the maintainer scripts' edge cases (an
# existing group, a failing systemctl, a bind-mounted hosts
# file). The unit writes its log and status into a folder bound into the
# container and powers it off. The script, the source and build trees and
# the package are bound read-only into the container at paths of their own
# (the container has a /tmp of its own, and the checkout may lie anywhere).
#
# Usage: systemd_container_test.sh SOURCE_DIR BUILD_DIR PACKAGE_DIR (holding vumo_*.deb) [PREVIOUS_PACKAGE]
# (PREVIOUS_PACKAGE: a .deb of the version before, to upgrade from; without
# it the upgrade starts from the traces that version leaves.)
# VUMO_OUTAGE_SECONDS (default 150): how long each outage that a running
# Vumo lives through lasts (a port conflict, a switch-off); a practice's
# outage of 600 s is checked by hand with VUMO_OUTAGE_SECONDS=600.
set -uo pipefail
self=$(readlink -f "$0")
target=vumo-container-test

case ${1:-} in
--namespace)
  shift
  source_dir=$1 build_dir=$2 deb=$3 work=$4 previous=${5:-}
  # The outages Vumo lives through last this long; each second of them
  # counts twice in the time the checks may take.
  outage_seconds=${VUMO_OUTAGE_SECONDS:-150}
  checks_seconds=$((2460 + 2 * (outage_seconds > 150 ? outage_seconds - 150 : 0)))
  # Where the container finds what it needs, whatever the checkout's path.
  inner_self=/vumo-container-test.sh inner_source=/vumo-src inner_build=/vumo-build inner_package=/vumo-package
  inner_previous=
  previous_bind=()
  if [[ -n $previous ]]; then
    inner_previous=/vumo-previous/${previous##*/}
    previous_bind=(--bind-ro="${previous%/*}:/vumo-previous")
  fi
  # Mounts follow: never in the machine's own mount namespace.
  [[ $(readlink /proc/self/ns/mnt) != "$(readlink /proc/1/ns/mnt)" ]] || { echo "not in a private mount namespace"; exit 1; }
  # Layers on a file system of their own (an upper layer cannot lie on the
  # lower one); nothing mounted here outlives this mount namespace.
  mkdir -p "$work/layers"
  mount -t tmpfs -o mode=0755 tmpfs "$work/layers" || exit 1
  mkdir -p "$work/layers/upper" "$work/layers/work" "$work/layers/root"
  root=$work/layers/root
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/work" "$root" || exit 1

  # Boots into a target of its own: the basic system (journal, D-Bus and
  # pcscd sockets, whatever sockets are enabled) and the checks.
  cat > "$root/etc/systemd/system/$target.target" <<EOF
[Unit]
Description=Vumo package checks
Requires=basic.target $target.service
After=basic.target
AllowIsolate=yes
EOF
  cat > "$root/etc/systemd/system/$target.service" <<EOF
[Unit]
Description=Vumo package checks
After=basic.target
[Service]
Type=oneshot
Environment=VUMO_OUTAGE_SECONDS=$outage_seconds
ExecStart=/bin/bash $inner_self --container $inner_source $inner_build "$inner_package/${deb##*/}" $inner_previous
StandardOutput=append:/vumo-test/checks.log
StandardError=inherit
TimeoutStartSec=$checks_seconds
# Passed or not, the container ends with the checks.
ExecStopPost=/bin/systemctl poweroff --no-block
EOF
  # This machine's image may forbid starting services in package scripts
  # (policy-rc.d); a practice's machine does not.
  rm -f "$root/usr/sbin/policy-rc.d"
  # systemd-nspawn keeps its locks and mount-propagation folders in /run:
  # they go with this namespace.
  mount -t tmpfs -o mode=0755 tmpfs /run || exit 1
  # A cgroup of this container's own: systemd-nspawn (--keep-unit) puts the
  # container into "payload" under the cgroup it runs in, and a second
  # container started from the same cgroup would share the first one's (its
  # units' cgroups, whose processes the first one kills when it stops them).
  own_cgroups=()
  own_cgroup() { # hierarchy's mount point, this process's cgroup in it
    local dir=$1${2%/}/vumo-container-test.${work##*.}
    mkdir "$dir" 2>/dev/null && echo $$ > "$dir/cgroup.procs" && own_cgroups+=("$dir:$1$2")
  }
  unified=$(sed -n 's/^0:://p' /proc/self/cgroup) named=$(sed -n 's/^[0-9]*:name=systemd://p' /proc/self/cgroup)
  if [[ $(stat -f -c %T /sys/fs/cgroup) == cgroup2fs ]]; then
    own_cgroup /sys/fs/cgroup "$unified"
  else
    [[ -n $named && -d /sys/fs/cgroup/systemd ]] && own_cgroup /sys/fs/cgroup/systemd "$named"
    [[ $(stat -f -c %T /sys/fs/cgroup/unified 2>/dev/null) == cgroup2fs ]] && own_cgroup /sys/fs/cgroup/unified "$unified"
  fi
  timeout -k 30 $((checks_seconds + 60)) systemd-nspawn --quiet --register=no --keep-unit --private-network --link-journal=no \
    --console=pipe -D "$root" --bind="$work/box:/vumo-test" --bind-ro="$self:$inner_self" \
    --bind-ro="$source_dir:$inner_source" --bind-ro="$build_dir:$inner_build" --bind-ro="${deb%/*}:$inner_package" "${previous_bind[@]}" \
    --boot -- "systemd.unit=$target.target" \
    < /dev/null > "$work/box/console.log" 2>&1
  echo "container exited: $?"
  for cgroup in "${own_cgroups[@]}"; do
    echo $$ > "${cgroup#*:}/cgroup.procs"
    find "${cgroup%%:*}" -depth -type d -exec rmdir {} + 2>/dev/null
  done
  exit 0
  ;;
--container)
  ;;
*)
  source_dir=$1 build_dir=$2 package_dir=$3 previous=${4:-}
  [[ $(id -u) == 0 ]] || { echo "SKIP: needs root"; exit 77; }
  [[ ${VUMO_OUTAGE_SECONDS:-150} =~ ^[1-9][0-9]*$ ]] || { echo "FAIL: VUMO_OUTAGE_SECONDS is no number of seconds"; exit 1; }
  for tool in systemd-nspawn unshare; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps.sh test)"; exit 77; }
  done
  deb=$(ls "$package_dir"/vumo_*.deb 2>/dev/null | head -n 1)
  [[ -f $deb ]] || { echo "FAIL: no package in $package_dir"; exit 1; }
  source_dir=$(readlink -f "$source_dir") build_dir=$(readlink -f "$build_dir") deb=$(readlink -f "$deb")
  if [[ -n $previous ]]; then
    previous=$(readlink -f "$previous")
    [[ -f $previous ]] || { echo "FAIL: no previous package at $4"; exit 1; }
  fi
  # systemd-nspawn separates a bind's source and target by a colon.
  for path in "$self" "$source_dir" "$build_dir" "$deb" $previous; do
    [[ $path != *:* ]] || { echo "FAIL: a colon in $path cannot be bound into the container"; exit 1; }
  done
  work=$(mktemp -d /tmp/vumo-container-test.XXXXXX)
  chmod 0755 "$work"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/box"
  started=$SECONDS
  unshare --mount --propagation private bash "$self" --namespace "$source_dir" "$build_dir" "$deb" "$work" $previous
  echo "container test took $((SECONDS - started)) s"
  status=$(cat "$work/box/status" 2>/dev/null)
  # Every run's logs (the journal, the sessions' logs, what apt said) in a
  # folder of its own, named by its outcome; the newest few of each stay.
  runs=$build_dir/Testing/vumo-systemd-container-test outcome=passed
  [[ $status == 0 ]] || outcome=failed
  mkdir -p "$runs" && kept=$(mktemp -d "$runs/$outcome.XXXXXX") && chmod 0755 "$kept" && cp -a "$work/box/." "$kept/" \
    || kept="(not kept: cannot write into $runs)"
  for old in $(ls -dt "$runs"/passed.* 2>/dev/null | tail -n +4) $(ls -dt "$runs"/failed.* 2>/dev/null | tail -n +7); do
    rm -rf "$old"
  done
  # What failed, in the first lines and again in the last: the checks' own
  # FAIL lines, or the last step reached when the checks did not end.
  summary() {
    local failed
    failed=$(grep -a '^FAIL: ' "$work/box/checks.log" 2>/dev/null | cut -c 1-400)
    if [[ -n $failed ]]; then
      echo "--- $(grep -c . <<< "$failed") failed check(s) in the container:"
      echo "$failed"
    else
      echo "--- no failed check; the checks did not end (status '${status:-none}'), the last step begun:" \
        "$(grep -a '^== ' "$work/box/checks.log" 2>/dev/null | tail -n 1)"
    fi
  }
  [[ $status == 0 ]] || summary
  # The checks' own lines; Vumo's log lines among them are in the kept copy.
  grep -av '^\[[0-9]* *\]\[' "$work/box/checks.log" 2>/dev/null
  if [[ $status != 0 ]]; then
    echo "--- console"; tail -n 60 "$work/box/console.log"
    for log in "$work"/box/*.log; do
      [[ $log == */checks.log || $log == */console.log ]] && continue
      echo "--- $log"; tail -n 30 "$log" | cut -c 1-400
    done
    summary
    first=$(grep -a -m 1 '^FAIL: ' "$work/box/checks.log" 2>/dev/null | cut -c 7-200)
    echo "FAIL: the checks in the container did not pass (status '${status:-none}'${first:+; first: $first}); its logs are in $kept"
    exit 1
  fi
  echo "its logs are in $kept"
  echo "container: all checks passed"
  exit 0
  ;;
esac

# ---- inside the container, as the unit vumo-container-test.service ----
shift
source_dir=$1 build_dir=$2 deb=$3 previous_deb=${4:-}
box=/vumo-test
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }
card_pid=
finish() {
  local rc=$?
  [[ $rc == 0 && $failures -gt 0 ]] && rc=1
  [[ -n $card_pid ]] && kill "$card_pid" 2>/dev/null
  journalctl -b --no-pager -o short-monotonic > "$box/journal.log" 2>&1
  echo "$rc" > "$box/status"
  exit 0
}
trap finish EXIT
wait_for() { # seconds, then a command
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [[ $SECONDS -lt $end ]] || return 1
    sleep 0.2
  done
}
as_user() { local user=$1; shift; setpriv --reuid="$user" --regid="$user" --init-groups "$@"; }
# Before a user runs or reads something: can it get there at all?
reachable_by() { # user, then paths
  local user=$1 path; shift
  for path; do
    if [[ -x $path && ! -d $path ]]; then as_user "$user" test -x "$path"; else as_user "$user" test -r "$path"; fi \
      || die "user $user cannot reach $path"
  done
}
export DEBIAN_FRONTEND=noninteractive ASAN_OPTIONS=detect_leaks=0
# Java's keystore hook of update-ca-certificates (ca-certificates-java, which
# many practice machines have; scripts/install-deps.sh test brings it here)
# stays where the package is installed and upgraded: the trust step must not
# say it failed, and dpkg must be left with nothing unfinished. It is set
# aside (in this throwaway root) while the package is purged and installed
# again in between, where each run would only rebuild Java's keystore, half
# a minute each time. The checks read the trust store's own files.
java_hook=/etc/ca-certificates/update.d/jks-keystore
[[ -x $java_hook ]] || die "no $java_hook: ca-certificates-java is missing (scripts/install-deps.sh test)"
hooks_aside() { mkdir -p /run/hooks-aside && find /etc/ca-certificates/update.d -mindepth 1 -maxdepth 1 -exec mv -t /run/hooks-aside {} +; }
hooks_back() { find /run/hooks-aside -mindepth 1 -maxdepth 1 -exec mv -t /etc/ca-certificates/update.d {} +; }
# What apt said names no failed trust step, and dpkg has nothing unfinished.
no_trust_failure() { # log name
  local audit
  grep -F /usr/sbin/vumo-install-ca "$box/$1.log" | grep -F failed && fail "$1: the trust step reported a failure"
  audit=$(dpkg --audit 2>&1)
  [[ -z $audit ]] || fail "$1: dpkg --audit: $audit"
}

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
service=ch.orlaxe.vumo.j4.launchd
helper=ch.orlaxe.vumo.helper
sockets=($service.socket $helper.socket)
config="/var/lib/vumo/Library/Application Support/Orlaxe/Vumo-Service/configuration"
# The service's identity is root's: made by its unit's root step.
identity_dir=/var/lib/vumo-identity
authority=$identity_dir/vumo-service-ca.crt
host=local.vumo.orlaxe.ch
https() { curl -s --max-time 30 --cacert "$authority" --resolve $host:8743:127.0.0.1 "$@"; }
journal() { journalctl --no-pager -o cat -u "$1"; }
journal_cursor() { journalctl --no-pager -n 1 -o export | sed -n 's/^__CURSOR=//p'; }
timestamp() { systemctl show --timestamp=us -p ActiveEnterTimestamp --value $service.service; }
list_units() { ls /lib/systemd/system/ch.orlaxe.vumo.* /etc/systemd/system/ch.orlaxe.vumo.* \
  /etc/systemd/system/*.wants/ch.orlaxe.vumo.* 2>/dev/null; }

# The build tree's tools run from the bound tree: a library found only
# through a path into the checkout (RUNPATH) would be missing here.
for tool in vumo-virtualcard vumo-helper-request vumo-notificationserver; do
  missing=$(ldd "$build_dir/bin/$tool" 2>&1 | grep -F 'not found') && die "$tool lacks in the container: $missing"
done

drop_hosts_entry() { grep -v "[[:space:]]$host\$" /etc/hosts > /run/hosts.new; cat /run/hosts.new > /etc/hosts; }
has_hosts_entry() { grep -Eq "^127\.0\.0\.1[[:space:]]+$host\$" /etc/hosts; }
# Vumo's road to the service: the host alias as the system resolves it.
by_name() { curl -s --max-time 30 --cacert "$authority" -o /dev/null https://$host:8743/vumo/reader/; }

# What apt said (its log; dpkg's lines end in a carriage return there): the
# maintainer scripts' own lines, one a line.
scripts_said() { tr -d '\r' < "$box/$1.log" | grep '^vumo:'; }
install_package() { # log name, package (this one unless named)
  apt-get install -y -q --no-install-recommends "${2:-$deb}" > "$box/$1.log" 2>&1 || { cat "$box/$1.log"; die "apt-get install"; }
}
purge_package() { # log name, then a command to run it under (optional)
  local log=$1; shift
  "$@" apt-get purge -y -q vumo > "$box/$log.log" 2>&1 || { cat "$box/$log.log"; fail "apt-get purge"; }
}

# A hosts file whose other lines must come back byte for byte: blank lines,
# spaces and tabs, a comment, a last line without a line feed.
hosts_lines() {
  printf '127.0.0.1\tlocalhost\n\n\n# the practice'"'"'s printer  \n10.1.2.3   printer.praxis.test   \n'
}
hosts_tail() { printf '::1 ip6-localhost'; }

echo "== install"
[[ -z $(list_units) ]] || die "units of the package before installing it: $(list_units)"
install_package install
# The group is new and empty: the installation says so, with the command
# that adds a user, and says nothing else.
empty_group="vumo: the group vumo has no members, so the privileged helper serves no user's Vumo (root's aside); add each practice user with: sudo adduser <user> vumo"
scripts_said install | grep -xF "$empty_group" > /dev/null || fail "a clean install did not say that the group vumo has no members"
scripts_said install | grep -vxF "$empty_group" && fail "the maintainer scripts reported a problem on a clean install"
no_trust_failure install
gid=$(getent group vumo | cut -d: -f3)
[[ -n $gid && $gid -lt 1000 ]] || fail "no system group vumo (gid '$gid')"
[[ -e /var/lib/vumo-package/group-vumo ]] || fail "the package did not record that it made the group vumo"
dbus_service=/usr/share/dbus-1/services/ch.orlaxe.vumo.service
grep -qx "Exec=$prefix/bin/Vumo" $dbus_service || fail "D-Bus service file: $(cat $dbus_service 2>&1)"
[[ -s /usr/share/icons/hicolor/scalable/apps/ch.orlaxe.vumo.svg ]] || fail "no icon in the hicolor theme"
grep -qx 'Icon=ch.orlaxe.vumo' /usr/share/applications/ch.orlaxe.vumo.desktop || fail "the desktop entry's icon is not a name"

echo "== sockets"
# The installed units as this systemd reads them: no unknown or bad setting.
verify=$(systemd-analyze verify --man=no /lib/systemd/system/ch.orlaxe.vumo.* 2>&1) && [[ -z $verify ]] \
  || fail "systemd-analyze verify: $verify"
for unit in "${sockets[@]}"; do
  [[ $(systemctl is-enabled "$unit") == enabled ]] || fail "$unit is not enabled"
  [[ $(systemctl is-active "$unit") == active ]] || fail "$unit is not active"
done
[[ $(systemctl is-active $service.service) == inactive ]] || fail "the service runs before any connection"
# Vumo reaches the service by its alias from the start, before any
# connection; the socket writes the entry again whenever it starts (a boot).
has_hosts_entry || fail "no hosts entry right after the installation"
drop_hosts_entry
systemctl restart $service.socket
has_hosts_entry || fail "the socket's start wrote no hosts entry"
[[ $(systemctl is-active $service.service) == inactive ]] || fail "the socket's restart started the service"

echo "== the card road"
# The administrator's settings: the virtual reader, and the export folder
# the README names (the only place the unit lets the service write to).
mkdir -p "$config"
printf '[ch.orlaxe.scard]\ndeveloper.supportedReadersFilter=Virtual PCD 00 00\n' > "$config/Vumo-Service.ini"
chmod 0600 "$config/Vumo-Service.ini"
# The service's own tree belongs to its user.
chown -R _vumo:_vumo /var/lib/vumo/Library
export_dir=/var/lib/vumo/xml forbidden_dir=/srv/vumo-xml
mkdir -p $export_dir $forbidden_dir /etc/xdg/Orlaxe
printf '[ch.orlaxe.vumo-service.context]\nxml.directory=%s\n' $export_dir > /etc/xdg/Orlaxe/Vumo-Service.ini
# pcscd as the distribution starts it; the virtual card plays on its vpcd
# port in the container's own network.
systemctl start pcscd.service || fail "pcscd did not start"
vpcd_listens() { ss -Hltn 'sport = :35963' | grep -q .; }
wait_for 30 vpcd_listens || fail "pcscd's vpcd does not listen"
mkfifo /run/card-commands
# A card of the second generation: reading it selects its files one by one,
# whose commands the service may dump (Debug lines, below).
"$build_dir/bin/vumo-virtualcard" --image "$source_dir/tools/virtualcard/fixtures/insurance-card-gen2.json" \
  --slot 0 < /run/card-commands > "$box/card.log" 2>&1 &
card_pid=$!
exec 9> /run/card-commands

echo "== trusted after the installation, no command typed"
# The practice's users: a member of vumo and one outside it.
home=/home/vumo-test
useradd --create-home --home-dir $home/practice --groups vumo --shell /bin/sh practice || die "useradd practice"
useradd --create-home --home-dir $home/outsider --shell /bin/sh outsider || die "useradd outsider"
install_ca_tool=/usr/sbin/vumo-install-ca
nickname="Vumo local service authority"
user_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
[[ -x $install_ca_tool ]] || fail "the package has no $install_ca_tool"
# A line of a certificate's key (its sixth in PEM): is it in the text?
holds_certificate() { # PEM file, then a command that prints the text
  local line
  line=$(sed -n 6p "$1"); shift
  "$@" | grep -qF -- "$line"
}
system_bundle() { cat /etc/ssl/certs/ca-certificates.crt; }
fingerprint() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^[^=]*=//'; }
trust_copy=/usr/local/share/ca-certificates/vumo-service-ca.crt trust_record=/var/lib/vumo-trust/trusted-authorities
# The configure step made root's identity and trusted its authority in the
# system store, before the service's first start.
[[ $(systemctl is-active $service.service) == inactive ]] || fail "the service ran before its first connection"
[[ -s $authority ]] || fail "no authority in $identity_dir after the installation: $(ls -l $identity_dir 2>&1)"
holds_certificate "$authority" system_bundle || fail "the authority is not in the system bundle after the installation"
grep -qxF "$(fingerprint "$authority")" $trust_record 2>/dev/null || fail "root's record does not name the authority"
# The first connection starts the service (socket activation); curl with
# the system store alone verifies it by its name.
by_store() { curl -s --max-time 30 -o /dev/null https://$host:8743/vumo/reader/; }
wait_for 120 by_store || die "the system store does not verify the service by its name: $(journal $service.service | tail -n 30)"
answers() { https -o /dev/null https://$host:8743/vumo/reader/ && [[ -s $authority ]]; }
[[ $(systemctl is-active $service.service) == active ]] || fail "the service is not active after the first request"
grep -Eq "^127\.0\.0\.1[[:space:]]+$host\$" /etc/hosts || fail "no hosts entry after the service's start"

echo "== the service's privileges"
# Its start-up line names the package's version.
version=$(dpkg-query -W -f '${Version}' vumo)
journal $service.service | grep -qF "VumoService $version starting." \
  || fail "no start-up line with the version $version: $(journal $service.service | grep -F starting | tail -n 3)"
pid=$(systemctl show -p MainPID --value $service.service)
status_of() { awk -v key="$1:" '$1 == key {print $2}' /proc/$pid/status; }
[[ $(status_of Uid) == "$(id -u _vumo)" ]] || fail "the service does not run as _vumo: $(grep '^Uid:' /proc/$pid/status)"
[[ $(status_of CapEff) == 0000000000000000 ]] || fail "the service holds capabilities: CapEff $(status_of CapEff)"
# As the service sees the system: its user, no capabilities, its mounts.
nsenter -t "$pid" -m -- setpriv --reuid=_vumo --regid=_vumo --clear-groups --inh-caps=-all --bounding-set=-all \
  sh -c 'exec 3>>/etc/hosts' 2>/dev/null && fail "the service's user can open /etc/hosts for writing"
[[ $(stat -c %U:%G /var/lib/vumo) == _vumo:_vumo ]] || fail "/var/lib/vumo belongs to $(stat -c %U:%G /var/lib/vumo)"
[[ $(stat -c %U:%G:%a $identity_dir) == root:root:755 ]] || fail "the identity folder: $(ls -ld $identity_dir)"
[[ $(stat -c %U:%G:%a "$authority") == root:root:644 ]] || fail "the authority: $(ls -l $identity_dir)"
[[ $(stat -c %U:%G:%a $identity_dir/vumo-service.key) == root:_vumo:640 ]] || fail "the service's key: $(ls -l $identity_dir)"
ls "$config"/vumo-service* 2>/dev/null && fail "an identity in the service's own tree"
reader_seen() { https https://$host:8743/vumo/reader/ | grep -q 'Virtual PCD 00 00'; }
wait_for 30 reader_seen || fail "the service does not see the reader: $(https https://$host:8743/vumo/reader/)"
context=$(https -X POST -H 'Accept: text/plain' -H 'Content-Type: application/json' -d '{}' https://$host:8743/context)
[[ $context =~ ^[A-Za-z0-9]+$ ]] || fail "no context: '$context'"
echo insert >&9
holds_card() { https "https://$host:8743/context/$context" | grep -q 7560000000002; }
wait_for 60 holds_card || fail "the card did not reach the context"
exported() { compgen -G "$export_dir/*.xml" >/dev/null; }
wait_for 30 exported || fail "no card XML in $export_dir"
for file in "$export_dir"/*.xml; do
  [[ $(stat -c %a:%G "$file") == 640:vumo ]] || fail "exported $file is $(stat -c %a:%U:%G "$file"), not 640 of group vumo"
done
# A folder the sandbox keeps read-only: the service says so, naming it.
printf '[ch.orlaxe.vumo-service.context]\nxml.directory=%s\n' $forbidden_dir > /etc/xdg/Orlaxe/Vumo-Service.ini
# The card out, as the service sees it, before it comes in again.
echo remove >&9
wait_for 60 eval '! holds_card' || fail "the card did not leave the context"
echo insert >&9
refused() { journal $service.service | grep -F "$forbidden_dir" | grep -qF "ReadWritePaths=$forbidden_dir"; }
wait_for 60 refused || fail "no error naming $forbidden_dir and the unit setting that allows it"
compgen -G "$forbidden_dir/*" >/dev/null && fail "files in $forbidden_dir: $(ls -A $forbidden_dir)"

echo "== the helper"
restart='{"request":"restart_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"}'
helper_socket=/run/ch.orlaxe.vumo.helper.sock
# The service's authority is what a practice user's programs trust.
as_user practice curl -s --max-time 30 --cacert "$authority" --resolve $host:8743:127.0.0.1 -o /dev/null \
  https://$host:8743/vumo/reader/ || fail "a member of vumo cannot verify the service with its authority"
before=$(timestamp)
reachable_by outsider "$build_dir/bin/vumo-helper-request"
reachable_by practice "$build_dir/bin/vumo-helper-request"
reply=$(as_user outsider "$build_dir/bin/vumo-helper-request" $helper_socket "$restart")
[[ $reply == *'"reply":"Access denied."'* ]] || fail "outsider: $reply"
[[ $(timestamp) == "$before" ]] || fail "an outsider's request restarted the service"
reply=$(as_user practice "$build_dir/bin/vumo-helper-request" $helper_socket "$restart")
[[ $reply == *'"success":true'* ]] || fail "member of vumo: $reply ($(journal $helper.service | tail -n 20))"
after=$(timestamp)
[[ -n $after && $after != "$before" ]] || fail "ActiveEnterTimestamp did not change: '$before' then '$after'"
[[ $(systemctl is-active $service.service) == active ]] || fail "the service is not active after the restart"

echo "== the service's and the helper's warnings in the journal"
# A path no plug-in serves (the service's warning) and the outsider's
# refusal above (the helper's) stand at warning priority: an administrator's
# journalctl -p warning lists them.
route=/no/such/route/$RANDOM
https -o /dev/null https://$host:8743$route
units_warnings() { journalctl --no-pager -o cat -u $service.service -u $helper.service -p warning; }
both_warnings() {
  units_warnings | grep -F "No controller found for request" | grep -F "$route" > /dev/null \
    && units_warnings | grep -F "Refused peer uid $(id -u outsider) " > /dev/null
}
wait_for 30 both_warnings || fail "journalctl -p warning of the service and the helper lists not both the unknown route $route" \
  "and the outsider's refusal: $(units_warnings | tail -n 5; journal $service.service | grep -F "$route";
    journal $helper.service | grep -F "Refused peer uid $(id -u outsider) " | head -n 1)"
# Each record is its message: the journal keeps the time, unit and priority.
journal $service.service | grep -E '^\[[0-9]+ *\]\[[0-9]{4}-[0-9]{2}-[0-9]{2}T' > "$box/service-prefixed.log" \
  && fail "the service's journal records repeat the time and level: $(head -n 2 "$box/service-prefixed.log" | cut -c 1-200)"

echo "== the helper refuses links planted by the service's user"
# _vumo owns the configuration folder: it puts a link to a root file in place
# of the settings file, then a link to a root folder in place of the folder;
# a member of vumo asks for the repair. The targets keep owner, mode, bytes.
repair='{"request":"create_application_support_dir"}'
root_job=/etc/vumo-planted-job root_dir=/etc/vumo-planted-folder
printf '#!/bin/sh\necho from root\n' > $root_job && chmod 0755 $root_job
mkdir -p $root_dir && chmod 0750 $root_dir && echo kept > $root_dir/keep
targets() { stat -c '%n %U:%G %a' $root_job $root_dir; sha256sum $root_job; ls -A $root_dir; }
untouched=$(targets)
# Moves the entry aside as _vumo and puts a link to the target in its place; then asks.
repair_through_link() { # entry, target, expected reply
  as_user _vumo mv "$1" "$1.kept" && as_user _vumo ln -s "$2" "$1" || { fail "planting a link at $1"; return; }
  reply=$(as_user practice "$build_dir/bin/vumo-helper-request" $helper_socket "$repair")
  [[ $reply == *"\"reply\":\"$3\""* ]] || fail "a link at $1: $reply"
  [[ $(targets) == "$untouched" ]] || fail "a link at $1 changed its target: $(targets)"
  as_user _vumo rm "$1" && as_user _vumo mv "$1.kept" "$1"
}
repair_through_link "$config/Vumo-Service.ini" $root_job "The settings file is a link; refused, nothing changed."
repair_through_link "$config" $root_dir \
  "The configuration directory or a folder above it is a link or not a folder; refused, nothing changed."
[[ $(journal $helper.service | grep -c 'Refused:') == 2 ]] || fail "the helper did not log both refusals"
rm -rf $root_job $root_dir

echo "== the helper through a flood, the administrator's switch and a new member"
# Every local user may connect to the helper. One outside vumo holds 2,000
# connections (two processes, sending nothing): each is answered and closed
# at once, and a member's start is answered meanwhile (its time printed).
request_tool=$build_dir/bin/vumo-helper-request
start_request='{"request":"start_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"}'
check_request='{"request":"check_system_daemon","argument":"ch.orlaxe.vumo.j4.launchd"}'
elapsed_since() { awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.2f", to - from }'; }
helper_cursor=$(journalctl --no-pager -n 1 -o export | sed -n 's/^__CURSOR=//p')
helper_after() { journalctl --no-pager -o cat -u $helper.service --after-cursor="$1"; }
flood_hold=/run/flood-hold
mkfifo $flood_hold
# Holds the fifo open: the flood's processes keep their connections until it closes.
exec 7<> $flood_hold
flood_pids=()
for part in 1 2; do
  as_user outsider "$request_tool" --hold 1000 $helper_socket < $flood_hold > "$box/flood-$part.log" 2>&1 7>&- 9>&- &
  flood_pids+=($!)
done
flood_from=$EPOCHREALTIME
reply=$(as_user practice timeout 60 "$request_tool" $helper_socket "$start_request" 7>&- 9>&-)
echo "a member's start during the flood was answered after $(elapsed_since "$flood_from") s"
[[ $reply == *'"success":true'* ]] || fail "a member's start during the flood: $reply ($(helper_after "$helper_cursor" | tail -n 5))"
flood_answered() { grep -q '^answered' "$box/flood-1.log" && grep -q '^answered' "$box/flood-2.log"; }
wait_for 180 flood_answered || fail "the flood's connections were not all closed: $(cat "$box"/flood-*.log)"
echo "the flood's 2,000 connections were answered and closed after $(elapsed_since "$flood_from") s"
for part in 1 2; do
  grep -qx 'answered 1000 closed 1000 of 1000' "$box/flood-$part.log" \
    || fail "flood $part: $(head -n 1 "$box/flood-$part.log")"
  grep -qF '"reply":"Access denied."' "$box/flood-$part.log" || fail "flood $part was not refused: $(cat "$box/flood-$part.log")"
done
exec 7>&-
wait "${flood_pids[@]}"
rm -f $flood_hold
[[ -S $helper_socket ]] || fail "the helper's socket file is gone after the flood"
after_flood=$EPOCHREALTIME
reply=$(as_user practice timeout 60 "$request_tool" $helper_socket "$check_request")
echo "after the flood a member's check was answered after $(elapsed_since "$after_flood") s"
[[ $reply == *'"success":true'* ]] || fail "a member's check after the flood: $reply"
[[ $(systemctl is-active $helper.socket) == active ]] || fail "the helper's socket is $(systemctl is-active $helper.socket)"
# Once a minute for the user (the outsider was refused earlier, maybe in
# the same minute), whatever the number of connections.
refusals=$(helper_after "$helper_cursor" | grep -c "Refused peer uid $(id -u outsider) ")
[[ $refusals -le 2 ]] || fail "the helper logged the outsider's 2,000 refusals in $refusals lines"
helper_after "$helper_cursor" | grep -F 'Cannot accept connections' && fail "the helper ran out of descriptors in the flood"

# The administrator switches the service off: a member's restart answers
# so and starts nothing, neither at once nor once the helper's spacing
# between starts has passed. A restart of a running service restarts it.
off_cursor=$(journalctl --no-pager -n 1 -o export | sed -n 's/^__CURSOR=//p')
systemctl disable --quiet --now $service.socket && systemctl stop $service.service
reply=$(as_user practice "$request_tool" $helper_socket "$restart")
[[ $reply == *"\"reply\":\"Service $service was switched off by the administrator (disabled).\""* ]] \
  || fail "a restart of the switched-off service: $reply"
unit_states() { systemctl is-active $service.socket $service.service | tr '\n' ' '; }
[[ $(unit_states) == 'inactive inactive ' ]] || fail "after the restart request the units are $(unit_states)"
# The spacing as the helper last told it (it may read it once for all its calls).
spacing=$(journal $helper.service | sed -n 's/.* starts and restarts at least \([0-9]*\) ms apart\./\1/p' | tail -n 1)
[[ -n $spacing ]] || fail "the helper logged no spacing between starts"
sleep $(( ${spacing:-2500} / 1000 + 1 ))
[[ $(unit_states) == 'inactive inactive ' ]] || fail "once the spacing had passed the units are $(unit_states)"
[[ $(systemctl is-enabled $service.socket) == disabled ]] || fail "the socket is $(systemctl is-enabled $service.socket)"
# (Its lines may begin with their category.)
helper_after "$off_cursor" | grep -E "(^|: )Run [^ ]*systemctl (start|try-restart|restart) " \
  && fail "the helper ran a start while the service was switched off"
systemctl enable --quiet --now $service.socket
as_user practice curl -s --max-time 30 --cacert "$authority" --resolve $host:8743:127.0.0.1 -o /dev/null \
  https://$host:8743/vumo/reader/ || fail "the service does not answer after it was switched on again"
before=$(timestamp)
reply=$(as_user practice "$request_tool" $helper_socket "$restart")
[[ $reply == *'"success":true'* ]] || fail "a restart of the running service: $reply"
[[ $(timestamp) != "$before" && $(systemctl is-active $service.service) == active ]] \
  || fail "the running service was not restarted: '$before' then '$(timestamp)', $(systemctl is-active $service.service)"

# A user added to vumo while their user manager, started before, keeps the
# groups it had: its processes are served at the next request, and refused
# at the next once the user is taken out. No log-out between.
useradd --create-home --home-dir $home/latecomer --shell /bin/sh latecomer || die "useradd latecomer"
latecomer_uid=$(id -u latecomer)
reachable_by latecomer "$request_tool"
systemctl start user@$latecomer_uid.service || fail "the latecomer's user manager did not start"
through_manager() { as_user latecomer env XDG_RUNTIME_DIR=/run/user/$latecomer_uid \
  systemd-run --user --quiet --wait --pipe "$@" 7>&- 9>&-; }
reply=$(through_manager "$request_tool" $helper_socket "$check_request")
[[ $reply == *'"reply":"Access denied."'* ]] || fail "the latecomer before adduser: $reply"
adduser --quiet latecomer vumo || fail "adduser latecomer vumo"
manager_groups=$(through_manager id -G)
[[ " $manager_groups " != *" $gid "* ]] || fail "the user manager took the group vumo after all: $manager_groups"
reply=$(through_manager "$request_tool" $helper_socket "$check_request")
[[ $reply == *'"success":true'* ]] || fail "the latecomer after adduser, groups $manager_groups: $reply"
# Taken out again: a process that still carries the group, as a session
# started while the user was a member does, is refused.
deluser --quiet latecomer vumo || fail "deluser latecomer vumo"
reply=$(setpriv --reuid=latecomer --regid=latecomer --groups=$gid "$request_tool" $helper_socket "$check_request" 7>&- 9>&-)
[[ $reply == *'"reply":"Access denied."'* ]] || fail "the latecomer's process with the group vumo, after deluser: $reply"
systemctl stop user@$latecomer_uid.service

echo "== the helper shared fairly: a member's hold, a stranger's churn, a member's flood"
load_started=$SECONDS
# Load on the helper's socket from python3 (the container's root is this
# machine's): each time is taken from the connection's start to the whole
# answer read, the wait for the helper alone, not a program's start-up.
cat > /run/helper-load.py <<'PYTHON'
import json, os, selectors, socket, struct, sys, time

def connect(path, timeout=30):
    # A blocking connect waits while the listener's queue is full (bounded
    # by the send time-out), as a client that tries again does; a
    # non-blocking one would fail at once.
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack('ll', int(timeout), 0))
    s.connect(path)
    s.settimeout(timeout)
    return s

def ask(path, line, timeout=30):
    """Seconds from the connection's start to the answer's line, and the line."""
    start = time.monotonic()
    data = b''
    try:
        s = connect(path, timeout)
        s.sendall(line.encode() + b'\n')
        while b'\n' not in data and time.monotonic() < start + timeout:
            s.settimeout(max(0.01, start + timeout - time.monotonic()))
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
    except OSError as error:
        return time.monotonic() - start, 'error: %s' % error
    return time.monotonic() - start, data.split(b'\n')[0].decode(errors='replace')

mode, path = sys.argv[1], sys.argv[2]
if mode in ('asks', 'timed-asks'):  # LINE COUNT PAUSE: asks one after another, one line each
    # timed-asks: each line begins with the ask's wall-clock start, to be
    # set against the journal's times.
    line, count, pause = sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
    for _ in range(count):
        began = time.time()
        took, reply = ask(path, line)
        if mode == 'asks':
            print('%.3f %s' % (took, reply), flush=True)
        else:
            print('%.6f %.3f %s' % (began, took, reply), flush=True)
        time.sleep(pause)
elif mode == 'hold':  # COUNT SECONDS [STOP_FILE]: silent connections, each reopened once the helper drops it
    # For SECONDS, or until STOP_FILE exists (SECONDS is then a cap).
    count, seconds = int(sys.argv[3]), float(sys.argv[4])
    stop = sys.argv[5] if len(sys.argv) > 5 else None
    selector = selectors.DefaultSelector()
    end = time.monotonic() + seconds
    def going():
        return time.monotonic() < end and not (stop and os.path.exists(stop))
    opened = 0
    def open_one():
        global opened
        try:
            s = connect(path, 5)
        except OSError:
            return False
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ)
        opened += 1
        return True
    while opened < count and going():
        open_one()
    print('holding %d' % len(selector.get_map()), flush=True)
    while going():
        for key, _ in selector.select(timeout=0.5):
            try:
                gone = not key.fileobj.recv(4096)
            except BlockingIOError:
                gone = False
            except OSError:
                gone = True
            if gone:
                selector.unregister(key.fileobj)
                key.fileobj.close()
        while len(selector.get_map()) < count and going() and open_one():
            pass
    print('opened %d for %d places%s' % (opened, count, '' if stop and os.path.exists(stop) else ', until its cap'),
          flush=True)
elif mode == 'churn':  # SECONDS [STOP_FILE]: connects and closes at once, as fast as it may
    # For SECONDS, or until STOP_FILE exists (SECONDS is then a cap).
    end = time.monotonic() + float(sys.argv[3])
    stop = sys.argv[4] if len(sys.argv) > 4 else None
    done = 0
    while time.monotonic() < end and not (stop and os.path.exists(stop)):
        try:
            connect(path, 5).close()
            done += 1
        except OSError:
            pass
    print('churned %d connections%s' % (done, '' if stop and os.path.exists(stop) else ', until its cap'), flush=True)
elif mode == 'flood':  # LINE WORKERS SECONDS [STOP_FILE]: requests one after another in each worker
    # For SECONDS, or until STOP_FILE exists; then the distinct replies, one
    # "reply: " line each (the helper's journal names them).
    line, workers, seconds = sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
    stop = sys.argv[6] if len(sys.argv) > 6 else None
    start = time.monotonic()
    children = []
    for worker in range(workers):
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            sent = answered = busy = 0
            replies = set()
            while time.monotonic() < start + seconds and not (stop and os.path.exists(stop)):
                sent += 1
                _, reply = ask(path, line)
                if reply.startswith('{'):
                    answered += 1
                    busy += 'busy' in reply
                    try:
                        replies.add(json.loads(reply).get('reply', ''))
                    except ValueError:
                        pass
            with os.fdopen(write_end, 'w') as out:
                json.dump([sent, answered, busy, sorted(replies)], out)
            os._exit(0)
        os.close(write_end)
        children.append(read_end)
    sent = answered = busy = 0
    replies = set()
    for read_end in children:
        with os.fdopen(read_end) as results:
            s, a, b, r = json.load(results)
        sent, answered, busy = sent + s, answered + a, busy + b
        replies.update(r)
    for _ in children:
        os.wait()
    print('answered %d of %d (%d busy) in %.1f s' % (answered, sent, busy, time.monotonic() - start), flush=True)
    for reply in sorted(replies):
        print('reply: %s' % reply.replace('\n', ' '), flush=True)
PYTHON
# The helper's journal lines (journalctl -o json on standard input) that
# each flood of the table caused: those naming its request kind and user, or
# its replies while it ran, and those naming no flood that came while it
# ran; a count at a minute's end goes with the line that began the minute
# (the nearest earlier line that begins as the count's key does), and with
# no flood when none of the lines read began it. Prints, for each flood:
# name, lines, lines shared with floods beside it; and writes each flood's
# lines to DIR/flood-NAME-journal.log.
cat > /run/flood-lines.py <<'PYTHON'
import json, re, sys

table, out_dir = sys.argv[1], sys.argv[2]
tail = 80.0
floods = []
for row in open(table):
    name, kind, uid, start, end, log = row.rstrip('\n').split('\t')
    replies = [l[len('reply: '):].rstrip('\n') for l in open(log, errors='replace') if l.startswith('reply: ')]
    floods.append({'name': name, 'start': float(start), 'end': float(end), 'replies': replies, 'lines': [],
                   'request': re.compile(r'Request %s\b.*\buid %s\b' % (re.escape(kind), uid)), 'shared': 0})
minute_end = re.compile(r'^(.*): \d+ more in the minute after the first\.$')
seen = []  # (message, floods) so far

def text(value):
    return bytes(value).decode('utf-8', 'replace') if isinstance(value, list) else str(value or '')

def begins_alike(line, key):
    same = 0
    for a, b in zip(line, key):
        if a != b:
            break
        same += 1
    return same >= max(20, 0.8 * len(key))

for entry in sys.stdin:
    record = json.loads(entry)
    t = int(record['__REALTIME_TIMESTAMP']) / 1e6
    message = text(record.get('MESSAGE'))
    claim = [f for f in floods if f['start'] <= t <= f['end'] + tail and f['request'].search(message)]
    ended = minute_end.match(message)
    replied = [f for f in floods if any('Reply: %s success:' % r in message for r in f['replies'])]
    if claim:
        pass
    elif ended:
        for earlier, owners in reversed(seen):
            if begins_alike(earlier, ended.group(1)):
                claim = [f for f in owners if t <= f['end'] + tail]
                break
    elif replied:
        claim = [f for f in replied if f['start'] <= t <= f['end']]
    elif not any(f['request'].search(message) for f in floods):
        claim = [f for f in floods if f['start'] <= t <= f['end']]
    for f in claim:
        f['lines'].append(message)
        f['shared'] += len(claim) > 1
    seen.append((message, claim))

for f in floods:
    with open('%s/flood-%s-journal.log' % (out_dir, f['name']), 'w') as out:
        out.writelines(line + '\n' for line in f['lines'])
    print('%s\t%d\t%d' % (f['name'], len(f['lines']), f['shared']))
PYTHON
settings_request='{"request":"check_service_settings"}'
# Each of a member's requests answered (not "busy", no failure) while a load
# ran: the load goes on until the asks are done, so a member shut out by it
# is not answered before the ask's own time-out. Each time is printed only:
# a busy machine may take any time; the helper's sharing is its tests'.
answered_during() { # who, log, the load's logs
  local who=$1 log=$2 took reply count=0
  shift 2
  while read -r took reply; do
    count=$((count + 1))
    [[ $reply == *'"reply":'* && $reply != *"The helper is busy"* ]] || fail "$who: not answered: $took s, $reply"
  done < "$log"
  echo "$who: $count requests, answered after $(cut -d' ' -f1 "$log" | tr '\n' ' ')s"
  [[ $count -gt 0 ]] || fail "$who: no request made"
  ! grep -q 'until its cap' "$@" || fail "$who: the load ended before the requests did: $(cat "$@" | tr '\n' ' ')"
}
useradd --create-home --home-dir $home/colleague --groups vumo --shell /bin/sh colleague || die "useradd colleague"
colleague_uid=$(id -u colleague)
reachable_by colleague /run/helper-load.py
reachable_by practice /run/helper-load.py
reachable_by outsider /run/helper-load.py
# One member holds 64 silent connections, each reopened as the helper drops
# it (at its request deadline): another member and root are answered meanwhile,
# through the whole hold (two of its deadlines at least).
rm -f /run/hold-stop /run/churn-stop
as_user practice python3 /run/helper-load.py hold $helper_socket 64 600 /run/hold-stop > "$box/hold.log" 2>&1 7>&- 9>&- &
hold_pid=$!
wait_for 30 grep -q '^holding' "$box/hold.log" || fail "the member's hold did not start: $(cat "$box/hold.log")"
as_user root python3 /run/helper-load.py asks $helper_socket "$settings_request" 10 2 > "$box/hold-root.log" 2>&1 7>&- 9>&- &
root_asks_pid=$!
as_user colleague python3 /run/helper-load.py asks $helper_socket "$settings_request" 10 2 > "$box/hold-colleague.log" 2>&1 7>&- 9>&-
wait $root_asks_pid
touch /run/hold-stop
wait $hold_pid
echo "the member's hold: $(tail -n 1 "$box/hold.log")"
answered_during "another member during a member's hold" "$box/hold-colleague.log" "$box/hold.log"
answered_during "root during a member's hold" "$box/hold-root.log" "$box/hold.log"
# A stranger connects and closes as fast as two processes go: a member is
# answered each time meanwhile.
churn_pids=()
for part in 1 2; do
  as_user outsider python3 /run/helper-load.py churn $helper_socket 600 /run/churn-stop > "$box/churn-$part.log" 2>&1 7>&- 9>&- &
  churn_pids+=($!)
done
sleep 2
as_user colleague python3 /run/helper-load.py asks $helper_socket "$settings_request" 25 1 > "$box/churn-colleague.log" 2>&1 7>&- 9>&-
touch /run/churn-stop
wait "${churn_pids[@]}"
echo "the stranger's churn: $(cat "$box"/churn-[12].log | tr '\n' ' ')"
answered_during "a member during a stranger's churn" "$box/churn-colleague.log" "$box"/churn-[12].log
# One member floods the helper with each kind of request, as fast as it
# answers; the helper's lines per kind are counted once every minute has
# ended (after Vumo's first start below). The kinds that the helper answers
# itself and that start nothing go side by side (two workers each: a
# member's share of connections), then a check of the service (each a call
# of the service manager, whose start holds the helper a moment), a start
# of the running service, and a restart loop.
flood_table=/run/floods.tsv
: > $flood_table
flood_run() { # name, kind as the helper logs it, request, workers, seconds, user, then a stop file (optional)
  local from=$EPOCHREALTIME
  as_user "$6" python3 /run/helper-load.py flood $helper_socket "$3" "$4" "$5" ${7:-} > "$box/flood-$1.log" 2>&1 7>&- 9>&-
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$(id -u "$6")" "$from" "$EPOCHREALTIME" "$box/flood-$1.log" >> $flood_table
}
# Every request answered, none "busy".
flood_answered() { # name
  local answered sent busy
  read -r _ answered _ sent busy _ < "$box/flood-$1.log"
  echo "a member's flood of $1: $(head -n 1 "$box/flood-$1.log")"
  [[ $sent -gt 0 && $answered == "$sent" && $busy == '(0' ]] || fail "a member's flood of $1: $(head -n 3 "$box/flood-$1.log")"
}
side_by_side=(fix_hosts_file check_service_settings create_application_support_dir unknown)
declare -A kind_request=([fix_hosts_file]='{"request":"fix_hosts_file"}' [check_service_settings]="$settings_request"
  [create_application_support_dir]="$repair" [unknown]='{"request":"reboot_the_practice"}')
side_by_side_pids=()
for kind in "${side_by_side[@]}"; do
  flood_run $kind $kind "${kind_request[$kind]}" 2 30 colleague &
  side_by_side_pids+=($!)
done
wait "${side_by_side_pids[@]}"
for kind in "${side_by_side[@]}"; do flood_answered $kind; done
flood_run check_system_daemon check_system_daemon "$check_request" 4 30 colleague
flood_answered check_system_daemon
flood_run start_system_daemon start_system_daemon "$start_request" 4 30 colleague
flood_answered start_system_daemon
# One member restarts the running service in a loop on two connections while
# another asks ten times for a start: each answered after at most one of the
# loop's restarts (each restart starts the service anew, which its start-up
# line tells in the journal).
rm -f /run/restart-loop-stop
flood_run restart_system_daemon restart_system_daemon "$restart" 2 120 colleague /run/restart-loop-stop &
restart_loop_pid=$!
sleep 2
asks_from=$EPOCHREALTIME
as_user practice python3 /run/helper-load.py timed-asks $helper_socket "$start_request" 10 4 > "$box/start-under-restarts.log" 2>&1 7>&- 9>&-
sed -n 's/.*"reply":"\([^"]*\)".*/reply: \1/p' "$box/start-under-restarts.log" | sort -u > "$box/flood-start-asks.log"
printf '%s\t%s\t%s\t%s\t%s\t%s\n' start-asks start_system_daemon "$(id -u practice)" "$asks_from" "$EPOCHREALTIME" \
  "$box/flood-start-asks.log" >> $flood_table
touch /run/restart-loop-stop
wait $restart_loop_pid
flood_answered restart_system_daemon
read -r loop_from loop_to < <(awk -F '\t' '$1 == "restart_system_daemon" { print $4, $5 }' $flood_table)
journalctl --no-pager -o short-unix -u $service.service --since "@${loop_from%.*}" | grep -F "VumoService $version starting." \
  | cut -d' ' -f1 > "$box/restart-loop-starts.log"
# Per ask: seconds to the answer, restarts that began meanwhile, the reply.
awk 'NR == FNR { starts[NR] = $1; count = NR; next }
  { behind = 0; for (i = 1; i <= count; i++) if (starts[i] > $1 && starts[i] <= $1 + $2) behind++
    reply = $0; sub(/^[^ ]* [^ ]* /, "", reply); print $2, behind, reply }' \
  "$box/restart-loop-starts.log" "$box/start-under-restarts.log" > "$box/start-under-restarts-behind.log"
loop_restarts=$(awk -v to="$loop_to" '$1 <= to' "$box/restart-loop-starts.log" | wc -l)
read -r asks fastest slowest most < <(awk 'NR == 1 || $1 < min { min = $1 } $1 > max { max = $1 } $2 > most { most = $2 }
  END { printf "%d %s %s %d\n", NR, min, max, most }' "$box/start-under-restarts-behind.log")
echo "a member's start under another member's restart loop ($loop_restarts restarts in $(elapsed_since "$loop_from") s):" \
  "answered after $fastest-$slowest s over $asks asks, behind at most $most restarts (seconds/restarts per ask:" \
  "$(awk '{ printf "%s/%s ", $1, $2 }' "$box/start-under-restarts-behind.log"))"
[[ $asks == 10 && $loop_restarts -gt 0 ]] || fail "the start asks or the restart loop did not run: $(tail -n 2 "$box/start-under-restarts.log")"
while read -r took behind reply; do
  [[ $reply == *"\"reply\":\"Service $service was already running; nothing to start.\""*'"success":true'* ]] \
    || fail "a member's start of the running service under a restart loop: $reply"
  [[ $behind -le 1 ]] || fail "a member's start waited behind $behind of another member's restarts ($took s)"
done < "$box/start-under-restarts-behind.log"
[[ $(systemctl is-active $helper.socket $service.service | sort -u) == active ]] \
  || fail "after the helper's load: $(systemctl is-active $helper.socket $service.service | tr '\n' ' ')"
echo "(the helper's load took $((SECONDS - load_started)) s)"

echo "== Vumo by D-Bus activation"
uid=$(id -u practice)
# What a graphical log-in provides: a runtime folder and a display.
mkdir -p /run/user && install -d -m 0700 -o practice -g practice /run/user/$uid
mkfifo /run/x-display
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3> /run/x-display 2> "$box/xvfb.log" &
xvfb_pid=$!
read -r display < /run/x-display || die "Xvfb"
vumo_log=$home/practice/.local/state/Vumo/Vumo.log
# A Firefox ESR profile as its first start leaves it: profiles.ini naming
# the profile's folder, which holds its own database. Chromium has not run
# yet: no NSS database of its own.
firefox_dir=$home/practice/.config/mozilla/firefox profile=$home/practice/.config/mozilla/firefox/vumotest.default-esr
chromium_db=$home/practice/.local/share/pki/nssdb
as_user practice mkdir -p $profile
as_user practice sh -c 'printf "[Profile0]\nName=default-esr\nIsRelative=1\nPath=%s\nDefault=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n" \
  "${1##*/}" > "$0/profiles.ini" && echo "{\"created\":1700000000000,\"firstUse\":null}" > "$1/times.json"' $firefox_dir $profile
as_user practice certutil -N -d sql:$profile --empty-password || fail "cannot make the Firefox profile's database"
# Every certificate in one of the user's NSS databases, as PEM.
nss_certificates() { # database
  local name
  as_user practice certutil -L -d "sql:$1" | tail -n +5 | sed -E 's/[[:space:]]+[^[:space:]]+[[:space:]]*$//' \
    | while IFS= read -r name; do as_user practice certutil -L -d "sql:$1" -n "$name" -a; done
}
browsers_set_up="This user's browsers are set up to trust the local service."
# What the session writes, the user may write.
session=$box/session
mkdir -p $session && chown practice: $session
# Two sign-in links as the ADSwiss sign-in returns them, each with a state
# of ours: one for the running Vumo, one that has to start it.
new_link() { echo "vumo://ui/adswiss/authCode?code=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')&state=$1"; }
code_of() { local code=${1#*code=}; echo "${code%%&*}"; }
masked() { echo "Application received event: \"${1%%\?*}?code=***&state=${1##*&state=}\""; }
running_link=$(new_link running-$RANDOM) closed_link=$(new_link closed-$RANDOM)
# Two more through xdg-open without a named desktop (see below).
generic_closed_link=$(new_link generic-closed-$RANDOM) generic_running_link=$(new_link generic-running-$RANDOM)
# Every Vumo process seen, with who started it and its command line: "bus"
# when the session bus did (it names itself in the environment it gives,
# DBUS_STARTER_BUS_TYPE; the parent is the bus only until Vumo has taken its
# name, which it does at once).
watch_vumo() {
  local dir starter
  while :; do
    for dir in /proc/[0-9]*; do
      [[ $(cat "$dir/comm" 2>/dev/null) == Vumo ]] || continue
      starter=other
      tr '\0' '\n' 2>/dev/null < "$dir/environ" | grep -qx 'DBUS_STARTER_BUS_TYPE=session' && starter=bus
      echo "${dir#/proc/} $starter $(tr '\0' ' ' 2>/dev/null < "$dir/cmdline")"
    done
    sleep 0.05
  done
}
watch_vumo > "$box/vumo-processes.log" &
watcher_pid=$!
# xdg-open without a named desktop (XDG_CURRENT_DESKTOP unset, as under
# many window managers) runs the entry's Exec itself and waits for it: it
# must return at once while the Vumo it started (or found) goes on running,
# and once it has returned no command line holds the code. Each run's exit
# status, milliseconds (for the log) and whether Vumo ran right after it go
# to xdg-open.log, the command lines that still hold its code to
# xdg-open-cmdlines.log.
generic_open_session() {
  cat <<SESSION
generic_open() { # link, what ran
  local started=\$(date +%s%N) status took code running=no
  timeout 60 env -u XDG_CURRENT_DESKTOP xdg-open "\$1"
  status=\$?
  pgrep -x -U practice Vumo >/dev/null && running=yes
  took=\$(( (\$(date +%s%N) - started) / 1000000 ))
  echo "\$2 \$status \$took \$running" >> "$session/xdg-open.log"
  code=\${1#*code=}
  pgrep -af -- "\${code%%&*}" >> "$session/xdg-open-cmdlines.log"
}
echo "== xdg-open without a named desktop, Vumo closed"
generic_open '$generic_closed_link' closed
wait_for 120 in_log '$(masked "$generic_closed_link")' || echo "not received"
echo "== xdg-open without a named desktop, Vumo running"
generic_open '$generic_running_link' running
wait_for 60 in_log '$(masked "$generic_running_link")' || echo "not received"
pkill -x -U practice Vumo
wait_for 60 vumo_gone || echo "Vumo did not quit"
SESSION
}
# Vumo launched by its name over the session bus (the Activate call that
# gapplication makes, whose reply gapplication awaits 25 s only: on busy
# cores Vumo takes longer to come up, and the bus drops the call of a caller
# that has gone; a desktop's launcher stays).
launch_vumo_definition() {
  echo "launch_vumo() { gdbus call --session --timeout 300 --dest ch.orlaxe.vumo --object-path /ch/orlaxe/vumo \\
  --method org.freedesktop.Application.Activate '@a{sv} {}' > /dev/null; }"
}
# The session as a desktop starts it: a session bus with the standard
# configuration (services from /usr/share/dbus-1/services) and its keyring;
# the user registered Vumo for "vumo" links as the README says. Vumo is
# launched by its desktop entry's name, as an application grid does
# (gapplication; "gio launch FILE" reads the file without its name and so
# always runs Exec=), a link is opened while it runs, and another after it
# quit.
cat > /run/session.sh <<EOF
exec > "$session/session.log" 2>&1
head -c 18 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gdbus wait --session --timeout 20 org.freedesktop.secrets || echo "no keyring"
xdg-mime default ch.orlaxe.vumo.desktop x-scheme-handler/vumo
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \\
  org.freedesktop.DBus.ListActivatableNames > "$session/activatable.log"
dbus-monitor --session "type='method_call',destination='ch.orlaxe.vumo'" > "$session/monitor.log" 2>&1 &
in_log() { grep -qF "\$1" "$vumo_log" 2>/dev/null; }
$(launch_vumo_definition)
wait_for() { local end=\$((SECONDS + \$1)); shift; until "\$@"; do [ \$SECONDS -lt \$end ] || return 1; sleep 0.2; done; }
vumo_gone() { ! pgrep -x -U practice Vumo >/dev/null; }
echo "== gapplication launch"
launch_vumo
wait_for 120 in_log 'Activated over the session bus' || echo "not activated"
wait_for 120 in_log "$browsers_set_up" || echo "browsers not set up"
echo "== gio open, Vumo running"
gio open '$running_link'
wait_for 60 in_log '$(masked "$running_link")' || echo "not received"
pkill -x -U practice Vumo
wait_for 60 vumo_gone || echo "Vumo did not quit"
echo "== gio open, Vumo closed"
gio open '$closed_link'
wait_for 120 in_log '$(masked "$closed_link")' || echo "not received"
pkill -x -U practice Vumo
wait_for 60 vumo_gone || echo "Vumo did not quit"
$(generic_open_session)
EOF
as_user practice env -i HOME=$home/practice USER=practice LOGNAME=practice PATH=/usr/bin:/bin LANG=C.UTF-8 \
  DISPLAY=:$display XDG_RUNTIME_DIR=/run/user/$uid GIO_USE_VFS=local ASAN_OPTIONS=detect_leaks=0 \
  dbus-run-session -- bash /run/session.sh
kill $watcher_pid $xvfb_pid 2>/dev/null
wait $watcher_pid $xvfb_pid 2>/dev/null
grep -q '"ch.orlaxe.vumo"' "$session/activatable.log" || fail "the session bus does not know ch.orlaxe.vumo as activatable"
grep -iE 'ssl error|handshake|Cannot read the local service' "$vumo_log" && fail "TLS errors in Vumo's log"
grep -q 'Activated over the session bus' "$vumo_log" 2>/dev/null || fail "launched by name, Vumo was not activated over the bus"
# No command typed: the user's Vumo trusted root's authority in Chromium's
# database (made where Chromium of Debian 12 makes it, ~/.pki/nssdb left
# alone) and in the Firefox profile.
grep -qF "$browsers_set_up" "$vumo_log" || fail "Vumo did not set up its user's browsers: $(grep -F 'trust tool' "$vumo_log")"
for db in $chromium_db $profile; do
  holds_certificate "$authority" nss_certificates $db || fail "the authority is not in $db after Vumo started"
done
[[ -e $home/practice/.pki ]] && fail "Vumo's trust step made ~/.pki"
grep -qF "$(masked "$running_link")" "$vumo_log" 2>/dev/null || fail "the link did not reach the running Vumo"
grep -qF "$(masked "$closed_link")" "$vumo_log" 2>/dev/null || fail "the link did not reach the Vumo it started"
[[ $(grep -c 'member=Open' "$session/monitor.log") == 4 ]] || fail "the links did not all travel over the session bus"
# Each Vumo as first seen: the bus started it.
awk '!seen[$1]++' "$box/vumo-processes.log" > "$box/vumo-seen.log"
grep -v '^[0-9]* bus ' "$box/vumo-seen.log" && fail "a Vumo not started by the session bus"
grep -F -e "$(code_of "$running_link")" -e "$(code_of "$closed_link")" "$box/vumo-processes.log" && fail "a code on a command line of Vumo"
[[ $(cut -d' ' -f1 "$box/vumo-seen.log" | sort -u | wc -l) == 3 ]] || fail "not one Vumo per start: $(cat "$box/vumo-seen.log")"

echo "== xdg-open without a named desktop"
# Held until Vumo quits, xdg-open would end only through its time-out (124),
# and Vumo would be gone when it returned.
for run in closed running; do
  read -r _ status took running < <(grep "^$run " "$session/xdg-open.log" 2>/dev/null)
  echo "xdg-open with Vumo $run: status ${status:-none} after ${took:-?} ms, Vumo running then: ${running:-?}"
  [[ $status == 0 && $running == yes ]] \
    || fail "xdg-open with Vumo $run: status '$status', Vumo running when it returned: '$running'"
done
grep -qF "$(masked "$generic_closed_link")" "$vumo_log" 2>/dev/null || fail "the link by xdg-open did not reach the Vumo it started"
grep -qF "$(masked "$generic_running_link")" "$vumo_log" 2>/dev/null || fail "the link by xdg-open did not reach the running Vumo"
[[ -s $session/xdg-open-cmdlines.log ]] && fail "a code on a command line after xdg-open returned: $(cat "$session/xdg-open-cmdlines.log")"
grep -F -e "$(code_of "$generic_closed_link")" -e "$(code_of "$generic_running_link")" "$box/vumo-processes.log" \
  && fail "a code by xdg-open on a command line of Vumo"

echo "== Vumo without a display, beside a logged-in terminal"
# A user logged in on a terminal (login on a pseudo-terminal, in utmp as on
# a text console), whose screen is kept. Journald sends every record of
# priority 0 (emerg) to such terminals (ForwardToWall, MaxLevelWall=emerg,
# Debian's defaults): one such record shows first that this terminal gets
# them. Then Vumo, started by a user without a display, fails at once: its
# fatal record stands at priority 1 (alert), and the terminal gets nothing.
useradd --create-home --home-dir $home/reception --shell /bin/sh reception || die "useradd reception"
mkfifo /run/reception-keys
exec 6<> /run/reception-keys
terminal_log=$box/reception-terminal.log
script -q -f -c 'login -f reception' "$terminal_log" < /run/reception-keys > /dev/null 2>&1 6>&- 7>&- 9>&- &
terminal_pid=$!
terminal_line() { who | awk '$1 == "reception" { print $2; exit }'; }
logged_in() { [[ -n $(terminal_line) ]]; }
on_terminal() { grep -qF "$1" "$terminal_log"; }
if wait_for 60 logged_in; then
  wall_control="a record of priority 0 for the terminals, $RANDOM"
  logger -p user.emerg -t vumo-container-test "$wall_control"
  wait_for 30 on_terminal "$wall_control" \
    || fail "the logged-in terminal got no record of priority 0: $(tail -c 300 "$terminal_log" | tr -d '\r')"
else
  fail "reception is not logged in on a terminal: $(who)"
fi
fatal_text='This application failed to start because no Qt platform plugin could be initialized.'
no_display_since=$(journal_cursor)
# Its process id is kept: the journal may not read the executable of a
# process that is ending. (prlimit: no core file of its abort.)
timeout 120 setpriv --reuid=practice --regid=practice --init-groups env -i HOME=$home/practice USER=practice \
  LOGNAME=practice PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR=/run/user/$uid ASAN_OPTIONS=detect_leaks=0 \
  prlimit --core=0 -- sh -c 'echo $$ > "$1" && exec "$0"' "$prefix/bin/Vumo" "$session/no-display.pid" \
  < /dev/null > "$box/no-display.log" 2>&1 6>&- 7>&- 9>&-
echo "Vumo without a display ended with status $?"
no_display_pid=$(cat "$session/no-display.pid" 2>/dev/null)
# Its records as "<priority> <message>".
no_display_records() {
  journalctl --no-pager -o json --after-cursor="$no_display_since" _UID=$uid _PID="${no_display_pid:-0}" | python3 -c '
import json, sys
for entry in sys.stdin:
    record = json.loads(entry)
    message = record.get("MESSAGE") or ""
    message = bytes(message).decode("utf-8", "replace") if isinstance(message, list) else message
    print(record.get("PRIORITY", "?"), message.replace("\n", " | "))'
}
fatal_logged() { no_display_records | grep -F "$fatal_text" > /dev/null; }
if wait_for 30 fatal_logged; then
  fatal=$(no_display_records | grep -F "$fatal_text" | head -n 1)
  [[ $fatal == '1 '* ]] || fail "Vumo's fatal record without a display stands at priority ${fatal%% *}, not 1 (alert)"
else
  fail "no fatal record of Vumo's without a display: $(no_display_records | tail -n 3 | cut -c 1-200; tail -n 3 "$box/no-display.log")"
fi
no_display_records | grep '^0 ' > "$box/no-display-emerg.log" \
  && fail "Vumo without a display wrote records of priority 0: $(head -n 2 "$box/no-display-emerg.log" | cut -c 1-200)"
# Journald writes to the terminals before it stores the record: a line
# written now comes after whatever it sent.
if logged_in; then
  marker="written after Vumo's fatal record, $RANDOM"
  echo "$marker" > "/dev/$(terminal_line)"
  wait_for 30 on_terminal "$marker" || fail "a line written to the logged-in terminal did not reach its screen"
  on_terminal 'no Qt platform plugin' && fail "Vumo's fatal record reached the logged-in terminal:" \
    "$(grep -F -B 3 'no Qt platform plugin' "$terminal_log" | tr -d '\r' | cut -c 1-200)"
fi
echo exit >&6
wait_for 30 eval '! kill -0 $terminal_pid 2>/dev/null' || kill $terminal_pid
exec 6>&-
wait $terminal_pid 2>/dev/null

echo "== the helper's journal through the members' floods"
# Each flood's minute has ended, and its count with it, within 80 s of the
# flood's end (the minute's counts are told at most 75 s after its first).
read -r floods_from floods_to < <(awk -F '\t' 'NR == 1 || $4 < from { from = $4 } $5 > to { to = $5 } END { print from, to }' $flood_table)
idle=$(awk -v to="$floods_to" -v now="$EPOCHREALTIME" 'BEGIN { printf "%d", to + 81 - now + 1 }')
[[ $idle -gt 0 ]] && sleep $idle
# (From before the floods: the minutes begun earlier are nobody's.)
journalctl --no-pager -o json -u $helper.service --since "@$(( ${floods_from%.*} - 90 ))" --until "@$(( ${floods_to%.*} + 81 ))" \
  | python3 /run/flood-lines.py $flood_table "$box" > "$box/flood-lines.log" || fail "cannot read the floods' lines of the helper"
while IFS=$'\t' read -r name lines shared; do
  [[ $name == start-asks ]] && continue
  echo "the helper's journal lines for a member's flood of $name: $lines ($shared of them shared with the floods beside it)"
  [[ $lines -le 40 ]] || fail "a member's flood of $name left $lines lines of the helper's, the most frequent:" \
    "$(sort "$box/flood-$name-journal.log" | uniq -c | sort -rn | head -n 3 | cut -c 1-200)"
done < "$box/flood-lines.log"
[[ $(grep -c . "$box/flood-lines.log") == 8 ]] || fail "the floods' lines were not all counted: $(cat "$box/flood-lines.log")"

echo "== root's vumo-install-ca: root's authority alone, whatever the service's user plants"
ca_work=/run/ca-test
mkdir -p $ca_work
cp "$authority" $ca_work/service-ca.crt
# An authority that passes for the service's at the level of its bytes (the
# service's extensions hidden in an unknown one; its own, under identifiers
# of a long-form length, limit nothing) and a certificate of it for a bank.
python3 "$source_dir/packaging/tests/disguised_authority.py" $ca_work/service-ca.crt $ca_work \
  || fail "cannot make the disguised authority"
openssl verify -CAfile $ca_work/disguised.crt $ca_work/disguised-bank.crt >/dev/null \
  || fail "the bank's certificate does not verify with its authority alone"
# _vumo puts it in place of every file it may write, and where the service
# kept its authority before; the tree as it was comes back afterwards.
vumo_tree=/var/lib/vumo
install -d -o _vumo -g _vumo -m 0700 /run/vumo-tree-kept
as_user _vumo tar -C $vumo_tree -cf /run/vumo-tree-kept/tree.tar . || fail "_vumo cannot keep its tree"
as_user _vumo sh -c 'find "$0" -type f -writable -print0 | xargs -0 -r -n 1 cp "$1"
  cp "$1" "$2"' $vumo_tree $ca_work/disguised.crt "$config/vumo-service-ca.crt" || fail "_vumo cannot plant its authority"
# An administrator's root log-in in the practice user's terminal (su -, as
# the README says), with the user's browsers set up: root's run trusts
# root's authority in the system store and enters no home.
home_state() { find $home/practice -printf '%p %U:%G %m %s %T@\n' | sort; find $home/practice -type f -exec sha256sum {} + | sort; }
rm -rf /root/.pki /root/.local/share/pki
home_before=$(home_state)
(cd $home/practice && env -i HOME=$home/practice USER=practice LOGNAME=practice PATH=$user_path TERM=dumb \
  su - <<< "$install_ca_tool" > "$box/install-ca-root.log" 2>&1) \
  || fail "su -, then vumo-install-ca with a planted tree: $(cat "$box/install-ca-root.log")"
[[ $(home_state) == "$home_before" ]] \
  || fail "root's vumo-install-ca changed the user's home: $(diff <(echo "$home_before") <(home_state) | head -n 10)"
ls -d /root/.pki /root/.local/share/pki 2>/dev/null && fail "root's vumo-install-ca made an NSS database in root's home"
# The folders as they are (the export folder's set-group-ID bit among them).
as_user _vumo sh -c 'rm -f "$2" && tar -C "$0" --no-overwrite-dir -xf "$1"' $vumo_tree /run/vumo-tree-kept/tree.tar \
  "$config/vumo-service-ca.crt" || fail "_vumo cannot restore its tree"
holds_certificate $ca_work/disguised.crt system_bundle && fail "the planted authority is in the system bundle"
holds_certificate $ca_work/service-ca.crt system_bundle || fail "root's authority is not in the system bundle"
cmp -s "$authority" $ca_work/service-ca.crt || fail "root's authority changed while _vumo planted its own"
# A site the planted authority vouches for stays refused by curl with the
# system's store (also after purge, below).
openssl s_server -quiet -www -accept 127.0.0.1:9443 -cert $ca_work/disguised-bank.crt -key $ca_work/disguised-bank.key \
  > "$box/bank.log" 2>&1 < /dev/null &
bank_pid=$!
bank_listens() { ss -Hltn 'sport = :9443' | grep -q .; }
bank() { curl -s --max-time 30 --resolve www.bank.example:9443:127.0.0.1 -o /dev/null "$@" https://www.bank.example:9443/; }
bank_refused() { # when
  if wait_for 30 bank_listens && bank --insecure; then
    bank && fail "$1: curl with the system store accepts the planted authority's certificate for www.bank.example"
  else
    fail "the stand-in for www.bank.example does not answer"
  fi
}
bank_refused "after root's vumo-install-ca"

echo "== root steps and what the service's user plants"
# _vumo may write its whole tree: what it puts there (logging rules, a link
# in place of the export folder) changes nothing that a root step does.
vumo_home=$(getent passwd _vumo | cut -d: -f6)
rules=$vumo_home/.config/QtProject/qtlogging.ini
step_added_entry() { journalctl --no-pager -o cat -u $service.service --after-cursor="$1" | grep -qF "Adding hostname $host"; }
as_user _vumo mkdir -p "${rules%/*}" || fail "_vumo cannot make ${rules%/*}"
# Rules that silence everything.
as_user _vumo sh -c 'printf "[Rules]\n*=false\n" > "$0"' "$rules"
drop_hosts_entry
since=$(journal_cursor)
systemctl restart $service.service
wait_for 60 step_added_entry "$since" \
  || fail "with a planted qtlogging.ini the start-up step logs otherwise: $(journal $service.service | tail -n 10)"
has_hosts_entry || fail "with a planted qtlogging.ini the start-up step wrote no hosts entry"
rm -f "$rules"
# The step as the unit runs it, traced: it opens nothing under _vumo's tree
# (%% is a plain % in a unit file).
if command -v strace >/dev/null; then
  traced=/run/systemd/system/$service.service.d/trace.conf
  mkdir -p "${traced%/*}"
  # (LeakSanitizer of the test build cannot run under ptrace.)
  { printf '[Service]\nEnvironment=ASAN_OPTIONS=detect_leaks=0\nExecStartPre=\n'
    printf 'ExecStartPre=-+%s -f -qq -e trace=%%%%file -o /run/fix-hosts.trace %s --fix-hosts\n' \
      "$(command -v strace)" "$prefix/bin/$service"
    printf 'ExecStartPre=+%s -f -qq -e trace=%%%%file -o /run/make-identity.trace %s --make-identity\n' \
      "$(command -v strace)" "$prefix/bin/$service"; } > "$traced"
  systemctl daemon-reload
  drop_hosts_entry
  # The identity made anew, with _vumo's logging rules still in place.
  as_user _vumo mkdir -p "${rules%/*}" && as_user _vumo sh -c 'printf "[Rules]\n*=false\n" > "$0"' "$rules"
  rm -f $identity_dir/vumo-service.crt
  since=$(journal_cursor)
  systemctl restart $service.service
  has_hosts_entry || fail "the traced start-up step wrote no hosts entry: $(journal $service.service | tail -n 10)"
  [[ -s $identity_dir/vumo-service.crt ]] || fail "the traced identity step made no identity: $(journal $service.service | tail -n 10)"
  journalctl --no-pager -o cat -u $service.service --after-cursor="$since" | grep -qF "Making a new server identity in $identity_dir" \
    || fail "with a planted qtlogging.ini the identity step logs otherwise: $(journal $service.service | tail -n 10)"
  rm -f "$rules"
  grep -q /etc/hosts /run/fix-hosts.trace || fail "the trace of the start-up step shows no hosts file: $(head -c 2000 /run/fix-hosts.trace)"
  grep -q "$identity_dir" /run/make-identity.trace || fail "the trace of the identity step shows no $identity_dir"
  for trace in fix-hosts make-identity; do
    grep -E "\"$vumo_home(/|\")" /run/$trace.trace | grep -v 'execve(' \
      && fail "the $trace step looks into $vumo_home (above)"
    cp /run/$trace.trace "$box/$trace.trace"
  done
  rm -rf "${traced%/*}"
  systemctl daemon-reload
else
  echo "strace is missing (scripts/install-deps.sh test): the start-up step is not traced"
fi

# Another user's lock on root's identity folder, which every user may open,
# keeps no start from answering: the identity step locks a file of root's
# alone, which that user cannot even open.
setpriv --reuid=outsider --regid=outsider --init-groups flock -o $identity_dir sleep 400 &
folder_lock_pid=$!
folder_locked() { ! flock -n $identity_dir true; }
wait_for 30 folder_locked || fail "the outsider does not hold a lock on $identity_dir"
as_user outsider flock -n $identity_dir/.lock true 2>/dev/null && fail "the outsider can lock $identity_dir/.lock"
[[ $(stat -c %U:%G:%a $identity_dir/.lock) == root:root:600 ]] || fail "the identity step's lock: $(ls -l $identity_dir/.lock)"
systemctl restart --no-block $service.service
wait_for 60 answers || fail "with the identity folder locked by another user the restarted service does not answer: $(journal $service.service | tail -n 10)"
pkill -P $folder_lock_pid sleep; wait $folder_lock_pid 2>/dev/null

# xml replaced by a link to a root folder, then the package again: the link
# goes, the folder it named stays as it was, and a folder of the package's
# takes the link's place.
# Its name holds terminal escapes (a title, a cleared screen): the notice
# shows each unprintable byte as "?", and no escape reaches the terminal.
victim=$'/etc/vumo-victim\e]0;title\a\e[2J' shown_victim='/etc/vumo-victim?]0;title??[2J'
mkdir -p "$victim" && chown root:root "$victim" && chmod 0755 "$victim"
printf '[ch.orlaxe.vumo-service.context]\nxml.directory=%s\n' $export_dir > /etc/xdg/Orlaxe/Vumo-Service.ini
as_user _vumo sh -c 'rm -rf "$0" && ln -s "$1" "$0"' $export_dir "$victim" || fail "_vumo cannot replace $export_dir"
[[ -L $export_dir ]] || fail "no link at $export_dir"
apt-get install --reinstall -y -q --no-install-recommends "$deb" > "$box/reinstall-planted.log" 2>&1 \
  || { cat "$box/reinstall-planted.log"; fail "apt-get install --reinstall"; }
[[ $(stat -c %U:%G:%a "$victim") == root:root:755 ]] || fail "the reinstall changed $shown_victim: $(stat -c %U:%G:%a "$victim")"
grep -q $'\e' "$box/reinstall-planted.log" && fail "an escape of the link's target reached the installation's output"
grep -qF "vumo: $export_dir was a symbolic link (to '$shown_victim')" "$box/reinstall-planted.log" \
  || fail "no word of the link at $export_dir: $(grep vumo: "$box/reinstall-planted.log")"
[[ ! -L $export_dir && $(stat -c %U:%G:%a $export_dir) == _vumo:vumo:2750 ]] \
  || fail "$export_dir after the reinstall: $(ls -ld $export_dir)"
# Exports go on into the new folder.
wait_for 120 answers || fail "the reinstalled service does not answer: $(journal $service.service | tail -n 20)"
context=$(https -X POST -H 'Accept: text/plain' -H 'Content-Type: application/json' -d '{}' https://$host:8743/context)
echo remove >&9
wait_for 60 eval '! holds_card' || fail "the card did not leave the context after the reinstall"
echo insert >&9
wait_for 60 exported || fail "no card XML in $export_dir after the reinstall"
for file in "$export_dir"/*.xml; do
  [[ $(stat -c %a:%G "$file") == 640:vumo ]] || fail "exported $file is $(stat -c %a:%U:%G "$file"), not 640 of group vumo"
done
[[ -n $(ls -A "$victim") ]] && fail "files in $shown_victim: $(ls -A "$victim")"

echo "== Vumo and the service without Debug lines"
# Vumo for a member of vumo in a session of its own, launched by name over
# the session bus; it and the service, idle, log no Debug line for a minute
# (the checks of the next section run meanwhile). Then the switch: a drop-in
# for the service's unit, the session's activation environment for Vumo
# (which it keeps for the restarts below, whose checks read Debug lines).
debug_line='\[Debug *\]'
card_seen='onContextProviderCardContentChanged() "vumocard_'
card_gone='onContextProviderCardContentChanged() ""'
# Vumo's log with the files it rotated to (Vumo.log.1 ...): counts only grow.
vumo_logs() { cat "$vumo_log".[1-9] "$vumo_log" 2>/dev/null; }
log_count() { vumo_logs | grep -cF "$1"; }
log_grows() { [[ $(log_count "$1") -gt $2 ]]; }
debug_count() { vumo_logs | grep -cE "$debug_line"; }
# The service's records since a cursor, one a line: "D" for a Debug record
# (priority 7, or one whose text names the level), else "-"; the category
# (QT_CATEGORY, else "-"); the message.
cat > /run/service-records.py <<'PYTHON'
import json, re, sys

level_named = re.compile(r'\[Debug *\]\[')

def text(value):
    return bytes(value).decode('utf-8', 'replace') if isinstance(value, list) else str(value or '')

for entry in sys.stdin:
    record = json.loads(entry)
    message = text(record.get('MESSAGE')).replace('\n', ' | ')
    debug = text(record.get('PRIORITY')) == '7' or level_named.search(message)
    print('%s %s %s' % ('D' if debug else '-', text(record.get('QT_CATEGORY')) or '-', message))
PYTHON
service_records() { # cursor
  journalctl --no-pager -o json -u $service.service --after-cursor="$1" | python3 /run/service-records.py
}
mkfifo /run/x-display-restarts
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3> /run/x-display-restarts 2> "$box/xvfb-restarts.log" &
restarts_xvfb_pid=$!
read -r restarts_display < /run/x-display-restarts || die "Xvfb"
# A session bus that logs as a desktop's does (the user manager's runs with
# --syslog-only): an activated program's standard output and error go to the
# journal under the service's name, its standard error at warning priority.
cat > /run/session-bus.conf <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <syslog/>
</busconfig>
EOF
cat > /run/restarts-session.sh <<EOF
exec > "$session/restarts-session.log" 2>&1
head -c 18 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gdbus wait --session --timeout 20 org.freedesktop.secrets || echo "no keyring"
vumo_gone() { ! pgrep -x -U practice Vumo >/dev/null; }
$(launch_vumo_definition)
quit_vumo() {
  pkill -x -U practice Vumo
  end=\$((SECONDS + 60))
  until vumo_gone || [ \$SECONDS -ge \$end ]; do sleep 0.2; done
}
launch_vumo
while [ ! -e /run/debug-switch ]; do sleep 0.2; done
quit_vumo
dbus-update-activation-environment 'QT_LOGGING_RULES=*.debug=true'
launch_vumo
while [ ! -e /run/restarts-done ]; do sleep 0.2; done
quit_vumo
EOF
activated=$(log_count 'Activated over the session bus')
quiet_from=$(debug_count) quiet_since=$(journal_cursor) quiet_pid=$(systemctl show -p MainPID --value $service.service)
# The vaccination-record poll every 30 s, which this service (without that
# plug-in) answers "Not found.": said when its failure starts, not again.
myv_failure='Error encountered querying the vaccination-record status.'
myv_from=$(log_count "$myv_failure")
as_user practice env -i HOME=$home/practice USER=practice LOGNAME=practice PATH=/usr/bin:/bin LANG=C.UTF-8 \
  DISPLAY=:$restarts_display XDG_RUNTIME_DIR=/run/user/$uid GIO_USE_VFS=local ASAN_OPTIONS=detect_leaks=0 \
  systemd-cat --identifier=vumo-session dbus-run-session --config-file=/run/session-bus.conf -- bash /run/restarts-session.sh &
session_pid=$!
wait_for 120 log_grows 'Activated over the session bus' "$activated" || fail "Vumo did not start without the switch"
quiet_started=$SECONDS

echo "== Vumo for a user outside the group vumo"
# The helper refuses the user whatever it asks; Vumo, started briefly in a
# session of its own (Debug lines on, which it waits for), says why once,
# with what to do, and no settings fault.
reply=$(as_user outsider "$build_dir/bin/vumo-helper-request" $helper_socket '{"request":"check_service_settings"}')
[[ $reply == *'"reply":"Access denied."'* ]] || fail "outsider's settings check: $reply"
outsider_uid=$(id -u outsider) outsider_log=$home/outsider/.local/state/Vumo/Vumo.log
install -d -m 0700 -o outsider -g outsider /run/user/$outsider_uid
mkfifo /run/x-display-outsider
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3> /run/x-display-outsider 2> "$box/xvfb-outsider.log" &
xvfb_pid=$!
read -r display < /run/x-display-outsider || die "Xvfb"
as_user outsider env -i HOME=$home/outsider USER=outsider LOGNAME=outsider PATH=/usr/bin:/bin LANG=C.UTF-8 \
  DISPLAY=:$display XDG_RUNTIME_DIR=/run/user/$outsider_uid ASAN_OPTIONS=detect_leaks=0 QT_LOGGING_RULES='*.debug=true' \
  dbus-run-session -- sh -c '"$0" & vumo=$!; end=$(($(date +%s) + 120))
    until grep -q "Fetching notification settings" "$1" 2>/dev/null || [ $(date +%s) -ge $end ]; do sleep 0.2; done
    kill $vumo; wait $vumo' "$prefix/bin/Vumo" "$outsider_log" > "$box/outsider-session.log" 2>&1
kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null
cp "$outsider_log" "$box/outsider-vumo.log" 2>/dev/null
grep -qF 'The privileged helper refused this user: outsider is not a member of group vumo. An administrator adds you with: sudo adduser outsider vumo (the helper serves you from its next request on).' \
  "$outsider_log" || fail "Vumo did not log why the helper refused the outsider"
[[ $(grep -c 'Notice to the user: Vumo: not a member of group vumo' "$outsider_log") == 1 ]] \
  || fail "Vumo did not tell the outsider once to join the group"
grep -E 'Settings file is (incomplete|corrupted)|XPC connection' "$outsider_log" \
  && fail "Vumo reported the refusal as a fault of the settings or the connection"

echo "== Debug lines only with the switch"
# Cards read meanwhile, a dozen: whatever the service would write of them to
# its standard output (kept back in a buffer of a few kilobytes) shows.
for read in {1..12}; do
  echo remove >&9
  wait_for 30 eval '! holds_card' || fail "the card did not leave the context (reading $read)"
  echo insert >&9
  wait_for 30 holds_card || { fail "the card did not reach the context (reading $read)"; break; }
done
idle=$((60 - (SECONDS - quiet_started)))
[[ $idle -gt 0 ]] && sleep $idle
[[ $(systemctl show -p MainPID --value $service.service) == "$quiet_pid" ]] || fail "the service did not run through the quiet minute"
pgrep -x -U practice Vumo >/dev/null || fail "Vumo did not run through the quiet minute"
service_records "$quiet_since" | grep '^D ' \
  > "$box/service-debug-lines.log" && fail "the service logged Debug lines without the switch: $(head -n 3 "$box/service-debug-lines.log")"
[[ $(debug_count) == "$quiet_from" ]] \
  || fail "Vumo logged Debug lines without the switch: $(vumo_logs | grep -E "$debug_line" | tail -n 3)"
[[ $(log_count "$myv_failure") -le $((myv_from + 1)) ]] \
  || fail "Vumo logged the failing vaccination-record poll more than once in the quiet minute"
[[ $(journalctl --no-pager -o cat -u $service.service --after-cursor="$quiet_since" \
     | grep -cF "No controller found for request /myvaccines/status/") -le 1 ]] \
  || fail "the service logged the vaccination-record poll's route more than once in the quiet minute"
# The cards read so far left no hex dump of their commands in the journal:
# none as a line of its own, none glued to a log line (or to the priority
# that begins one).
raw_dump='^ *[0-9a-f]{2}( [0-9a-f]{2})+|[0-9a-f]{2} [0-9a-f]{2} (\[[0-9]|<[0-7]>)'
journal $service.service | grep -E "$raw_dump" > "$box/raw-dumps.log" \
  && fail "card dumps in the service's journal without the switch: $(head -n 3 "$box/raw-dumps.log")"
debug_switch=/run/systemd/system/$service.service.d/debug.conf
mkdir -p "${debug_switch%/*}"
printf '[Service]\nEnvironment=QT_LOGGING_RULES=*.debug=true\n' > "$debug_switch"
systemctl daemon-reload
switched_from=$(debug_count) switched_since=$(journal_cursor)
activated=$(log_count 'Activated over the session bus') shown=$(log_count "$card_seen")
systemctl restart $service.service
touch /run/debug-switch

echo "== Vumo follows the service through its restarts"
# The next build, as an upgrade brings it: this package under a higher
# version, its Vumo another file (a byte more at its end, which the loader
# never reads), as another build's is.
next_version=$version.1
dpkg-deb -R "$deb" /run/next-package && sed -i "s/^Version: .*/Version: $next_version/" /run/next-package/DEBIAN/control \
  && printf '\n' >> "/run/next-package$prefix/bin/Vumo" \
  && dpkg-deb -b /run/next-package /run/vumo_next.deb > /dev/null || die "cannot make the next version"
rm -rf /run/next-package
next_deb=/run/vumo_next.deb
# Vumo, started again with the switch, shows the card in the reader; then
# the service goes in each way it goes on a practice's machine (a crash, the
# administrator's restart, the helper's, a reinstall as an upgrade does it,
# new identity files) and comes back at the next connection. The card is taken
# out before and put in after each, and must reach Vumo within 10 s of its
# insertion. Each reading of a card is a patient "vumocard_" with a new UUID,
# which Vumo's log names ("" when the card left), and nothing of its holder.
seconds_since() { awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.2f", to - from }'; }
pid_gone() { [[ $1 != 0 ]] && ! kill -0 "$1" 2>/dev/null; }
restart_service() { # kind
  case $1 in
  kill) # systemd here cannot signal the cgroup's other processes and says
    # so in its status; what counts is the main process gone.
    local main
    main=$(systemctl show -p MainPID --value $service.service)
    systemctl kill -s KILL $service.service 2>/dev/null
    wait_for 30 pid_gone "$main" ;;
  restart) systemctl restart $service.service ;;
  helper) as_user practice "$build_dir/bin/vumo-helper-request" $helper_socket "$restart" | grep -q '"success":true' ;;
  reinstall) apt-get install --reinstall -y -q --no-install-recommends "$deb" > "$box/reinstall-under-vumo.log" 2>&1 ;;
  upgrade) # the next build (this one under a higher version) while Vumo runs
    apt-get install -y -q --no-install-recommends "$next_deb" > "$box/upgrade-under-vumo.log" 2>&1 ;;
  identity) # as the README renews it: the root step makes a new authority, key and certificate
    rm -f $identity_dir/vumo-service.crt && systemctl restart $service.service ;;
  esac
}
# The card out, the restart, the card in: how long it took to reach Vumo.
# "none" is the control without a restart.
card_after_restart() { # kind
  local kind=$1 before seen gone started took
  gone=$(log_count "$card_gone")
  echo remove >&9
  wait_for 30 log_grows "$card_gone" "$gone" || { fail "before $kind: Vumo did not see the card leave"; return; }
  if [[ $kind != none ]]; then
    before=$(timestamp)
    restart_service "$kind" || fail "$kind of the service failed"
    wait_for 120 answers || { fail "after $kind: the service does not answer"; return; }
    [[ $(timestamp) != "$before" ]] || fail "after $kind: the service was not started again"
  fi
  seen=$(log_count "$card_seen")
  started=$EPOCHREALTIME
  echo insert >&9
  if wait_for 60 log_grows "$card_seen" "$seen"; then
    took=$(seconds_since "$started")
    # Printed only: a busy machine may take any time; speed is bench/'s.
    echo "recovery after ${kind/none/no restart}: the next card reached Vumo $took s after its insertion"
  else
    fail "after $kind: the next card did not reach Vumo within 60 s"
  fi
}
# The Vumo started with the switch shows the card.
if wait_for 120 log_grows 'Activated over the session bus' "$activated" && wait_for 120 log_grows "$card_seen" "$shown"; then
  for kind in none kill restart helper reinstall upgrade identity; do
    card_after_restart $kind
  done
  cmp -s "$authority" $ca_work/service-ca.crt && fail "the service kept its authority when its identity files were removed"
else
  fail "Vumo did not show the card in the reader"
fi
cp "$authority" $ca_work/renewed-ca.crt
# An upgrade names the user whose running Vumo it replaced; a reinstall of
# the same build replaced nothing that runs and says nothing of it. Neither
# says the trust step failed.
grep -qF "Unpacking vumo ($next_version) over ($version)" "$box/upgrade-under-vumo.log" \
  || fail "the next build was not an upgrade: $(grep -F Unpacking "$box/upgrade-under-vumo.log")"
grep -qF "vumo: Vumo of the replaced version still runs for: practice." "$box/upgrade-under-vumo.log" \
  || fail "upgrade-under-vumo: no word of the practice user's running Vumo: $(grep '^vumo:' "$box/upgrade-under-vumo.log")"
grep -F "Vumo of the replaced version" "$box/reinstall-under-vumo.log" \
  && fail "the reinstallation of the same build spoke of a replaced version"
for log in upgrade-under-vumo reinstall-under-vumo; do no_trust_failure $log; done
# That Vumo saw the same build installed again, and then another: it asked
# once for a restart, at the upgrade.
restart_notice='Notice to the user: Restart Vumo to finish its update'
replaced_line="The executable $prefix/bin/Vumo was replaced"
wait_for 60 log_grows "The executable $prefix/bin/Vumo was installed again, unchanged" 0 \
  || fail "the Vumo that ran through the reinstallation did not see the same build: $(vumo_logs | grep -F "$prefix/bin/Vumo was")"
wait_for 60 log_grows "$replaced_line" 0 \
  || fail "the Vumo that ran through the upgrade did not see its executable replaced: $(vumo_logs | grep -F "$prefix/bin/Vumo was")"
[[ $(log_count "$restart_notice") == 1 ]] \
  || fail "the Vumo that ran through the reinstallation and the upgrade did not ask once for a restart: $(vumo_logs | grep -F "$restart_notice")"
# The running Vumo trusts the renewed authority in its user's browsers.
wait_for 120 holds_certificate $ca_work/renewed-ca.crt nss_certificates $chromium_db \
  || fail "the running Vumo did not trust the renewed authority in $chromium_db: $(vumo_logs | grep -F authority | tail -n 3)"
echo "== a second member's Vumo"
outages_started=$SECONDS
# A colleague's Vumo as installed (no Debug lines), launched by name over a
# session bus of its own: each outage below is seen by two users' Vumo.
colleague_log=$home/colleague/.local/state/Vumo/Vumo.log colleague_session=$box/colleague-session
install -d -m 0700 -o colleague -g colleague /run/user/$colleague_uid
install -d -o colleague -g colleague $colleague_session
mkfifo /run/x-display-colleague
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3> /run/x-display-colleague 2> "$box/xvfb-colleague.log" &
colleague_xvfb_pid=$!
read -r colleague_display < /run/x-display-colleague || die "Xvfb"
# The desktop's notification server is the project's stand-in.
cat > /run/colleague-session.sh <<EOF
exec > "$colleague_session/session.log" 2>&1
head -c 18 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gdbus wait --session --timeout 20 org.freedesktop.secrets || echo "no keyring"
"$build_dir/bin/vumo-notificationserver" > /dev/null 2>&1 &
gdbus wait --session --timeout 20 org.freedesktop.Notifications || echo "no notification server"
$(launch_vumo_definition)
launch_vumo
while [ ! -e /run/outages-done ]; do sleep 0.2; done
pkill -x -U colleague Vumo
end=\$((SECONDS + 60))
while pgrep -x -U colleague Vumo >/dev/null && [ \$SECONDS -lt \$end ]; do sleep 0.2; done
EOF
reachable_by colleague "$build_dir/bin/vumo-notificationserver"
colleague_launched=$EPOCHREALTIME
as_user colleague env -i HOME=$home/colleague USER=colleague LOGNAME=colleague PATH=/usr/bin:/bin LANG=C.UTF-8 \
  DISPLAY=:$colleague_display XDG_RUNTIME_DIR=/run/user/$colleague_uid GIO_USE_VFS=local ASAN_OPTIONS=detect_leaks=0 \
  systemd-cat --identifier=vumo-session dbus-run-session --config-file=/run/session-bus.conf -- bash /run/colleague-session.sh 7>&- 9>&- &
colleague_session_pid=$!
colleague_logs() { cat "$colleague_log".[1-9] "$colleague_log" 2>/dev/null; }
colleague_has() { [[ $(colleague_logs | grep -cF "$1") -gt 0 ]]; }
wait_for 120 colleague_has 'Activated over the session bus' && wait_for 120 colleague_has "$browsers_set_up" \
  || fail "the colleague's Vumo did not start: $(tail -n 5 "$colleague_session/session.log" "$colleague_log" 2>&1)"
colleague_up=$EPOCHREALTIME
# The lines of a log (standard input) above Debug, between two time stamps;
# a message's further lines go with its first; what comes before the first
# is counted or not (1 or 0).
above_debug() { # from, to, before the first
  awk -F '[][]+' -v from="$1" -v to="$2" -v shown="$3" \
    '/^\[[0-9]+ *\]\[/ { shown = ($3 >= from && $3 <= to && $4 !~ /^Debug/) } shown'
}
# What a Vumo started by the bus writes goes to the journal as the user's:
# its records written natively (_COMM Vumo), or its standard error as the
# session bus hands it over (SYSLOG_IDENTIFIER ch.orlaxe.vumo), whose lines
# carry their level in Vumo's format, a message's further lines going with
# its first. From journalctl -o json on standard input: the messages above
# Debug; with "all", every record of the user's, as "<priority> <who>: <message>".
cat > /run/vumo-records.py <<'PYTHON'
import json, re, sys

everything = sys.argv[1:] == ['all']
formatted = re.compile(r'^\[[0-9]+ *\]\[')
shown = False

def text(value):
    return bytes(value).decode('utf-8', 'replace') if isinstance(value, list) else str(value or '')

for entry in sys.stdin:
    record = json.loads(entry)
    identifier, command = text(record.get('SYSLOG_IDENTIFIER')), text(record.get('_COMM'))
    message = text(record.get('MESSAGE'))
    vumo = command == 'Vumo' or identifier == 'ch.orlaxe.vumo'
    if everything:
        print('%s %s: %s' % (text(record.get('PRIORITY')), 'Vumo' if vumo else identifier or command,
                             message.replace('\n', ' | ')))
    elif vumo and text(record.get('_TRANSPORT')) == 'journal':
        if int(text(record.get('PRIORITY')) or 7) < 7:
            print(message)
    elif vumo:
        if formatted.match(message):
            shown = not re.split(r'[][]+', message)[3].startswith('Debug')
        if shown:
            print(message)
PYTHON
vumo_journal() { # uid, then journalctl's options
  local uid=$1; shift
  journalctl --no-pager -o json _UID="$uid" "$@" | python3 /run/vumo-records.py
}
# Every record of the user's: "<priority> <who>: <message>".
user_records() { # uid, then journalctl's options
  local uid=$1; shift
  journalctl --no-pager -o json _UID="$uid" "$@" | python3 /run/vumo-records.py all
}
in_vumo_journal() { [[ $(vumo_journal "$1" | grep -cF "$2") -gt 0 ]]; }
wait_for 30 in_vumo_journal $colleague_uid 'Activated over the session bus' \
  || fail "the colleague's Vumo is not in the journal: $(journalctl --no-pager -F SYSLOG_IDENTIFIER _UID=$colleague_uid | tr '\n' ' ')"

echo "== a running Vumo heals the service's outages"
# Another program takes the service's port while the service is down: the
# running Vumo says so in its tray and asks the helper to start it (which
# fails while the port is taken); once the port is free, its next ask brings
# the service back with no command typed, and nothing reloads the service
# manager meanwhile. Then the administrator switches the service off and on
# again. Each outage lasts the given seconds (VUMO_OUTAGE_SECONDS); each
# user's Vumo writes at most 10 lines about it, whatever its length.
tray_line='Service status in the tray:'
taken_text='The local service is not reachable: another program uses port 8743'
switched_off_text='The local service was switched off by the administrator'
logs_of() { if [[ $1 == colleague ]]; then colleague_logs; else vumo_logs; fi; }
tray_count() { logs_of "${2:-practice}" | grep -F "$tray_line" | grep -cF "$1"; }
tray_grows() { [[ $(tray_count "$1" "${3:-practice}") -gt $2 ]]; }
tray_last() { logs_of "${1:-practice}" | grep -F "$tray_line" | tail -n 1; }
tray_clear() { [[ $(tray_last "${1:-practice}") != *"The local service"* ]]; }
helper_since() { journalctl --no-pager -o cat -u $helper.service --after-cursor="$1"; }
failed_start_seen() { helper_since "$1" | grep -qF "Reply: Service $service could not be started."; }
# As often as the helper failed to start the socket since the cursor: more than the count given.
failed_starts_over() { [[ $(helper_since "$1" | grep -cF "Reply: Service $service could not be started.") -gt $2 ]]; }
squatter_listens() { kill -0 "$squatter_pid" 2>/dev/null && ss -Hltnp 'sport = :8743' | grep -qF "pid=$squatter_pid,"; }
# A moment as the journal (seconds) and as Vumo's log lines (local time) name it.
moment() { echo "${EPOCHREALTIME%.*} $(date +%Y-%m-%dT%H:%M:%S.%3N)"; }
# Each Vumo's lines between two moments, Debug lines left out (an installed
# Vumo leaves them out): in the journal and in its log files. Kept in the box.
outage_lines() { # name, from, to (moments), then a stretch left out (from, to; optional)
  local name=$1 from_epoch from_stamp to_epoch to_stamp out_epoch out_stamp back_epoch back_stamp user uid journal_count file_count
  read -r from_epoch from_stamp <<< "$2"
  read -r to_epoch to_stamp <<< "$3"
  # Without a stretch left out: one that begins after the end.
  read -r out_epoch out_stamp <<< "${4:-$3}"
  read -r back_epoch back_stamp <<< "${5:-$3}"
  for user in practice colleague; do
    uid=$(id -u $user)
    # The journal is read by whole seconds: the seconds in which a stretch
    # left out begins and ends are left out with it, or the lines of its
    # first moments would count.
    { if [[ -z ${4:-} ]]; then
        vumo_journal $uid --since "@$from_epoch" --until "@$((to_epoch + 1))"
      else
        vumo_journal $uid --since "@$from_epoch" --until "@$out_epoch"
        vumo_journal $uid --since "@$((back_epoch + 1))" --until "@$((to_epoch + 1))"
      fi
    } > "$box/outage-$name-$user-journal.log"
    { logs_of $user | above_debug "$from_stamp" "$out_stamp" 0
      [[ -z ${4:-} ]] || logs_of $user | above_debug "$back_stamp" "$to_stamp" 0
    } > "$box/outage-$name-$user-log.log"
    journal_count=$(grep -c . "$box/outage-$name-$user-journal.log") file_count=$(grep -c . "$box/outage-$name-$user-log.log")
    echo "$name of $((to_epoch - from_epoch)) s: $user's Vumo wrote $journal_count lines to the journal, $file_count to its log"
    [[ $journal_count -le 10 && $file_count -le 10 ]] \
      || fail "$name: $user's Vumo wrote $journal_count lines to the journal and $file_count to its log: $(head -n 4 "$box/outage-$name-$user-journal.log" | cut -c 1-200)"
  done
}
outage_seconds=${VUMO_OUTAGE_SECONDS:-150}
hold_outage() { # SECONDS when it began
  local left=$((outage_seconds - (SECONDS - $1)))
  [[ $left -gt 0 ]] && sleep $left
}
# The service stopped, another program takes its port. Vumo may ask
# between the stop and the program's start (the service back, the port not
# free for it): then again.
take_port() {
  local try
  squatter_pid=
  for try in 1 2 3; do
    systemctl stop $service.socket $service.service
    python3 -m http.server --bind 127.0.0.1 8743 > "$box/squatter.log" 2>&1 &
    squatter_pid=$!
    wait_for 30 squatter_listens && return 0
    kill $squatter_pid 2>/dev/null; wait $squatter_pid 2>/dev/null; squatter_pid=
  done
  return 1
}
# A healthy start of the colleague's Vumo, its first checks included, left
# nothing at warning or above in its user's journal.
healthy_to=$(awk -v up="$colleague_up" 'BEGIN { printf "%d", up + 31 }')
idle=$((healthy_to - ${EPOCHREALTIME%.*}))
[[ $idle -gt 0 ]] && sleep $idle
user_records $colleague_uid -p warning --since "@${colleague_launched%.*}" --until "@$healthy_to" > "$box/healthy-start-warnings.log"
echo "a healthy start of Vumo: $(grep -c '^[0-9] Vumo: ' "$box/healthy-start-warnings.log") records of Vumo's at warning or above in its user's journal" \
  "(other programs of the user's: $(grep -v '^[0-9] Vumo: ' "$box/healthy-start-warnings.log" | cut -c 1-160 | tr '\n' ';'))"
grep '^[0-9] Vumo: ' "$box/healthy-start-warnings.log" > "$box/healthy-start-vumo-warnings.log" \
  && fail "a healthy start of Vumo left records at warning or above in its user's journal: $(head -n 3 "$box/healthy-start-vumo-warnings.log" | cut -c 1-200)"
gone=$(log_count "$card_gone")
echo remove >&9
wait_for 30 log_grows "$card_gone" "$gone" || fail "before the outage: Vumo did not see the card leave"
taken=$(tray_count "$taken_text") colleague_taken=$(tray_count "$taken_text" colleague)
outage_since=$(journal_cursor) outage_from=$(moment) outage_started=$SECONDS
if take_port; then
  wait_for 180 tray_grows "$taken_text" "$taken" \
    || fail "Vumo's tray did not name another program on the port: $(vumo_logs | grep -F "$tray_line" | tail -n 3)"
  wait_for 180 tray_grows "$taken_text" "$colleague_taken" colleague \
    || fail "the colleague's tray did not name another program on the port: $(tray_last colleague)"
  # The outage's first line stands at warning or above in each user's journal.
  for user in practice colleague; do
    first=$(user_records $(id -u $user) --since "@${outage_from%% *}" | grep '^[0-6] Vumo: ' | head -n 1)
    [[ $first == [0-4]' Vumo: '* ]] || fail "the outage's first line of $user's Vumo stands below warning: $(cut -c 1-200 <<< "$first")"
  done
  # Held through the second failed ask: by the back-off the next is a
  # minute away, while the checks go on every 30 s.
  wait_for 180 failed_starts_over "$outage_since" 1 \
    || fail "not two failed starts by the helper while the port was taken: $(helper_since "$outage_since" | tail -n 5)"
  hold_outage $outage_started
  # Whichever Vumo's check sees the port free first asks at once.
  at_once_text="The local service's outage changed: the helper is asked at once."
  at_once=$(log_count "$at_once_text") colleague_at_once=$(colleague_logs | grep -cF "$at_once_text")
  freed=$EPOCHREALTIME
  kill $squatter_pid; wait $squatter_pid 2>/dev/null
  # Only Vumo's ask can start the stopped socket again: at its next check.
  if wait_for 40 answers || { fail "the service did not answer within 40 s of the port's freeing"; wait_for 260 answers; }; then
    echo "the port freed: the service answered $(seconds_since "$freed") s later"
    seen=$(log_count "$card_seen")
    echo insert >&9
    if wait_for 60 log_grows "$card_seen" "$seen"; then
      # Printed only: a busy machine may take any time.
      echo "the port freed: the next card reached Vumo $(seconds_since "$freed") s later"
    else
      fail "after the port was freed the next card did not reach Vumo"
    fi
    # The check that saw the port free asked, not the back-off.
    log_grows "$at_once_text" "$at_once" || [[ $(colleague_logs | grep -cF "$at_once_text") -gt $colleague_at_once ]] \
      || fail "no check that saw the port free asked at once: $(vumo_logs | grep -F serviceDaemon | tail -n 5)"
  else
    fail "after the port was freed the service did not come back"
  fi
  for user in practice colleague; do
    wait_for 60 tray_clear $user || fail "$user's tray did not clear the outage: $(tray_last $user)"
  done
  outage_lines port-conflict "$outage_from" "$(moment)"
  journalctl --no-pager -o cat _PID=1 --after-cursor="$outage_since" | grep -F Reloading > "$box/outage-reloads.log" \
    && fail "the service manager reloaded during the outage: $(head -n 3 "$box/outage-reloads.log")"
else
  fail "the stand-in program could not take port 8743: $(cat "$box/squatter.log")"
fi
# The administrator switches the service off: it stays off, and each Vumo
# says so and asks once.
switched_off=$(tray_count "$switched_off_text") colleague_switched_off=$(tray_count "$switched_off_text" colleague)
off_since=$(journal_cursor) off_from=$(moment) off_started=$SECONDS
systemctl disable --quiet --now $service.socket && systemctl stop $service.service
wait_for 120 tray_grows "$switched_off_text" "$switched_off" \
  || fail "Vumo's tray does not say the service was switched off: $(vumo_logs | grep -F "$tray_line" | tail -n 3)"
wait_for 120 tray_grows "$switched_off_text" "$colleague_switched_off" colleague \
  || fail "the colleague's tray does not say the service was switched off: $(tray_last colleague)"
# Another user's TLS server takes the free port, with a certificate of its
# own making: it is no service that answers again, and the tray keeps
# saying the service was switched off.
install -d -o outsider -g outsider -m 0700 /run/outsider-tls
as_user outsider openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$host" \
  -addext "subjectAltName=DNS:$host,DNS:localhost,IP:127.0.0.1" -keyout /run/outsider-tls/key.pem \
  -out /run/outsider-tls/cert.pem 2>/dev/null || fail "the outsider cannot make a certificate"
unverified='The program on the service'"'"'s port is not verified'
unverified_from=$(log_count "$unverified") answered_from=$(log_count 'The local service answers again')
# (setpriv itself, not as_user: the server is the process started here.)
setpriv --reuid=outsider --regid=outsider --init-groups openssl s_server -quiet -www -accept 127.0.0.1:8743 \
  -cert /run/outsider-tls/cert.pem -key /run/outsider-tls/key.pem > "$box/outsider-tls.log" 2>&1 < /dev/null &
outsider_tls_pid=$!
# The outsider's server is a situation of its own: left out of the count.
outsider_from=$(moment)
# A minute and a half, in which a Vumo that went on asking would ask twice
# more: nothing starts it. Its checks meet the outsider's server meanwhile.
sleep 90
log_grows "$unverified" "$unverified_from" \
  || fail "no check of Vumo's met the outsider's TLS server: $(vumo_logs | grep -F serviceDaemon | tail -n 3)"
[[ $(log_count 'The local service answers again') == "$answered_from" ]] \
  || fail "Vumo took the outsider's TLS server for the service"
[[ $(tray_last) == *"$switched_off_text"* ]] \
  || fail "with the outsider's TLS server on the port the tray says: $(tray_last)"
kill $outsider_tls_pid; wait $outsider_tls_pid 2>/dev/null
outsider_to=$(moment)
port_free() { ! ss -Hltn 'sport = :8743' | grep -q .; }
wait_for 30 port_free || fail "the outsider's TLS server still holds the port: $(ss -Hltnp 'sport = :8743')"
hold_outage $off_started
[[ $(systemctl is-enabled $service.socket) == disabled ]] || fail "the switched-off socket is $(systemctl is-enabled $service.socket)"
[[ $(systemctl is-active $service.socket $service.service | sort -u) == inactive ]] \
  || fail "the switched-off service runs: $(systemctl is-active $service.socket $service.service | tr '\n' ' ')"
asked_off=$(helper_since "$off_since" | grep -cF "Reply: Service $service was switched off by the administrator (disabled).")
[[ $asked_off -ge 1 && $asked_off -le 2 ]] \
  || fail "the helper was not asked once by each Vumo after the switch-off: $(helper_since "$off_since" | grep -F Reply:)"
for user in practice colleague; do
  [[ $(tray_last $user) == *"$switched_off_text"* ]] || fail "before the switch-on $user's tray says: $(tray_last $user)"
done
# Switched on again as the administrator may, without starting it: a Vumo
# reads the switch at its next check and asks the helper, which starts it.
switched_on=$EPOCHREALTIME
systemctl enable --quiet $service.socket
if wait_for 70 answers; then
  echo "switched on again: the service answered $(seconds_since "$switched_on") s later"
else
  fail "the service did not answer within 70 s of its switch-on ($(systemctl is-active $service.socket)): $(vumo_logs | grep -F "$tray_line" | tail -n 1)"
  systemctl start $service.socket
  wait_for 120 answers || fail "the service does not answer after it was switched on again"
fi
for user in practice colleague; do
  wait_for 60 tray_clear $user || fail "$user's tray did not clear the switch-off: $(tray_last $user)"
done
echo "switched on again: both trays cleared $(seconds_since "$switched_on") s later"
outage_lines switch-off "$off_from" "$(moment)" "$outsider_from" "$outsider_to"

echo "== a stop that the users' Vumo undo, its end lines giving one length"
# The administrator stops the service and its socket without switching it
# off: the next check of a user's Vumo that sees it out asks the helper,
# which starts it again. A Vumo whose check saw the outage ends it with a
# line of its check and one of its requests, which tell the same length
# (their ends lie a moment apart: within 2 s).
# The seconds of the first length on each line of standard input ("1 min 5 s", "65 s").
first_length() {
  while IFS= read -r line; do
    grep -oE '\b([0-9]+ (h|min) )*[0-9]+ s\b' <<< "$line" | head -n 1 \
      | awk '{ total = 0; for (i = 1; i < NF; i += 2) total += $i * ($(i + 1) == "h" ? 3600 : $(i + 1) == "min" ? 60 : 1); print total }'
  done
}
# A user's Vumo's end line of the given kind since the stop.
stop_end() { # user, check or requests
  local text='Reaching the local service works again'
  [[ $2 == check ]] && text='The local service answers again'
  logs_of $1 | above_debug "$stop_stamp" 9999 0 | grep -F "$text" | head -n 1
}
both_ends() { [[ -n $(stop_end $1 check) && -n $(stop_end $1 requests) ]]; }
some_both_ends() { both_ends practice || both_ends colleague; }
stop_from=$(moment)
read -r _ stop_stamp <<< "$stop_from"
systemctl stop $service.socket $service.service
stopped=$EPOCHREALTIME
if wait_for 120 answers; then
  echo "stopped: the users' Vumo had the service started again $(seconds_since "$stopped") s later"
else
  fail "no user's Vumo had the stopped service started again within 120 s: $(vumo_logs | grep -F serviceDaemon | tail -n 3)"
  systemctl start $service.socket
fi
wait_for 120 some_both_ends || fail "no user's Vumo ended the stop's outage with both end lines:" \
  "$(for user in practice colleague; do logs_of $user | above_debug "$stop_stamp" 9999 0 | grep -F -e 'answers again' -e 'works again'; done | cut -c 1-200)"
for user in practice colleague; do
  [[ -n $(stop_end $user check) ]] || continue
  wait_for 60 both_ends $user || { fail "$user's Vumo ended the stop's outage by its check alone: $(stop_end $user check)"; continue; }
  check_length=$(stop_end $user check | first_length) requests_length=$(stop_end $user requests | first_length)
  echo "the stop's end lines of $user's Vumo: ${check_length:-?} s and ${requests_length:-?} s"
  [[ -n $check_length && -n $requests_length ]] && (( check_length - requests_length <= 2 && requests_length - check_length <= 2 )) \
    || fail "the stop's end lines of $user's Vumo give two lengths: $(stop_end $user check | cut -c 1-200) / $(stop_end $user requests | cut -c 1-200)"
done
for user in practice colleague; do
  wait_for 60 tray_clear $user || fail "$user's tray did not clear the stop: $(tray_last $user)"
done

echo "== a user taken out of vumo while Vumo runs"
# The colleague leaves the group vumo while its Vumo runs. In the next
# outage (another program on the port, so that the practice user's Vumo
# cannot end it before the colleague's has asked) the helper refuses the
# colleague, and its tray says so as long as that lasts, also once the
# practice user's Vumo has the service back; added again, the line goes.
refused_text="Vumo's helper does not serve colleague: " back_text='The local service answers again'
tray_refused() { [[ $(tray_last colleague) == *"$refused_text"* ]]; }
back_count() { colleague_logs | grep -cF "$back_text"; }
seen_back() { [[ $(back_count) -gt $1 ]]; }
taken_out_started=$SECONDS
deluser --quiet colleague vumo || fail "deluser colleague vumo"
if take_port; then
  wait_for 180 tray_refused || fail "in an outage the colleague's tray does not say that the helper refuses it: $(tray_last colleague)"
  back=$(back_count)
  kill $squatter_pid; wait $squatter_pid 2>/dev/null
  wait_for 120 answers || fail "the practice user's Vumo did not have the service back: $(tray_last)"
  # Once the colleague's Vumo has seen the service answer (its tray's line
  # follows in the same moment).
  wait_for 120 seen_back "$back" || fail "the colleague's Vumo did not see the service answer again: $(tray_last colleague)"
  sleep 1
  tray_refused || fail "refused, with the service back, the colleague's tray says: $(tray_last colleague)"
else
  fail "the stand-in program could not take port 8743 again: $(cat "$box/squatter.log")"
fi
adduser --quiet colleague vumo || fail "adduser colleague vumo"
added=$EPOCHREALTIME
if wait_for 40 eval '! tray_refused'; then
  echo "added to vumo again: the colleague's tray dropped the refusal $(seconds_since "$added") s later"
else
  fail "40 s after adduser the colleague's tray says: $(tray_last colleague)"
fi
echo "(taken out of vumo and added again: $((SECONDS - taken_out_started)) s)"
touch /run/outages-done
wait $colleague_session_pid
kill $colleague_xvfb_pid 2>/dev/null; wait $colleague_xvfb_pid 2>/dev/null
cp "$colleague_log" "$box/colleague-vumo.log" 2>/dev/null
echo "(the outages took $((SECONDS - outages_started)) s)"
# A Firefox profile made while Vumo runs (the user's first in the older
# folder, as Firefox leaves it) lists the authority within a minute, with no
# command typed.
late_profile=$home/practice/.mozilla/firefox/late.default-esr
as_user practice mkdir -p $late_profile \
  && as_user practice sh -c 'echo "{\"created\":1700000000000,\"firstUse\":null}" > "$0/times.json"' $late_profile \
  || fail "cannot make a Firefox profile"
wait_for 60 holds_certificate "$authority" nss_certificates $late_profile \
  || fail "the Firefox profile made while Vumo runs does not list the authority: $(vumo_logs | grep -F browserTrust | tail -n 3)"
touch /run/restarts-done
wait $session_pid
kill $restarts_xvfb_pid 2>/dev/null
wait $restarts_xvfb_pid 2>/dev/null
for holder in Bühler Dubois Anaïs 7560000000002 80756098760000054321 19751103 1975-11-03 03.11.1975; do
  # (grep -q would end the pipe early, which pipefail counts as not found.)
  vumo_logs | grep -F "$holder" > /dev/null && fail "card-holder data in Vumo's log: $holder"
done
service_records "$switched_since" > "$box/service-switched.log"
grep -q '^D ' "$box/service-switched.log" || fail "the service logged no Debug line with the drop-in's switch"
# With it, a card's commands come as whole Debug records of their category.
grep -qE '^D .*ch\.orlaxe\.scard\.apdu.* 00 a4 ' "$box/service-switched.log" \
  || fail "no Debug line with a card's SELECT: $(grep -F scard.apdu "$box/service-switched.log" | head -n 3)"
grep '^- ' "$box/service-switched.log" | cut -d' ' -f3- | grep -E "$raw_dump" \
  && fail "card dumps in the service's journal outside their Debug lines"
[[ $(debug_count) -gt $switched_from ]] \
  || fail "Vumo logged no Debug line with the switch in the activation environment"
rm -rf "${debug_switch%/*}"
systemctl daemon-reload

# Purged and installed again from here on, Java's keystore would only be
# rebuilt again and again: its hook is set aside until the last upgrade.
hooks_aside

echo "== purge"
# The renewed authority was trusted by the unit's root step at the start
# that made it, in place of the one before, with no command typed; then each
# user's browsers give it up (the user's own step) before the package goes.
holds_certificate $ca_work/renewed-ca.crt system_bundle || fail "the renewed authority is not in the system bundle"
holds_certificate $ca_work/service-ca.crt system_bundle && fail "the authority before the renewal is still in the system bundle"
as_user practice env -i HOME=$home/practice PATH=$user_path /usr/sbin/vumo-install-ca --remove \
  > "$box/install-ca-remove.log" 2>&1 || fail "vumo-install-ca --remove as the user: $(cat "$box/install-ca-remove.log")"
for db in $chromium_db $profile; do
  as_user practice certutil -L -d sql:$db -n "$nickname" >/dev/null 2>&1 \
    && fail "vumo-install-ca --remove left the authority in $db"
done
# Nothing of the service's authorities left in the system store.
trust_left() {
  local ca
  for ca in $ca_work/service-ca.crt $ca_work/renewed-ca.crt $ca_work/disguised.crt $ca_work/planted.crt; do
    holds_certificate $ca system_bundle && echo "in the bundle: $ca"
  done
  ls -d $trust_copy ${trust_record%/*} $identity_dir 2>/dev/null
  find /etc/ssl/certs \( -lname '*vumo-service-ca*' -o -xtype l \) -printf '%p -> %l\n'
}
# The file the service extended, with lines that must survive byte for byte.
{ hosts_lines; echo "127.0.0.1 $host"; hosts_tail; } > /etc/hosts
{ hosts_lines; hosts_tail; } > "$box/hosts.expected"
inode=$(stat -c %i /etc/hosts)
purge_package purge
grep '^vumo:' "$box/purge.log" && fail "the maintainer scripts reported a problem on purge"
# The authority leaves the store without a new hashing of the whole
# certificates folder, which warns of the bundle in it. dpkg's warning that
# /opt, which holds other software here, is not empty is dpkg's own.
grep -F 'rehash:' "$box/purge.log" && fail "the purge hashed the whole certificates folder"
echo "dpkg's warnings on purge: $(grep -F 'warning' "$box/purge.log" | tr '\n' ' ')"
[[ -e $prefix ]] && fail "purge left $prefix: $(find "$prefix" | head -n 5)"
cmp /etc/hosts "$box/hosts.expected" || fail "hosts file after purge: $(od -c /etc/hosts | head -20)"
[[ $(stat -c %i /etc/hosts) != "$inode" ]] || fail "the hosts file was rewritten in place, not replaced"
[[ -z $(list_units) ]] || fail "units left after purge: $(list_units)"
for unit in "${sockets[@]}"; do
  systemctl is-active --quiet "$unit" && fail "$unit still active after purge"
done
[[ -e /var/lib/vumo ]] && fail "left after purge: /var/lib/vumo"
[[ -e /var/lib/vumo-package ]] && fail "left after purge: /var/lib/vumo-package"
getent group vumo >/dev/null && fail "group vumo left after purge"
[[ -e $prefix/bin/Vumo || -e /usr/bin/Vumo ]] && fail "programs left after purge"
left=$(trust_left)
[[ -z $left ]] || fail "the system trust store after purge: $left"
[[ -e $helper_socket || -L $helper_socket ]] && fail "the helper's socket file is left after purge: $(ls -l $helper_socket)"
bank_refused "after purge"
kill $bank_pid; wait $bank_pid 2>/dev/null

echo "== Vumo through a removal, a purge and a reinstallation"
# A Vumo of the practice user runs while the package is removed, purged and
# another build installed: the removal names that user, that Vumo asks for
# the helper that is gone, purge takes its executable with the folders above
# it, the installation makes them anew and says that the group vumo is empty
# again, and that Vumo asks once for a restart, has the service again, and
# has made Qt warn of nothing (no record in Qt's category "default").
install_package install-for-vumo
scripts_said install-for-vumo | grep -xF "$empty_group" > /dev/null \
  || fail "installed after a purge, the package did not say that the group vumo has no members: $(grep '^vumo:' "$box/install-for-vumo.log")"
usermod -a -G vumo practice
mkfifo /run/x-display-purge
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3> /run/x-display-purge 2> "$box/xvfb-purge.log" &
xvfb_pid=$!
read -r display < /run/x-display-purge || die "Xvfb"
notices=$(log_count "$restart_notice") launched=$(log_count 'Fetching notification settings')
as_user practice env -i HOME=$home/practice USER=practice LOGNAME=practice PATH=/usr/bin:/bin LANG=C.UTF-8 \
  DISPLAY=:$display XDG_RUNTIME_DIR=/run/user/$uid ASAN_OPTIONS=detect_leaks=0 QT_LOGGING_RULES='*.debug=true' \
  dbus-run-session -- sh -c '"$0" & vumo=$!; end=$(($(date +%s) + 600))
    until [ -e /run/vumo-purge-done ] || [ $(date +%s) -ge $end ]; do sleep 0.2; done
    kill $vumo; wait $vumo' "$prefix/bin/Vumo" > "$box/purge-session.log" 2>&1 &
purge_session_pid=$!
if wait_for 120 log_grows 'Fetching notification settings' "$launched"; then
  vumo_pid=$(pgrep -x -U practice Vumo)
  removed_since=$(journal_cursor)
  asked=$(log_count 'The helper is asked to start the local service') unanswered=$(log_count 'The helper did not answer')
  back=$(log_count 'The local service answers again') reached=$(log_count 'Reaching the local service works again')
  apt-get remove -y -q vumo > "$box/remove-under-vumo.log" 2>&1 || { cat "$box/remove-under-vumo.log"; fail "apt-get remove"; }
  grep -qF "vumo: Vumo still runs for: practice." "$box/remove-under-vumo.log" \
    || fail "apt-get remove did not name the user whose Vumo runs: $(grep '^vumo:' "$box/remove-under-vumo.log")"
  # Its next check finds the service out and asks the helper (a Debug line).
  wait_for 120 log_grows 'The helper is asked to start the local service' "$asked" \
    && wait_for 60 log_grows 'The helper did not answer' "$unanswered" \
    || fail "the running Vumo did not ask for the removed helper: $(vumo_logs | grep -F serviceDaemon | tail -n 3)"
  purge_package purge-under-vumo
  [[ -e $prefix/bin ]] && fail "purge left $prefix/bin"
  # Another build than the one that runs (the same one would need no restart).
  install_package install-under-vumo "$next_deb"
  scripts_said install-under-vumo | grep -xF "$empty_group" > /dev/null \
    || fail "installed again after a purge, the package did not say that the group vumo has no members: $(grep '^vumo:' "$box/install-under-vumo.log")"
  wait_for 60 log_grows "$restart_notice" "$notices" \
    || fail "after a purge and a reinstallation the running Vumo did not ask for a restart (its executable: $(readlink /proc/$vumo_pid/exe))"
  wait_for 120 log_grows 'The local service answers again' "$back" \
    && wait_for 120 log_grows 'Reaching the local service works again' "$reached" \
    || fail "the Vumo that ran through a removal and a reinstallation did not reach the service again: $(vumo_logs | grep -F serviceDaemon | tail -n 3)"
  journalctl --no-pager -o export --after-cursor="$removed_since" _PID=$vumo_pid | grep -a '^QT_CATEGORY=' > /dev/null \
    || fail "the running Vumo wrote no records of its own to the journal since the removal"
  journalctl --no-pager -o cat --after-cursor="$removed_since" _PID=$vumo_pid QT_CATEGORY=default > "$box/qt-default-records.log"
  [[ -s $box/qt-default-records.log ]] && fail "the Vumo that ran through a removal and a reinstallation has records" \
    "in Qt's category default: $(sort "$box/qt-default-records.log" | uniq -c | sort -rn | head -n 3 | cut -c 1-200)"
else
  fail "Vumo did not start before the purge: $(tail -n 5 "$box/purge-session.log")"
fi
touch /run/vumo-purge-done
wait $purge_session_pid
kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null
[[ $(log_count "$restart_notice") -le $((notices + 1)) ]] \
  || fail "the Vumo that ran through a purge and a reinstallation asked more than once for a restart"
purge_package purge-after-vumo

echo "== maintainer scripts: an existing group, a failing systemctl, a bind-mounted hosts file"
groupadd vumo
systemctl mask --quiet $helper.socket
install_package reinstall
grep -q '^vumo: using the existing group vumo' "$box/reinstall.log" || fail "no notice on adopting the group"
grep -q "^vumo: '.* $helper.socket' failed" "$box/reinstall.log" || fail "enabling a masked socket failed without a word"
[[ -e /var/lib/vumo-package/group-vumo ]] && fail "an adopted group recorded as the package's"
systemctl unmask --quiet $helper.socket
# Purged, then installed again: the entry is back before any connection, and
# the service answers by its name, as Vumo asks it.
has_hosts_entry || fail "no hosts entry after a reinstall that followed a purge"
[[ $(systemctl is-active $service.service) == inactive ]] || fail "the reinstalled service runs before any connection"
first_by_name() { [[ -s $authority ]] || curl -sk --max-time 5 -o /dev/null https://$host:8743/; by_name; }
wait_for 120 first_by_name || fail "after a purge and a reinstall the service does not answer by its name"
# An authority without constraints that an earlier version's service made
# and root trusted: its copy in the system store, its fingerprint recorded.
openssl req -x509 -newkey rsa:2048 -nodes -keyout $ca_work/planted.key -out $ca_work/planted.crt -days 2 \
  -subj /CN=planted -addext basicConstraints=critical,CA:TRUE 2>/dev/null
cp $ca_work/planted.crt $trust_copy
mkdir -p ${trust_record%/*}
openssl x509 -in $ca_work/planted.crt -noout -fingerprint -sha256 | sed 's/^[^=]*=//' > $trust_record
update-ca-certificates > /dev/null 2>&1
holds_certificate $ca_work/planted.crt system_bundle || fail "the recorded authority is not in the system bundle"
{ hosts_lines; echo "127.0.0.1 $host   # Vumo"; hosts_tail; } > "$box/hosts.bound"
purge_package purge-bound unshare --mount --propagation private \
  sh -c 'mount --bind "$0" /etc/hosts && exec "$@"' "$box/hosts.bound"
cmp "$box/hosts.bound" "$box/hosts.expected" || fail "bind-mounted hosts file after purge: $(od -c "$box/hosts.bound" | head -20)"
getent group vumo >/dev/null || fail "purge removed a group vumo it did not make"
left=$(trust_left)
[[ -z $left ]] || fail "the system trust store after purging a recorded authority: $left"
dpkg -s vumo > /dev/null 2>&1 && fail "dpkg still knows vumo"

echo "== upgrade from the version whose service made its own identity"
# That version's service, run as _vumo (or as root by an older one), made its
# authority in its own tree, and its vumo-install-ca trusted it in the
# system store (unrecorded, as it recorded only unconstrained ones) and in
# the user's browsers (Chromium's ~/.pki/nssdb, which it made). With that
# package at hand (the test's fourth argument), it is installed and used;
# otherwise its traces are laid as it left them, by a root-run service,
# under the plain version it carried.
old_db=$home/practice/.pki/nssdb
[[ -e $old_db ]] && fail "$old_db is there before the upgrade"
old_config=$config
if [[ -n $previous_deb ]]; then
  apt-get install -y -q --no-install-recommends "$previous_deb" > "$box/previous-install.log" 2>&1 \
    || { cat "$box/previous-install.log"; die "apt-get install of the previous package"; }
  old_authority=$old_config/vumo-service-ca.crt
  old_answers() { curl -s --max-time 30 --cacert "$old_authority" --resolve $host:8743:127.0.0.1 -o /dev/null \
    https://$host:8743/vumo/reader/; }
  wait_for 120 old_answers || fail "the previous package's service does not answer"
  /usr/sbin/vumo-install-ca --home $home/practice > "$box/previous-install-ca.log" 2>&1 \
    || fail "the previous vumo-install-ca: $(cat "$box/previous-install-ca.log")"
else
  dpkg-deb -R "$deb" /run/previous-package && sed -i 's/^Version: .*/Version: 4.1.15/' /run/previous-package/DEBIAN/control \
    && dpkg-deb -b /run/previous-package /run/vumo_4.1.15_previous.deb > /dev/null || die "cannot make the previous version"
  rm -rf /run/previous-package
  install_package upgrade-first /run/vumo_4.1.15_previous.deb
  systemctl stop $service.socket $service.service
  rm -rf /var/lib/vumo/Library $identity_dir && chown -R root:root /var/lib/vumo
  mkdir -p "$old_config"
  old_authority=$old_config/vumo-service-ca.crt
  openssl req -x509 -newkey rsa:2048 -nodes -keyout /run/old-ca.key -out "$old_authority" -days 3650 \
    -subj "/O=Orlaxe/CN=Vumo local service authority" -addext basicConstraints=critical,CA:TRUE,pathlen:0 \
    -addext "nameConstraints=critical,permitted;DNS:$host,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" \
    -addext extendedKeyUsage=serverAuth 2>/dev/null || die "cannot make the old authority"
  openssl req -newkey rsa:2048 -nodes -keyout "$old_config/vumo-service.key" -subj /CN=$host 2>/dev/null \
    | openssl x509 -req -CA "$old_authority" -CAkey /run/old-ca.key -set_serial 3 -days 825 2>/dev/null \
    | cat - "$old_authority" > "$old_config/vumo-service.crt"
  cp "$old_authority" $trust_copy && update-ca-certificates > /dev/null 2>&1
  { [[ -e $old_db/cert9.db ]] || { as_user practice mkdir -p $old_db \
      && as_user practice certutil -N -d sql:$old_db --empty-password < /dev/null; }; } \
    && as_user practice certutil -A -d sql:$old_db -t C,, -n "$nickname" -i "$old_authority" \
    || fail "cannot trust the old authority in the user's NSS database"
  systemctl start $service.socket
fi
cp "$old_authority" $ca_work/old-ca.crt
holds_certificate $ca_work/old-ca.crt system_bundle || fail "the previous version's authority is not in the system bundle"
# The user, as one who never took the trust back, has an authority of their
# own (a practice's intranet) in ~/.local/share/pki/nssdb, which the earlier
# release's ~/.pki/nssdb hides from Chromium.
rm -f $home/practice/.config/vumo/browser-trust-removed
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null -out $ca_work/intranet-ca.crt \
  -days 2 -subj "/CN=Practice intranet" -addext basicConstraints=critical,CA:TRUE 2>/dev/null \
  && as_user practice certutil -A -d sql:$chromium_db -t C,, -n "Practice intranet" -i $ca_work/intranet-ca.crt \
  || fail "cannot give the user an authority of their own"
# The upgrade meets Java's keystore hook again.
hooks_back
# The trust tool's variables in the environment of whoever upgrades name
# other paths: the package's scripts take none of them.
decoys=/run/decoys
mkdir -p $decoys/trust && cp $ca_work/old-ca.crt $decoys/trust/vumo-service-ca.crt
VUMO_TRUST_DIR=$decoys/trust VUMO_TRUST_RECORD=$decoys/record VUMO_IDENTITY_DIR=$decoys/identity \
  dpkg -i "$deb" > "$box/upgrade.log" 2>&1 || { cat "$box/upgrade.log"; fail "dpkg -i over the previous version"; }
no_trust_failure upgrade
grep -q "^Unpacking vumo ($(dpkg-deb -f "$deb" Version)) over (" "$box/upgrade.log" || fail "not an upgrade: $(grep Unpacking "$box/upgrade.log")"
[[ $(stat -c %U:%G /var/lib/vumo) == _vumo:_vumo ]] || fail "after the upgrade /var/lib/vumo belongs to $(stat -c %U:%G /var/lib/vumo)"
[[ $(ls -A $decoys) == trust ]] && cmp -s $decoys/trust/vumo-service-ca.crt $ca_work/old-ca.crt \
  || fail "the upgrade wrote where the caller's variables pointed: $(ls -lR $decoys)"
# The previous version's authority, which its service's user could change,
# is trusted no more (the copy in the system trust folder is root's new
# one), and root records nothing for it; its identity files are gone from
# the service's tree.
holds_certificate $ca_work/old-ca.crt system_bundle && fail "the previous version's authority is still in the system bundle after the upgrade"
[[ -e $trust_copy && $(fingerprint $trust_copy) == "$(fingerprint $ca_work/old-ca.crt)" ]] \
  && fail "the previous version's copy is left in the system trust folder"
[[ -e $trust_record ]] && grep -qxF "$(openssl x509 -in $ca_work/old-ca.crt -noout -fingerprint -sha256 | sed 's/^[^=]*=//')" $trust_record \
  && fail "the upgrade recorded the previous version's authority as root's"
ls "$old_config"/vumo-service* 2>/dev/null && fail "the previous version's identity files are left in the service's tree"
grep -qF "is no longer trusted by the system; each user's browsers still trust it, and not the new one, until that user's Vumo starts again" "$box/upgrade.log" \
  || fail "the upgrade does not say that browsers and Vumo need the new authority: $(grep vumo: "$box/upgrade.log")"
# Root's identity, made by the upgrade, serves the first start.
wait_for 120 first_by_name || fail "the upgraded service does not answer: $(journal $service.service | tail -n 30)"
[[ $(stat -c %U:%G:%a "$authority" $identity_dir/vumo-service.key | tr '\n' ' ') == "root:root:644 root:_vumo:640 " ]] \
  || fail "root's identity after the upgrade: $(ls -l $identity_dir)"
cmp -s "$authority" $ca_work/old-ca.crt && fail "the upgraded service uses the previous version's authority"
pid=$(systemctl show -p MainPID --value $service.service)
[[ $(status_of Uid) == "$(id -u _vumo)" ]] || fail "the upgraded service does not run as _vumo"
# Root's authority is in the system store by the upgrade itself; the user's
# Vumo, started after the upgrade, trusts it in the database Chromium reads
# by its own rule: the earlier release's ~/.pki/nssdb, which held the old
# authority alone, is set aside, and Chromium reads the user's own again,
# which holds both the user's authority and root's.
cp "$authority" $ca_work/upgraded-ca.crt
holds_certificate $ca_work/upgraded-ca.crt system_bundle || fail "root's authority is not in the system bundle after the upgrade"
holds_certificate $ca_work/old-ca.crt system_bundle && fail "the previous version's authority is still in the system bundle"
mkfifo /run/x-display-upgraded
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3> /run/x-display-upgraded 2> "$box/xvfb-upgraded.log" &
xvfb_pid=$!
read -r display < /run/x-display-upgraded || die "Xvfb"
set_up=$(log_count "$browsers_set_up")
as_user practice env -i HOME=$home/practice USER=practice LOGNAME=practice PATH=/usr/bin:/bin LANG=C.UTF-8 \
  DISPLAY=:$display XDG_RUNTIME_DIR=/run/user/$uid ASAN_OPTIONS=detect_leaks=0 \
  dbus-run-session -- sh -c '"$0" & vumo=$!; end=$(($(date +%s) + 300))
    until [ -e /run/vumo-upgraded-done ] || [ $(date +%s) -ge $end ]; do sleep 0.2; done
    kill $vumo; wait $vumo' "$prefix/bin/Vumo" > "$box/upgraded-session.log" 2>&1 &
upgraded_session_pid=$!
wait_for 180 log_grows "$browsers_set_up" "$set_up" \
  || fail "Vumo did not set up its user's browsers after the upgrade: $(vumo_logs | grep -F browserTrust | tail -n 3)"
touch /run/vumo-upgraded-done
wait $upgraded_session_pid
kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null
[[ -e $old_db ]] && fail "the earlier release's $old_db still hides the user's own database from Chromium"
[[ -d $old_db.moved-by-vumo ]] || fail "the earlier release's database was not kept aside: $(ls -A $home/practice/.pki 2>&1)"
for ca in upgraded-ca intranet-ca; do
  holds_certificate $ca_work/$ca.crt nss_certificates $chromium_db || fail "$ca is not in $chromium_db after the upgrade"
done
holds_certificate $ca_work/old-ca.crt nss_certificates $chromium_db && fail "the previous version's authority is in $chromium_db"
https -o /dev/null https://$host:8743/vumo/reader/ || fail "the upgraded service does not verify with root's authority"
hooks_aside
purge_package purge-upgraded
left=$(trust_left; for ca in $ca_work/old-ca.crt $ca_work/upgraded-ca.crt; do
  holds_certificate $ca system_bundle && echo "in the bundle: $ca"; done)
[[ -z $left ]] || fail "the system trust store after purging the upgraded package: $left"

[[ $failures == 0 ]] && echo "checks: all passed"
