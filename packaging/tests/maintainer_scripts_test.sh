#!/usr/bin/env bash
# The package's postinst and postrm as this build configures them, run as
# dpkg runs them, in a mount namespace of its own: temporary folders stand in
# for /var/lib, /run, the system trust store, its hooks, the units and the
# hosts file, a writable layer over /etc takes the users and groups the
# package adds, and recording stand-ins take the places of the service and
# the trust tool. Configure makes the identity by the service's root step
# and then has the tool trust it (--auto, which honours root's marker), both
# with an environment of the script's own; the upgrade from 4.1.15 says how
# browsers trust the service again, an upgrade and a removal name the users
# whose Vumo runs the gone file in PID 1's mount namespace, no other, and a
# group vumo without members is told with the command that adds one. Purge
# removes root's identity folder, the copy of the authority that root's
# record names and the tool's folder with the record and the marker, by
# fixed paths: variables of the caller's that name other paths (the trust
# tool's settings) change nothing.
#
# Usage: maintainer_scripts_test.sh BUILD_DIR
set -uo pipefail
build_dir=$1
if [[ ${2:-} != --namespace ]]; then
  [[ $EUID -eq 0 ]] && command -v unshare >/dev/null && command -v update-ca-certificates >/dev/null \
    || { echo "SKIP: needs root, unshare and update-ca-certificates"; exit 77; }
  # Processes of its own too: PID 1 is this script, whose mount namespace
  # is the system's as the scripts see it.
  exec unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
    bash "$0" "$build_dir" --namespace
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
postrm=$build_dir/packaging/debian/postrm postinst=$build_dir/packaging/debian/postinst
for script in "$postrm" "$postinst"; do
  [[ -x $script ]] || { echo "FAIL: no configured maintainer script at $script"; exit 1; }
done
cache_value() { sed -n "s/^$1:[A-Z]*PATH=//p" "$build_dir/CMakeCache.txt"; }
identity_dir=$(cache_value VUMO_IDENTITY_DIR) system_root=$(cache_value VUMO_SYSTEM_ROOT)
service_exe=$(cache_value CMAKE_INSTALL_PREFIX)/bin/ch.orlaxe.vumo.j4.launchd tool=$(cache_value VUMO_INSTALL_CA_PATH)
[[ $service_exe == /?*/* && $tool == /?*/* ]] || { echo "FAIL: no service or tool path in the cache"; exit 1; }
for dir in "$identity_dir" "$system_root"; do
  [[ $dir == /var/lib/?* ]] || { echo "SKIP: $dir is not under /var/lib, which the test replaces"; exit 77; }
done
trust_dir=/usr/local/share/ca-certificates certs_dir=/etc/ssl/certs hooks_dir=/etc/ca-certificates/update.d
trust_copy=$trust_dir/vumo-service-ca.crt trust_record=/var/lib/vumo-trust/trusted-authorities
bundle=$certs_dir/ca-certificates.crt
for dir in "$trust_dir" "$certs_dir" "$hooks_dir"; do
  [[ -d $dir ]] || { echo "SKIP: no $dir"; exit 77; }
done

work=$(mktemp -d -p /tmp vumo-maintainer-scripts.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/trust" "$work/certs" "$work/hooks" "$work/units"
# /run is the namespace's own: the layers live there and go with it.
layers=/run/vumo-test-layers
mount -t tmpfs tmpfs /var/lib && mount -t tmpfs tmpfs /run && mkdir -p "$layers/etc/upper" "$layers/etc/work" \
  && mount -t overlay overlay -o "lowerdir=/etc,upperdir=$layers/etc/upper,workdir=$layers/etc/work" /etc \
  && mount -t tmpfs tmpfs /etc/systemd/system \
  && mount --bind "$work/trust" "$trust_dir" && mount --bind "$work/certs" "$certs_dir" \
  && mount --bind "$work/hooks" "$hooks_dir" && : > "$work/hosts" && mount --bind "$work/hosts" /etc/hosts \
  || { echo "FAIL: cannot set up the namespace"; exit 1; }
# A store of the namespace's own with one of the machine's authorities (a
# store never holds none: update-ca-certificates then leaves the old bundle
# as it was): each update over the whole store takes seconds, which a busy
# machine makes minutes.
system_authority=$(sed -n '/^[^#!]/{p;q}' /etc/ca-certificates.conf)
[[ -n $system_authority ]] || { echo "SKIP: no authority in /etc/ca-certificates.conf"; exit 77; }
printf '%s\n' "# the maintainer scripts test's store" "$system_authority" > /etc/ca-certificates.conf

# A recording stand-in at an absolute path: a read-only layer over the
# deepest folder on the way that exists. It appends its name, arguments and
# environment to the calls file, and fails, with a reason on its standard
# error, when "fail-<first argument>" is in the work folder.
calls=$work/calls
stand_in() { # path
  local target=$1 base=$1
  while [[ ! -d $base ]]; do base=$(dirname "$base"); done
  [[ $base != / ]] || { echo "FAIL: no folder to lay $target over"; exit 1; }
  local layer=$layers/stand-in-${target##*/} file
  file=$layer${target#"$base"}
  mkdir -p "${file%/*}"
  printf '%s\n' '#!/bin/sh' \
    "echo \"\${0##*/} \$* | \$(env | grep -v '^PWD=' | sort | tr '\\n' ' ')\" >> '$calls'" \
    "[ ! -e '$work/fail-'\"\$1\" ] || { echo \"\${0##*/}: the reason\" >&2; exit 1; }" > "$file"
  chmod 755 "$file"
  mount -t overlay overlay -o "lowerdir=$layer:$base" "$base" || { echo "FAIL: cannot lay over $base"; exit 1; }
}
stand_in "$service_exe"
stand_in "$tool"

authority() { # file, common name
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null -out "$1" -days 2 \
    -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE 2>/dev/null || { echo "FAIL: openssl req"; exit 1; }
}
fingerprint() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^[^=]*=//'; }
body() { grep -v -- '-----' "$1" | tr -d '\n'; }
in_bundle() { tr -d '\n' < "$bundle" | grep -qF -- "$(body "$1")"; }
authority "$work/root-ca.crt" "root's authority"
authority "$work/other-ca.crt" "an administrator's authority"

# The trust tool's settings pointing elsewhere: whatever they name stays.
decoys=$work/decoys
decoy_environment=(
  VUMO_IDENTITY_DIR="$decoys/important" VUMO_TRUST_RECORD="$decoys/record/trusted"
  VUMO_TRUST_DIR="$decoys/trust" VUMO_CERTS_DIR="$decoys/certs" VUMO_CA_HOOKS_DIR="$decoys/hooks"
)
lay_decoys() {
  rm -rf "$decoys" && mkdir -p "$decoys"/{important,record,trust,certs,hooks}
  echo kept > "$decoys/important/data"
  cp "$work/root-ca.crt" "$decoys/trust/vumo-service-ca.crt"
  cp "$work/root-ca.crt" "$decoys/certs/vumo-service-ca.pem"
  fingerprint "$work/root-ca.crt" > "$decoys/record/trusted"
  printf '#!/bin/sh\ntouch "%s/hook-ran"\n' "$decoys" > "$decoys/hooks/hook" && chmod 755 "$decoys/hooks/hook"
  (cd "$decoys" && find . -type f -exec sha256sum {} + | sort) > "$work/decoys.sums"
}

clean_environment="LC_ALL=C PATH=/usr/sbin:/usr/bin:/sbin:/bin "
marker=${trust_record%/*}/trust-removed
said_for_4_1_15="vumo: the authority of version 4.1.15 is no longer trusted by the system; each user's browsers still trust it, and not the new one, until that user's Vumo starts again: each running Vumo must be quit and started again."
# Installation, upgrades from 4.1.15 and from a later version, and a failing
# identity step: the steps and their environment, the marker root left and
# what is said.
for case in install 4.1.15 4.1.15+7 "identity fails" "trust fails"; do
  echo "== configure, $case"
  rm -f "$calls" "$work"/fail-*
  from=
  [[ $case == 4.1.15* ]] && from=$case
  [[ $case == "identity fails" ]] && : > "$work/fail---make-identity"
  [[ $case == "trust fails" ]] && : > "$work/fail---auto"
  rm -rf "${trust_record%/*}" && mkdir -p "${trust_record%/*}"
  echo "root took it back" > "$marker"
  printf '127.0.0.1 localhost\n' > /etc/hosts
  if [[ -n $from ]]; then
    # That version's authority in the store, put there without a record.
    cp "$work/other-ca.crt" "$trust_copy"
    update-ca-certificates --localcertsdir "$trust_dir" --etccertsdir "$certs_dir" --hooksdir "$hooks_dir" > /dev/null \
      || fail "update-ca-certificates before the upgrade"
  fi
  lay_decoys
  env "${decoy_environment[@]}" VUMO_IDENTITY_GROUP=root OX_HOSTS_FILE="$decoys/hosts" OPENSSL_CONF="$decoys/openssl.cnf" \
    DPKG_MAINTSCRIPT_PACKAGE=vumo DPKG_MAINTSCRIPT_NAME=postinst \
    "$postinst" configure "$from" > "$work/configure.out" 2> "$work/configure.err" \
    || fail "postinst configure ($case) failed: $(cat "$work/configure.err")"

  expected="ch.orlaxe.vumo.j4.launchd --fix-hosts | $clean_environment
ch.orlaxe.vumo.j4.launchd --make-identity | $clean_environment"
  if [[ $case == "identity fails" ]]; then
    grep -qxF "vumo: '$service_exe --make-identity' failed; the local service may not run until it succeeds." \
      "$work/configure.err" || fail "the failed identity step is not reported: $(cat "$work/configure.err")"
  else
    expected+="
${tool##*/} --auto --no-hosts --from-maintainer-script | $clean_environment"
  fi
  # A failed trust step is said with the tool's own reason.
  if [[ $case == "trust fails" ]]; then
    grep -qxF "vumo: '$tool --auto --no-hosts --from-maintainer-script' failed; the local service may not run until it succeeds." \
      "$work/configure.err" && grep -qxF "vumo:   ${tool##*/}: the reason" "$work/configure.err" \
      || fail "the failed trust step is not reported with its reason: $(cat "$work/configure.err")"
  else
    grep -F "$tool" "$work/configure.err" && fail "the trust step reported a failure ($case)"
  fi
  [[ $(cat "$calls" 2>/dev/null) == "$expected" ]] || fail "the steps run ($case):
$(cat "$calls" 2>/dev/null)
expected:
$expected"
  [[ $(cat "$marker" 2>/dev/null) == "root took it back" ]] || fail "root's marker $marker did not stay ($case)"
  if [[ $case == 4.1.15 ]]; then
    grep -qxF "$said_for_4_1_15" "$work/configure.err" || fail "the upgrade's message: $(cat "$work/configure.err")"
    [[ -e $trust_copy ]] && fail "the authority of 4.1.15 stays in $trust_copy"
    in_bundle "$work/other-ca.crt" && fail "the authority of 4.1.15 is still in $bundle"
    links=$(find "$certs_dir" \( -lname '*vumo-service-ca*' -o -xtype l \) -printf '%p -> %l\n')
    [[ -z $links ]] || fail "links to the authority of 4.1.15 or to nothing after the upgrade: $links"
    grep -F 'rehash:' "$work/configure.err" && fail "the upgrade hashed the whole certificates folder"
  else
    grep -q "no longer trusted" "$work/configure.err" && fail "an upgrade's message ($case): $(cat "$work/configure.err")"
  fi
  if [[ $case == 4.1.15+7 ]]; then
    in_bundle "$work/other-ca.crt" || fail "an upgrade from a later version took an authority out of $bundle"
  fi
  [[ $case != "trust fails" ]] && grep -q "vumo-install-ca" "$work/configure.err" \
    && fail "root is told to run the tool: $(cat "$work/configure.err")"
  getent passwd _vumo > /dev/null || fail "no user _vumo after configure ($case)"
  (cd "$decoys" && find . -type f -exec sha256sum {} + | sort) | cmp -s - "$work/decoys.sums" \
    || fail "what the caller's variables named changed ($case)"
  rm -f "$trust_copy"
  update-ca-certificates --fresh --localcertsdir "$trust_dir" --etccertsdir "$certs_dir" --hooksdir "$hooks_dir" > /dev/null
done
rm -rf "${trust_record%/*}" "$system_root"

# A group vumo without members is told, with the command that adds one: a
# user listed in it, or with it as primary group, is a member.
empty_group="vumo: the group vumo has no members, so the privileged helper serves no user's Vumo (root's aside); add each practice user with: sudo adduser <user> vumo"
for case in "no members" "a listed member" "a primary member"; do
  echo "== configure, the group vumo with $case"
  groupdel vumo 2>/dev/null
  rm -rf /var/lib/vumo-package
  case $case in
  "no members") groupadd --system vumo ;;
  "a listed member") groupadd --system vumo && usermod -a -G vumo daemon ;;
  "a primary member") groupadd --system vumo && useradd --system --gid vumo --no-create-home vumo-primary ;;
  esac
  DPKG_MAINTSCRIPT_PACKAGE=vumo DPKG_MAINTSCRIPT_NAME=postinst "$postinst" configure \
    > "$work/configure.out" 2> "$work/configure.err" || fail "postinst configure ($case) failed: $(cat "$work/configure.err")"
  said=$(grep -cxF "$empty_group" "$work/configure.err")
  [[ $case == "no members" && $said == 1 || $case != "no members" && $said == 0 ]] \
    || fail "the group vumo with $case: $(cat "$work/configure.err")"
  userdel vumo-primary 2>/dev/null
done
# Made by the installation, the group is empty.
groupdel vumo
DPKG_MAINTSCRIPT_PACKAGE=vumo DPKG_MAINTSCRIPT_NAME=postinst "$postinst" configure > "$work/configure.out" 2> "$work/configure.err"
grep -qxF "$empty_group" "$work/configure.err" || fail "a group made by the installation: $(cat "$work/configure.err")"
rm -rf "${trust_record%/*}" "$system_root"

# An upgrade names the users whose Vumo still runs the replaced file: one
# in PID 1's mount namespace, not one who ran a program of their own at the
# installed path in a mount namespace of their own (and removed it).
echo "== configure, who runs the replaced Vumo"
vumo=${service_exe%/*}/Vumo
mkdir -p "$layers/vumo-bin/upper" "$layers/vumo-bin/work"
mount -t overlay overlay -o "lowerdir=${vumo%/*},upperdir=$layers/vumo-bin/upper,workdir=$layers/vumo-bin/work" \
  "${vumo%/*}" || { echo "FAIL: cannot lay over ${vumo%/*}"; exit 1; }
# A copy of bash at the installed path, run as the user and stopped once it
# runs, then removed: its process shows the path "(deleted)".
run_removed_vumo() { # user, "own" for a mount namespace of its own
  local namespace=()
  [[ $2 == own ]] && namespace=(unshare --mount --propagation private)
  "${namespace[@]}" bash -c '
    vumo=$1 user=$2
    if [ "$3" = own ]; then mount -t tmpfs tmpfs "${vumo%/*}" || exit 1; fi
    cp /bin/bash "$vumo" && chmod 755 "$vumo" || exit 1
    exec 3< <(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups -- "$vumo" -c "echo \$\$; kill -STOP \$\$")
    read -r pid <&3 && rm -f "$vumo" && echo "$pid" >> "$4"' bash "$vumo" "$1" "$2" "$work/vumo-pids" \
    || fail "cannot run a removed Vumo as $1 ($2)"
}
run_removed_vumo daemon system
run_removed_vumo nobody own
echo "the next build" > "$vumo"
"$postinst" configure 4.1.15+7 > "$work/configure.out" 2> "$work/configure.err" \
  || fail "postinst configure under a running Vumo failed: $(cat "$work/configure.err")"
grep -F "Vumo of the replaced version" "$work/configure.err" \
  | cmp -s - <(echo "vumo: Vumo of the replaced version still runs for: daemon. Quit it (Quit in its menu) and start it again to use this version.") \
  || fail "who runs the replaced Vumo: $(grep -F "Vumo of the replaced version" "$work/configure.err")"
# A removal names them likewise.
DPKG_MAINTSCRIPT_PACKAGE=vumo DPKG_MAINTSCRIPT_NAME=postrm "$postrm" remove > "$work/remove.out" 2> "$work/remove.err" \
  || fail "postrm remove under a running Vumo failed: $(cat "$work/remove.err")"
[[ $(cat "$work/remove.err") == "vumo: Vumo still runs for: daemon. It has no local service until the package is installed again; ask them to quit it (Quit in its menu)." ]] \
  || fail "who still runs Vumo after a removal: $(cat "$work/remove.err")"
xargs -r kill -KILL < "$work/vumo-pids"
rm -rf "${trust_record%/*}" "$system_root"

# A process that leaves PID 1's mount namespace while its file is compared is
# not named either. The installed file is a pipe that the removed Vumo (a copy
# of python, run as root) writes: it leaves the namespace once the comparison
# has opened the pipe, and only then writes what the comparison reads.
echo "== configure, a Vumo that leaves the system's mounts during the comparison"
rm -f "$vumo"
cp -L /usr/bin/python3 "$vumo" && chmod 755 "$vumo" && mkfifo "$work/to-vumo" "$work/from-vumo" \
  && exec {to_vumo}<>"$work/to-vumo" {from_vumo}<>"$work/from-vumo" || fail "cannot set up the leaving Vumo"
"$vumo" -c '
import ctypes, os, sys
print(os.getpid(), flush=True)
sys.stdin.readline()
with open(sys.argv[1], "w") as compared:
    if ctypes.CDLL(None, use_errno=True).unshare(0x00020000) != 0:
        sys.exit("unshare: " + os.strerror(ctypes.get_errno()))
    print("left", flush=True)
    compared.write("the next build\n")
sys.stdin.readline()' "$vumo" <&$to_vumo >&$from_vumo 2> "$work/leaving-vumo.err" &
leaving=$!
read -r -t 60 leaving_pid <&$from_vumo && [[ $leaving_pid == "$leaving" ]] \
  && rm -f "$vumo" && mkfifo "$vumo" && echo >&$to_vumo || fail "cannot run the leaving Vumo"
timeout 120 "$postinst" configure 4.1.15+7 > "$work/configure.out" 2> "$work/configure.err" \
  || fail "postinst configure under a Vumo that leaves failed: $(cat "$work/configure.err")"
# It says so before the comparison can read a byte: the word is there by now.
if read -r -t 1 said <&$from_vumo && [[ $said == left ]]; then
  grep -F "Vumo of the replaced version" "$work/configure.err" \
    && fail "a Vumo that left PID 1's mount namespace during the comparison is named"
  echo >&$to_vumo
  wait "$leaving" || fail "the leaving Vumo: $(cat "$work/leaving-vumo.err")"
else
  fail "the postinst did not compare the file of a Vumo that left: $(cat "$work/leaving-vumo.err" "$work/configure.err")"
  kill "$leaving"
  wait "$leaving"
fi
exec {to_vumo}>&- {from_vumo}>&-
rm -f "$vumo"
rm -rf "${trust_record%/*}" "$system_root"

# Recorded, the copy goes with its links, and the store is made again
# without hashing the whole folder (which warns of the bundle in it); not
# recorded (another authority in its place), it stays and is named. Beside
# an authority of the same name, whose hash link follows the copy's, that
# one is still found by its hash. The marker goes with the record.
authority "$work/twin-ca.crt" "root's authority"
twin=$trust_dir/administrators-twin.crt
hash=$(openssl x509 -in "$work/root-ca.crt" -noout -hash)
for case in recorded "recorded, beside one of its name" "not recorded"; do
  echo "== purge, the copy $case"
  mkdir -p "$identity_dir" "$system_root" "${trust_record%/*}"
  cp "$work/root-ca.crt" "$identity_dir/vumo-service-ca.crt"
  fingerprint "$work/root-ca.crt" > "$trust_record"
  : > "$marker"
  copy=$work/root-ca.crt
  [[ $case == recorded* ]] || copy=$work/other-ca.crt
  cp "$copy" "$trust_copy"
  [[ $case == *beside* ]] && cp "$work/twin-ca.crt" "$twin"
  update-ca-certificates --localcertsdir "$trust_dir" --etccertsdir "$certs_dir" --hooksdir "$hooks_dir" > /dev/null \
    || fail "update-ca-certificates before the purge"
  # The copy's hash link first, the other's after it.
  if [[ $case == *beside* ]]; then
    ln -sfn vumo-service-ca.pem "$certs_dir/$hash.0" && ln -sfn "$(basename "$twin" .crt).pem" "$certs_dir/$hash.1" \
      || fail "cannot order the hash links"
  fi
  in_bundle "$copy" || fail "the copy is not in the bundle before the purge"
  printf '127.0.0.1 localhost\n127.0.0.1 local.vumo.orlaxe.ch\n' > /etc/hosts
  lay_decoys

  env "${decoy_environment[@]}" DPKG_MAINTSCRIPT_PACKAGE=vumo DPKG_MAINTSCRIPT_NAME=postrm \
    "$postrm" purge > "$work/purge.out" 2> "$work/purge.err" || fail "postrm purge: $(cat "$work/purge.err")"

  [[ -e $identity_dir ]] && fail "root's identity folder $identity_dir is left"
  [[ -e $system_root ]] && fail "the system root $system_root is left"
  [[ -e ${trust_record%/*} ]] && fail "the tool's folder ${trust_record%/*} is left: $(ls -A "${trust_record%/*}")"
  [[ $(cat /etc/hosts) == "127.0.0.1 localhost" ]] || fail "hosts file after the purge: $(cat /etc/hosts)"
  if [[ $case == recorded* ]]; then
    [[ -e $trust_copy ]] && fail "the recorded copy $trust_copy is left"
    in_bundle "$work/root-ca.crt" && fail "the recorded authority is still in $bundle"
    grep '^vumo:' "$work/purge.err" && fail "purge reported a problem"
    links=$(find "$certs_dir" \( -lname '*vumo-service-ca*' -o -xtype l \) -printf '%p -> %l\n')
    [[ -z $links ]] || fail "links to the copy or to nothing after the purge ($case): $links"
  else
    cmp -s "$trust_copy" "$work/other-ca.crt" || fail "the copy that is not recorded was not left as it was"
    in_bundle "$work/other-ca.crt" || fail "the authority that is not recorded left the bundle"
    grep -qF "$trust_copy is not in vumo-install-ca's record" "$work/purge.err" \
      || fail "no word on the copy left: $(cat "$work/purge.err")"
  fi
  [[ $case == recorded ]] && grep -F 'rehash:' "$work/purge.err" && fail "the purge hashed the whole certificates folder"
  if [[ $case == *beside* ]]; then
    openssl verify -no-CAfile -no-CAstore -CApath "$certs_dir" "$work/twin-ca.crt" > /dev/null 2>&1 \
      || fail "the authority of the copy's name is not found by its hash after the purge: $(ls -l "$certs_dir" | grep -F "$hash")"
    rm -f "$twin"
    update-ca-certificates --fresh --localcertsdir "$trust_dir" --etccertsdir "$certs_dir" --hooksdir "$hooks_dir" > /dev/null 2>&1
  fi
  (cd "$decoys" && find . -type f -exec sha256sum {} + | sort) | cmp -s - "$work/decoys.sums" \
    || fail "what the caller's variables named changed: $(cd "$decoys" && find . -type f | sort | tr '\n' ' ')"
  rm -f "$trust_copy"
done

[[ $failures == 0 ]] && echo "all checks passed"
[[ $failures == 0 ]]
