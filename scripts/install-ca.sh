#!/bin/bash -p
# Makes this machine's browsers trust the local Vumo service. Root and each
# user do their own part, and neither works on the other's files:
#  - as root: puts the service's certificate authority into the system trust
#    store (update-ca-certificates: curl, wget, most command-line tools) and
#    maps the service's host alias to 127.0.0.1 in the hosts file;
#  - as a user: puts it into that user's own NSS databases, Chromium's and
#    each Firefox profile's. Vumo runs this at its start (--auto).
# When the service never ran, a plain run connects to its port, which starts
# it, and the root step of its unit makes the service's identity. Safe to
# run again: the old authority is replaced, no second hosts line is written.
# --remove takes the trust back (the hosts line is the package's and stays),
# and leaves a mark that --auto (the package's and the unit's runs as root,
# Vumo's as a user) heeds until a plain run.
#
# Only an authority that root made is trusted, by root and by users alike:
# the unit's root step writes it into root's folder, and the file is read
# only when root owns it and every folder up from it, none of them a link
# and none writable by anyone else. The service's own tree, which its user
# may write, is never read. As a second line, only an authority limited to
# the service's own names is trusted: one carrying the critical name
# constraints the service writes (nothing but the host alias, localhost,
# 127.0.0.1 and ::1) and the usage for server certificates alone. An older
# authority without them is trusted only when root trusted it before: its
# SHA-256 fingerprint is in root's record, or it is the copy an earlier run
# put into the system trust store. What is trusted is always a copy this
# script encoded itself from the one certificate it checked, and the
# authority in the system trust store is in root's record, by which purging
# the package removes it.

# Its own environment, before anything runs: no program from the caller's
# PATH, here or in the hooks of update-ca-certificates, and (-p above) no
# functions or start-up files of the caller's shell.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
unset BASH_ENV ENV
# Nothing else of the caller's environment reaches a program it runs (su -c
# keeps a user's): it starts again with an environment of its own, PATH,
# LC_ALL=C and, without root, HOME. Bash passes on even entries it cannot
# read as variables, so only a new start clears them; the kernel's copy of
# the environment it started with tells whether it is clean.
# JOURNAL_STREAM, which the service manager sets, is kept for the script
# alone: it is only compared with standard error (below).
clean=1
while IFS= read -r -d '' entry; do
  case $entry in
    "PATH=$PATH" | LC_ALL=C | JOURNAL_STREAM=*) ;;
    HOME=*) [[ $EUID -ne 0 ]] || clean=0 ;;
    *) clean=0 ;;
  esac
done < /proc/$$/environ || { echo "install-ca: cannot read /proc/$$/environ" >&2; exit 1; }
if [[ $clean -eq 0 ]]; then
  keep=()
  [[ $EUID -ne 0 && -n ${HOME+set} ]] && keep+=("HOME=$HOME")
  [[ -n ${JOURNAL_STREAM+set} ]] && keep+=("JOURNAL_STREAM=$JOURNAL_STREAM")
  exec /usr/bin/env -i "PATH=$PATH" LC_ALL=C "${keep[@]}" /bin/bash -p -- "$0" "$@"
fi
caller_home=${HOME-}
# Where the journal reads standard error (the service's unit runs this as
# root before the service), each error line says its priority, since the
# journal would take every line for info; it names the stream by its device
# and inode.
journal_stream=0
if [[ -n ${JOURNAL_STREAM-} && $JOURNAL_STREAM == "$(stat -L -c %d:%i "/proc/$$/fd/2" 2>/dev/null)" ]]; then
  journal_stream=1
fi
unset HOME entry clean JOURNAL_STREAM
umask 022
set -euo pipefail

alias_name=local.vumo.orlaxe.ch
nickname="Vumo local service authority"
trust_name=vumo-service-ca.crt
service_unit=ch.orlaxe.vumo.j4.launchd

identity_default=/var/lib/vumo-identity
record_default=/var/lib/vumo-trust/trusted-authorities
# How long the service may take to make its first identity.
wait_seconds=10

# How long one step on an NSS database may take, by default; one that hangs
# (a PKCS#11 module the user lists can) fails that database.
step_seconds_default=60
# An NSS database holds a few entries under one nickname at most.
max_removals=16

usage() {
  cat <<USAGE
usage: sudo $0 [--auto] [--remove] [options]   (root: the system)
       $0 [--auto] [--remove] [options]        (a user: that user's browsers)

As root (sudo, or a root log-in with su -, typed in the administrator's
own session or on a root text console, never in a practice user's terminal,
whose programs can type into it) it puts the service's authority into the
system trust store and maps $alias_name to 127.0.0.1 in the hosts file,
and nothing of a user's. Run by a user (without sudo) it puts the authority
into that user's NSS databases: Chromium's (~/.pki/nssdb when that exists,
else ~/.local/share/pki/nssdb, made when neither exists) and every Firefox
profile's (in ~/.mozilla/firefox and ~/.config/mozilla/firefox). Vumo does
this for its user when it starts. A ~/.pki/nssdb that an earlier release
made for the Vumo authority alone is set aside (renamed) once
~/.local/share/pki/nssdb, the user's own, holds the authority.

  --auto             as the package, the service's unit and Vumo run it:
                     nothing when the trust was taken back with --remove
                     (root's mark for root, the user's own for a user), and
                     never starts the service
  --remove           take the authority back: as root out of the system
                     trust store and root's record (the hosts line stays:
                     the service needs it; purging the package removes
                     it); as a user out of that user's NSS databases.
                     Leaves a mark that --auto heeds until a plain run
  --authority FILE   the service's authority certificate (default
                     $identity_default/$trust_name); only
                     root's: root owns it and every folder up from it, none
                     a link, none writable by others. When it is missing, a
                     plain run connects to the service's port on 127.0.0.1,
                     which starts the service, whose unit makes it
  --service-port N   that port (default 8743)
  --trust-record FILE
                     root's record of the fingerprints of the authorities it
                     put into the system trust store, or trusted without
                     name constraints (default $record_default);
                     root's mark of --remove, trust-removed, lies beside it

Root's alone:
  --trust-dir DIR    where the system trust store takes local authorities
                     (default /usr/local/share/ca-certificates)
  --certs-dir DIR    the trust store update-ca-certificates writes
                     (default /etc/ssl/certs)
  --hooks-dir DIR    hooks update-ca-certificates runs
                     (default /etc/ca-certificates/update.d)
  --hosts-file FILE  the hosts file (default /etc/hosts)
  --no-system        leave the system trust store alone
  --no-hosts         leave the hosts file alone
  --from-maintainer-script
                     the package's configure step runs it, inside dpkg:
                     the hooks of update-ca-certificates are told so
                     (DPKG_MAINTSCRIPT_PACKAGE=vumo), and Java's keystore
                     hook leaves its work to dpkg instead of calling dpkg,
                     which dpkg's own lock refuses then

A user's alone (refused to root):
  --home DIR         the home (default: HOME); the user's mark of --remove
                     is <home>/.config/vumo/browser-trust-removed
  --nss-db DIR       Chromium's NSS database, in place of the one above
  --nss-only         the default for a user; accepted for older callers
  --nickname NAME    its name in the NSS databases (default "$nickname")
  --step-timeout SECONDS
                     how long each certutil step may take (default
                     $step_seconds_default); one that takes longer fails its database

  -h, --help         this text

It reads no setting from the environment (a user's home aside).
USAGE
}

# A line (or lines) to standard error at a priority: 4 a warning, 2 what
# ends the run.
say_error() {
  local priority=$1 line
  shift
  while IFS= read -r line; do
    if (( journal_stream )); then
      printf '<%d>%s\n' "$priority" "$line" >&2
    else
      printf '%s\n' "$line" >&2
    fi
  done <<< "$*"
}

fail() {
  say_error 2 "install-ca: $*"
  exit 1
}

need_value() {
  [[ $# -ge 2 && -n $2 ]] || fail "option $1 needs a value"
}

authority=$identity_default/$trust_name
home=""
nss_db=""
trust_dir=/usr/local/share/ca-certificates
certs_dir=/etc/ssl/certs
hooks_dir=/etc/ca-certificates/update.d
hosts_file=/etc/hosts
record=$record_default
service_port=8743
step_seconds=$step_seconds_default
do_system=1
do_hosts=1
do_remove=0
do_auto=0
in_maintainer_script=0
users_options=()

while [[ $# -gt 0 ]]; do
  case $1 in
    --authority) need_value "$@"; authority=$2; shift 2 ;;
    --trust-dir) need_value "$@"; trust_dir=$2; shift 2 ;;
    --certs-dir) need_value "$@"; certs_dir=$2; shift 2 ;;
    --hooks-dir) need_value "$@"; hooks_dir=$2; shift 2 ;;
    --hosts-file) need_value "$@"; hosts_file=$2; shift 2 ;;
    --trust-record) need_value "$@"; record=$2; shift 2 ;;
    --home) need_value "$@"; home=$2; users_options+=("$1"); shift 2 ;;
    --nss-db) need_value "$@"; nss_db=$2; users_options+=("$1"); shift 2 ;;
    --nickname) need_value "$@"; nickname=$2; shift 2 ;;
    --service-port) need_value "$@"; service_port=$2; shift 2 ;;
    --step-timeout) need_value "$@"; step_seconds=$2; shift 2 ;;
    --nss-only) users_options+=("$1"); shift ;;
    --no-system) do_system=0; shift ;;
    --no-hosts) do_hosts=0; shift ;;
    --from-maintainer-script) in_maintainer_script=1; shift ;;
    --remove) do_remove=1; shift ;;
    --auto) do_auto=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; echo >&2; fail "unknown option: $1" ;;
  esac
done
[[ $service_port =~ ^[0-9]{1,5}$ ]] || fail "--service-port is not a port number: $service_port"
[[ $step_seconds =~ ^[0-9]{1,4}$ ]] && (( 10#$step_seconds > 0 )) \
  || fail "--step-timeout is not a number of seconds: $step_seconds"
step_seconds=$(( 10#$step_seconds ))
(( do_auto == 0 || do_remove == 0 )) || fail "--auto and --remove exclude each other"

# Root works on root's files alone: a user's browsers are that user's own
# processes' to set up, so root is given no user's folder to work in.
if [[ $EUID -eq 0 && ${#users_options[@]} -gt 0 ]]; then
  fail "${users_options[0]} is refused: as root it trusts the service in the system store and maps its host name," \
    "nothing of a user's; each user's browsers are set up by that user's Vumo when it starts," \
    "or by vumo-install-ca run as that user (without sudo)"
fi

command -v openssl >/dev/null || fail "openssl is missing (apt-get install openssl)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A mark that a run with --remove left: it writes the file whole, and --auto
# does nothing while it is there.
if [[ $EUID -eq 0 ]]; then
  removed_mark=$(dirname -- "$record")/trust-removed
  # Left while the store is being updated: a run that failed there (a hook,
  # say) is done again by the next one, not taken for done.
  update_mark=$(dirname -- "$record")/store-update-pending
else
  home=${home:-$caller_home}
  [[ -n $home ]] || fail "HOME is not set; use --home"
  [[ -d $home ]] || fail "no such home directory: $home"
  [[ $home == /* ]] || home=$(pwd -P)/$home
  [[ -z $nss_db || $nss_db == /* ]] || nss_db=$(pwd -P)/$nss_db
  removed_mark=$home/.config/vumo/browser-trust-removed
  command -v certutil >/dev/null || fail "certutil is missing (apt-get install libnss3-tools)"
fi

if (( do_auto )) && [[ -e $removed_mark || -L $removed_mark ]]; then
  echo "install-ca: the trust was taken back ($removed_mark); nothing to do until a run without --auto"
  exit 0
fi

write_mark() {
  local folder next
  folder=$(dirname -- "$removed_mark")
  if [[ $EUID -eq 0 ]]; then
    mkdir -p -m 0755 -- "$folder" || fail "cannot make the folder of $removed_mark"
  else
    (umask 077 && mkdir -p -- "$folder") || fail "cannot make the folder of $removed_mark"
  fi
  next=$(mktemp "$folder/.trust-removed.XXXXXX") || fail "cannot write $removed_mark"
  { echo "The trust in the Vumo service's authority was taken back (vumo-install-ca --remove);"
    echo "vumo-install-ca --auto adds it no more until vumo-install-ca runs without --auto."; } > "$next" \
    && { [[ $EUID -ne 0 ]] || chmod 644 "$next"; } && mv -f -- "$next" "$removed_mark" \
    || { rm -f -- "$next"; fail "cannot write $removed_mark"; }
}

clear_mark() {
  if [[ -e $removed_mark || -L $removed_mark ]]; then
    rm -f -- "$removed_mark" || fail "cannot remove $removed_mark"
    echo "install-ca: trusted again (removed $removed_mark)"
  fi
}

sha256_of() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^[^=]*=//'; }

# Whose files count: root's alone, for a user's run too.
trusted_owner() { [[ $1 == 0 ]]; }

# A file of root's that no one else may write.
owned_here() {
  [[ -f $1 && ! -L $1 ]] || return 1
  local info
  info=$(stat -c '%u %a' -- "$1") || return 1
  trusted_owner "${info% *}" && (( (8#${info#* } & 8#022) == 0 ))
}

# Root's record: the SHA-256 fingerprint of the authority it put into the
# system trust store (or trusted without name constraints), one a line, as
# openssl prints it ("AB:CD:..."). Purging the package removes the store's
# copy only when its fingerprint is here. Written whole and renamed into
# place, so a reader never sees half of it.
write_record() { # fingerprint to add ("" for none), fingerprints to drop...
  local add=$1 next
  shift
  if [[ -e $record || -L $record ]] && ! owned_here "$record"; then
    fail "$record is not root's alone; not changing it"
  fi
  mkdir -p -m 0755 -- "$(dirname -- "$record")" || fail "cannot make the folder of $record"
  next=$(mktemp "$record.XXXXXX") || fail "cannot write $record"
  { if [[ -e $record ]]; then
      awk -v gone="$(printf '%s\n' "$@")" -v add="$add" \
        'BEGIN { n = split(gone, g, "\n"); for (i = 1; i <= n; i++) if (g[i] != "") drop[g[i]] = 1 }
         !($0 in drop) && $0 != add' "$record"
    fi
    if [[ -n $add ]]; then echo "$add"; fi; } > "$next" \
    && chmod 644 "$next" && mv -f -- "$next" "$record" \
    || { rm -f -- "$next"; fail "cannot write $record"; }
}
recorded() { owned_here "$record" && grep -qxF -- "$1" "$record"; }

# The hosts file without the alias on any line but one that maps it to
# 127.0.0.1; a line left with no name goes, its comment stays. With check=1
# it only tells whether such a line is there.
hosts_awk='
  {
    line = $0; body = $0; comment = ""
    hash = index(body, "#")
    if (hash > 0) { comment = substr(body, hash); body = substr(body, 1, hash - 1) }
    n = split(body, f, /[ \t]+/)
    first = (f[1] == "") ? 2 : 1
    named = 0
    for (i = first + 1; i <= n; i++) if (f[i] == name) named = 1
    if (!named) { if (!check) print line; next }
    if (f[first] == "127.0.0.1") { present = 1; if (!check) print line; next }
    out = f[first]; kept = 0
    for (i = first + 1; i <= n; i++) if (f[i] != name && f[i] != "") { out = out " " f[i]; kept++ }
    if (check) next
    if (kept > 0) print out (comment == "" ? "" : " " comment)
    else if (comment != "") print comment
  }
  END { if (check) exit(present ? 0 : 1) }'

# Replaces the hosts file with the one given, whole when it can; a hosts file
# that is a mount point (as in containers) can only be rewritten in place.
replace_hosts() { # edited file
  local hosts_dir next replaced=0
  [[ -w $hosts_file ]] || fail "cannot write $hosts_file (use --no-hosts to leave it alone)"
  hosts_dir=$(dirname -- "$hosts_file")
  if [[ -w $hosts_dir ]]; then
    next=$(mktemp "$hosts_dir/.hosts.XXXXXX")
    if cat -- "$1" > "$next" && chmod --reference="$hosts_file" "$next" 2>/dev/null \
       && chown --reference="$hosts_file" "$next" 2>/dev/null && mv -f -- "$next" "$hosts_file" 2>/dev/null; then
      replaced=1
    else
      rm -f -- "$next"
    fi
  fi
  if [[ $replaced -eq 0 ]]; then
    cat -- "$1" > "$hosts_file" || fail "cannot write $hosts_file"
  fi
}

# Runs update-ca-certificates on the store's folders. A hook that fails
# (Java's keystore, which leaves dpkg's triggers pending) shows only as an
# "E: " line in its output: update-ca-certificates still exits 0. Inside
# dpkg (the package's configure step says so by its option, never by the
# caller's environment, which is gone) the hooks learn it as dpkg tells its
# maintainer scripts' children: Java's then leaves its trigger to dpkg.
update_store() {
  local status=0 errors inside=()
  (( in_maintainer_script )) && inside=(DPKG_MAINTSCRIPT_PACKAGE=vumo)
  env "${inside[@]}" update-ca-certificates --localcertsdir "$trust_dir" --etccertsdir "$certs_dir" \
    --hooksdir "$hooks_dir" > "$work/update.log" || status=$?
  errors=$(grep '^E: ' "$work/update.log" || true)
  if [[ -n $errors ]]; then
    fail "update-ca-certificates failed: $errors"
  elif [[ $status -ne 0 ]]; then
    fail "update-ca-certificates failed (exit status $status)"
  fi
}

if [[ $EUID -eq 0 && $do_system -eq 1 ]]; then
  command -v update-ca-certificates >/dev/null || fail "update-ca-certificates is missing (apt-get install ca-certificates)"
  # It changes into the certificates directory, so relative paths would break.
  trust_dir=$(realpath -m -- "$trust_dir")
  certs_dir=$(realpath -m -- "$certs_dir")
  hooks_dir=$(realpath -m -- "$hooks_dir")
fi
store_copy=$trust_dir/$trust_name

# --- The authority -------------------------------------------------------------

[[ $authority == /* ]] || authority=$(pwd -P)/$authority

# Checks each step from / down to the authority: none a link, each owned by
# root and writable by nobody else, the file a regular one. Then nobody but
# root can change what the path leads to before it is read. A folder others
# may write passes only when root owns it and it is sticky (as /tmp): there
# only root and an entry's owner may rename or remove the entry, and the
# entry, the next step, must be root's. Fails with the reason in
# path_error; with status 2 when a step is missing.
path_error=""
check_authority_path() {
  local part="" name info owner mode type final=0 i
  local -a names=() parts
  IFS=/ read -r -d '' -a parts < <(printf '%s' "$authority") || true
  for name in "${parts[@]}"; do [[ -n $name ]] && names+=("$name"); done
  for (( i = -1; i < ${#names[@]}; i++ )); do
    if (( i < 0 )); then part=/; else part=${part%/}/${names[i]}; fi
    (( i == ${#names[@]} - 1 )) && final=1
    if [[ ! -e $part && ! -L $part ]]; then
      path_error="no authority certificate at $authority"
      return 2
    fi
    info=$(LC_ALL=C stat -c '%u %a %F' -- "$part") || { path_error="cannot check $part"; return 1; }
    read -r owner mode type <<< "$info"
    path_error="not trusting $authority:"
    if [[ $type == "symbolic link" ]]; then
      path_error+=" $part is a link (the authority is read without following links)"
      return 1
    elif (( final )) && [[ $type != "regular file" && $type != "regular empty file" ]]; then
      path_error+=" it is not a regular file"
      return 1
    elif (( ! final )) && [[ $type != directory ]]; then
      path_error+=" $part is not a folder"
      return 1
    elif ! trusted_owner "$owner"; then
      path_error+=" $part belongs to user $owner, not to root"
      return 1
    elif (( (8#$mode & 8#022) != 0 )) && ! [[ $type == directory && $owner == 0 && $(( 8#$mode & 8#1000 )) != 0 ]]; then
      path_error+=" others than its owner may write $part"
      return 1
    fi
  done
  path_error=""
}

# Before the service's first start there is no authority yet: a connection
# to its port starts the service, whose unit's root step makes one. The
# whole wait, the connection included, ends within the time it states, by
# the clock (the system's uptime), not by a count of tries.
start_hint="start the service once (systemctl start $service_unit.service) and run this again, or use --authority"
uptime_ms() { local uptime rest; read -r uptime rest < /proc/uptime; echo $(( 10#${uptime/./} * 10 )); }
seconds_of() { printf '%d.%03d' $(( $1 / 1000 )) $(( $1 % 1000 )); }
wait_for_authority() {
  local deadline left status
  deadline=$(( $(uptime_ms) + wait_seconds * 1000 ))
  echo "install-ca: no authority at $authority yet; starting the service through 127.0.0.1:$service_port" \
    "and waiting $wait_seconds seconds, until uptime $(seconds_of "$deadline") s"
  timeout "$wait_seconds" bash -p -c 'exec 3<> "/dev/tcp/127.0.0.1/$1"' sh "$service_port" 2>/dev/null \
    || fail "no authority certificate at $authority, and the service does not answer on 127.0.0.1:$service_port: $start_hint"
  while left=$(( deadline - $(uptime_ms) )); (( left > 0 )); do
    (( left < 500 )) || left=500
    sleep "$(seconds_of "$left")"
    status=0
    check_authority_path || status=$?
    (( status == 0 )) && return 0
    (( status == 2 )) || fail "$path_error"
  done
  fail "no authority certificate at $authority: the service made none within $wait_seconds seconds; $start_hint"
}

# The authority is there and root's, waiting for the service's first one in
# a plain run; --auto (at the service's start, in Vumo) starts nothing.
find_authority() {
  local status=0
  check_authority_path || status=$?
  if (( status == 2 && do_auto )); then
    fail "no authority certificate at $authority yet, and --auto does not start the service: $start_hint"
  elif (( status == 2 )); then
    wait_for_authority
  elif (( status != 0 )); then
    fail "$path_error"
  fi
}

# Tag, length and content of DER bytes, space-separated ("30 63 ..."); every
# length here is below 128.
tlv() { # tag, content bytes
  local -a bytes=($2)
  (( ${#bytes[@]} < 128 )) || fail "a name constraint too long for a short DER length"
  printf '%s %02x %s' "$1" "${#bytes[@]}" "${bytes[*]}"
}
ascii() { printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' ' '; }

# Reads and checks the authority into $cert (PEM, encoded here) and its
# $fingerprint; fails unless it is one that may be trusted.
load_authority() {
  # Work on a copy of our own, read without following a link, and no more
  # than a certificate's worth.
  local max_size=65536 raw=$work/authority.raw read_error only_one
  read_error=$(LC_ALL=C dd "if=$authority" iflag=fullblock,nofollow,nonblock,count_bytes "count=$((max_size + 1))" \
                 status=none < /dev/null 2>&1 > "$raw") || fail "cannot read $authority: ${read_error#dd: }"
  [[ $(stat -c %s "$raw") -le $max_size ]] || fail "$authority is larger than a certificate"

  # Only the certificate that is checked may be trusted, and other programs
  # read other blocks of a file (NSS takes a label in any case, OpenSSL and
  # GnuTLS also "X509 CERTIFICATE"): so the file must be one certificate and
  # nothing else, PEM or DER, and what is checked and trusted is a copy
  # encoded here from its DER bytes.
  der=$work/authority.der
  cert=$work/authority.pem
  only_one="$authority must hold exactly one certificate and nothing else"
  if LC_ALL=C grep -qai -- '-----begin' "$raw"; then
    tr -d '\000' < "$raw" | cmp -s - "$raw" || fail "$only_one"
    LC_ALL=C grep -qzP '\A-----BEGIN CERTIFICATE-----\r?\n([A-Za-z0-9+/=]+\r?\n)+-----END CERTIFICATE-----(\r?\n)?\z' "$raw" \
      || fail "$only_one"
    sed '1d;$d' "$raw" | tr -d '\r\n' | base64 -d > "$der" 2>/dev/null || fail "$only_one"
  else
    cp "$raw" "$der"
  fi
  openssl x509 -inform DER -in "$der" -outform DER -out "$work/again.der" 2>/dev/null \
    || fail "$authority is not a certificate"
  # Whatever follows the certificate's DER, or encodes it otherwise, shows here.
  cmp -s "$der" "$work/again.der" || fail "$only_one"
  openssl x509 -inform DER -in "$der" -out "$cert" || fail "cannot encode the certificate of $authority"
  openssl x509 -in "$cert" -noout -ext basicConstraints 2>/dev/null | grep -q 'CA:TRUE' \
    || fail "$authority is not a certificate authority"

  # The name-constraints extension exactly as the service writes it: marked
  # critical; permitted subtrees, in this order, the host alias, localhost,
  # 127.0.0.1/32 and ::1/128; no minimum or maximum; no excluded subtrees.
  local v4="7f 00 00 01 ff ff ff ff" v6 constraints
  v6="$(printf '00 %.0s' {1..15})01 $(printf 'ff %.0s' {1..16})"
  constraints=$(tlv 30 "$(tlv a0 "$(tlv 30 "$(tlv 82 "$(ascii "$alias_name")")") $(tlv 30 "$(tlv 82 "$(ascii localhost)")") \
$(tlv 30 "$(tlv 87 "$v4")") $(tlv 30 "$(tlv 87 "$v6")")")")
  constraints_extension=$(tlv 30 "06 03 55 1d 1e 01 01 ff $(tlv 04 "$constraints")")
  # The extended key usage as the service writes it: not critical, server
  # authentication (1.3.6.1.5.5.7.3.1) and nothing else.
  usage_extension=$(tlv 30 "06 03 55 1d 25 $(tlv 04 "$(tlv 30 "06 08 2b 06 01 05 05 07 03 01")")")
  der_bytes=" $(od -An -v -tx1 < "$der" | tr -s ' \n' ' ') "

  fingerprint=$(sha256_of "$cert")
  [[ -n $fingerprint ]] || fail "cannot take the fingerprint of $authority"
  if service_authority; then
    :
  elif recorded "$fingerprint"; then
    :
  elif owned_here "$store_copy" && [[ $(sha256_of "$store_copy" 2>/dev/null) == "$fingerprint" ]]; then
    # Trusted by a run from before the record: it is recorded now, and so
    # stays trusted for users until the service renews it.
    if [[ $EUID -eq 0 ]]; then write_record "$fingerprint"; fi
  else
    fail "$authority is not limited to the service's names ($alias_name, localhost, 127.0.0.1, ::1)" \
      "and to server certificates, and was not trusted here before; not trusting it"
  fi
}

# Compared as DER bytes, not as openssl's text: that text prints names as
# they are, line breaks included, so an entry could pose as several.
# The extension's identifier occurs once in the whole certificate, inside
# the expected bytes, and openssl takes it for the certificate's own
# extension: then that extension is exactly the expected one.
has_extension() { # identifier bytes, expected extension, openssl's name, openssl's heading
  [[ $(grep -o " $1 " <<< "$der_bytes" | wc -l) -eq 1 ]] || return 1
  [[ $der_bytes == *" $2 "* ]] || return 1
  openssl x509 -in "$cert" -noout -ext "$3" 2>/dev/null | head -n 1 | grep -qx -- "$4"
}
service_authority() {
  has_extension "06 03 55 1d 1e" "$constraints_extension" nameConstraints 'X509v3 Name Constraints: critical' \
    && has_extension "06 03 55 1d 25" "$usage_extension" extendedKeyUsage 'X509v3 Extended Key Usage: *'
}

# --- As root: the system trust store and the hosts file ------------------------

# Maps the alias to 127.0.0.1 in the hosts file.
edit_hosts() {
  local edited=$work/hosts state=missing
  [[ -f $hosts_file ]] || fail "no hosts file at $hosts_file"
  awk -v name="$alias_name" -v check=0 "$hosts_awk" "$hosts_file" > "$edited" || fail "cannot read $hosts_file"
  awk -v name="$alias_name" -v check=1 "$hosts_awk" "$hosts_file" && state=present
  if [[ $state == present ]] && cmp -s "$edited" "$hosts_file"; then
    echo "install-ca: $alias_name already maps to 127.0.0.1 in $hosts_file"
  else
    [[ $state == present ]] || printf '127.0.0.1 %s\n' "$alias_name" >> "$edited"
    replace_hosts "$edited"
    echo "install-ca: $alias_name maps to 127.0.0.1 in $hosts_file"
  fi
}

# The fingerprint of a certificate file, PEM or DER; nothing when it holds none.
any_fingerprint() {
  { openssl x509 -in "$1" -noout -fingerprint -sha256 2>/dev/null \
      || openssl x509 -inform DER -in "$1" -noout -fingerprint -sha256 2>/dev/null; } | sed 's/^[^=]*=//'
}

if [[ $EUID -eq 0 && $do_remove -eq 1 ]]; then
  # Marked first: a run with --auto from now on (the service's start, an
  # upgrade) leaves the trust out.
  write_mark
  echo "install-ca: the trust is taken back; runs with --auto leave it out until a run without ($removed_mark)"
  if [[ $do_system -eq 1 ]]; then
    # The record names what is in the store: the copy's authority goes from
    # both, and so does the service's own (trusted without the store's copy
    # no more), once the store no longer has it.
    gone=()
    if [[ -f $store_copy ]]; then gone+=("$(any_fingerprint "$store_copy" || true)"); fi
    if check_authority_path; then gone+=("$(any_fingerprint "$authority" || true)"); fi
    if [[ -e $store_copy || -L $store_copy ]]; then
      rm -f -- "$store_copy" || fail "cannot remove $store_copy"
      update_store
      echo "install-ca: removed from the system store ($store_copy)"
    else
      echo "install-ca: not in the system store ($store_copy)"
    fi
    if [[ -e $record || -L $record ]]; then write_record "" "${gone[@]}"; fi
  fi
  # The hosts line is the package's, not part of the trust: without it the
  # service's name stops resolving for every user.
  exit 0
fi

if [[ $EUID -eq 0 ]]; then
  find_authority
  load_authority
  (( do_auto )) || clear_mark
  if [[ $do_system -eq 1 ]]; then
    # Quick when nothing changed: the unit's root step runs at every start.
    if owned_here "$store_copy" && cmp -s -- "$cert" "$store_copy" && recorded "$fingerprint" \
      && [[ ! -e $update_mark && ! -L $update_mark ]]; then
      echo "install-ca: already trusted in the system store ($store_copy)"
    else
      mkdir -p -- "$trust_dir" "$certs_dir" 2>/dev/null && [[ -w $trust_dir && -w $certs_dir ]] \
        || fail "cannot write to $trust_dir and $certs_dir (use --no-system to leave the system store alone)"
      replaced=""
      if [[ -f $store_copy ]]; then replaced=$(any_fingerprint "$store_copy" || true); fi
      # Recorded first: whatever happens next, purge finds the copy.
      recorded "$fingerprint" || write_record "$fingerprint"
      tmp=$(mktemp "$trust_dir/.$trust_name.XXXXXX")
      cp -- "$cert" "$tmp" && chmod 644 "$tmp" && mv -f -- "$tmp" "$store_copy" \
        || { rm -f -- "$tmp"; fail "cannot write $store_copy"; }
      # The record names what is in the store: the authority replaced is
      # trusted no more.
      if [[ -n $replaced && $replaced != "$fingerprint" ]]; then write_record "" "$replaced"; fi
      rm -f -- "$update_mark" && : > "$update_mark" || fail "cannot write $update_mark"
      update_store
      rm -f -- "$update_mark"
      echo "install-ca: trusted in the system store ($store_copy)"
    fi
  fi
  if [[ $do_hosts -eq 1 ]]; then edit_hosts; fi
  exit 0
fi

# --- As a user: that user's own NSS databases ----------------------------------

# Printable characters alone reach the terminal.
printable() { LC_ALL=C tr -c '[:print:]\n' '?'; }

# Runs one step on a database (certutil loads the PKCS#11 modules the
# database lists, which may hang or fork), in a session of its own and
# bounded: when its time is up, its process group is ended. Its input is
# /dev/null or a file of ours; its output, in $step_out, and its errors go
# into files of its own, so that nothing it leaves behind holds the tool or
# writes into what a later step says. On failure $step_error tells why.
steps=0
step() { # [--input FILE] command...
  local input=/dev/null status=0 err
  if [[ $1 == --input ]]; then input=$2; shift 2; fi
  steps=$(( steps + 1 ))
  step_out=$work/step$steps.out err=$work/step$steps.err
  step_timed_out=0
  setsid -w timeout -k 5 "$step_seconds" "$@" < "$input" > "$step_out" 2> "$err" || status=$?
  # 124: stopped when its time was up; 137: killed after it ignored that.
  if (( status == 124 || status == 137 )); then
    step_timed_out=1
    step_error="a step did not end within $step_seconds seconds and was stopped: $*"
  elif (( status != 0 )); then
    step_error="$1 failed (exit status $status): $(grep -v '^[[:space:]]*$' "$err" | tail -n 1 | head -c 300 | printable)"
  fi
  return "$status"
}

# Takes every entry under the nickname out of one database; sets removed, or
# db_error. A database holds a few at most: one that still lists it after as
# many removals does not remove it (a module the user lists can end certutil
# with success).
nss_remove() { # dir
  local dir=$1 count=0 status
  removed=0
  while :; do
    status=0
    step certutil -L -d "sql:$dir" -n "$nickname" || status=$?
    if (( step_timed_out )); then db_error=$step_error; return 1; fi
    (( status == 0 )) || return 0
    if (( count++ >= max_removals )); then
      db_error="it still lists \"$nickname\" after $max_removals removals; certutil does not remove it"
      return 1
    fi
    step certutil -D -d "sql:$dir" -n "$nickname" || { db_error=$step_error; return 1; }
    removed=1
  done
}

# Adds the authority to one database, making the database when there is
# none, in place of the one under its nickname; sets db_error.
nss_add() { # dir
  local dir=$1 listed=$work/listed.pem
  if [[ ! -e $dir/cert9.db ]]; then
    # The database is the user's alone, as when Chromium makes it.
    (umask 077 && mkdir -p -- "$dir") 2>/dev/null || { db_error="cannot make the folder $dir"; return 1; }
    step certutil -N -d "sql:$dir" --empty-password || { db_error="cannot make the database: $step_error"; return 1; }
  fi
  nss_remove "$dir" || return 1
  step --input "$cert" certutil -A -d "sql:$dir" -t "C,," -n "$nickname" || { db_error=$step_error; return 1; }
  # certutil can end with success having added nothing: the database must
  # now list this very authority (whatever a module printed before it).
  if step certutil -L -d "sql:$dir" -n "$nickname" -a \
     && sed 's/^.*\(-----BEGIN CERTIFICATE-----\)/\1/' "$step_out" > "$listed" \
     && [[ $(sha256_of "$listed" 2>/dev/null) == "$fingerprint" ]]; then
    echo "install-ca: trusted in NSS database $dir"
    return 0
  fi
  if (( step_timed_out )); then db_error=$step_error; else db_error="certutil -L does not list it after adding it"; fi
  return 1
}

# Whether a database holds the Vumo authority and nothing else (or nothing
# at all): only its own three files, no module, no key, and no certificate
# under another nickname. An earlier release made ~/.pki/nssdb so, where
# Chromium then looks alone.
only_ours() { # dir
  local dir=$1 name
  [[ -d $dir && ! -L $dir ]] || return 1
  for name in "$dir"/* "$dir"/.[!.]*; do
    [[ -e $name || -L $name ]] || continue
    case ${name##*/} in cert9.db | key4.db | pkcs11.txt) [[ -f $name && ! -L $name ]] || return 1 ;; *) return 1 ;; esac
  done
  [[ -f $dir/cert9.db ]] || return 1
  # A module would be loaded by the steps below: any library but NSS's own.
  ! grep -q '^[[:space:]]*library=[[:space:]]*[^[:space:]]' "$dir/pkcs11.txt" 2>/dev/null || return 1
  step certutil -K -d "sql:$dir" && return 1
  grep -q 'no keys found' "$step_out" || return 1
  step certutil -L -d "sql:$dir" || return 1
  while IFS= read -r name; do
    [[ -z $name || $name == "$nickname" ]] || return 1
  done < <(tail -n +5 "$step_out" | sed -E 's/[[:space:]]+[^[:space:]]+[[:space:]]*$//')
}

# The user's databases, each once: Chromium's and every Firefox profile's.
# Chromium on Debian 12 reads ~/.pki/nssdb when that folder is there, and
# else ~/.local/share/pki/nssdb: made here only when neither is. Where an
# earlier release made ~/.pki/nssdb for the Vumo authority alone while the
# user has a database of their own in ~/.local/share, the earlier one is
# set aside (renamed, kept) once the other holds the authority, so that
# Chromium reads the user's own again.
pki_db=$home/.pki/nssdb shared_db=$home/.local/share/pki/nssdb
set_aside=""
declare -A listed_dbs=()
databases=()
add_database() {
  local real
  real=$(realpath -m -- "$1")
  [[ -z ${listed_dbs[$real]+set} ]] || return 0
  listed_dbs[$real]=1
  databases+=("$1")
}
if [[ -n $nss_db ]]; then
  add_database "$nss_db"
elif (( do_remove )); then
  add_database "$pki_db"
  add_database "$shared_db"
elif [[ -d $pki_db && -d $shared_db ]] && only_ours "$pki_db"; then
  add_database "$shared_db"
  set_aside=$pki_db
elif [[ -d $pki_db ]]; then
  add_database "$pki_db"
else
  add_database "$shared_db"
fi
# Firefox keeps one database per profile, in either folder (Firefox ESR
# makes new profiles in ~/.config/mozilla/firefox): the profiles that hold
# one of these files. One that never ran gets a database, which Firefox then
# uses; to take the authority out, only those with one count.
if (( do_remove )); then profile_files=(cert9.db); else profile_files=(cert9.db prefs.js times.json); fi
for folder in "$home/.mozilla/firefox" "$home/.config/mozilla/firefox"; do
  for profile in "$folder"/*/; do
    [[ -d $profile ]] || continue
    profile=${profile%/}
    for file in "${profile_files[@]}"; do
      if [[ -e $profile/$file ]]; then add_database "$profile"; break; fi
    done
  done
done

# A database that fails (another program holds it, a module of the user's
# fails or hangs) is named, and the others are still done.
failed=0
if (( do_remove )); then
  for db in "${databases[@]}"; do
    [[ -e $db/cert9.db ]] || continue
    if nss_remove "$db"; then
      if (( removed )); then
        echo "install-ca: removed from NSS database $db"
      else
        echo "install-ca: not in NSS database $db"
      fi
    else
      say_error 4 "install-ca: cannot take the authority out of the NSS database $db: $db_error"
      failed=1
    fi
  done
  write_mark
  echo "install-ca: runs with --auto (Vumo's at its start) leave it out until a run without ($removed_mark)"
  exit "$failed"
fi

# Sets the earlier release's database aside under a name of its own; where
# that fails, it gets the authority as Chromium still reads it.
set_aside_database() {
  local aside=$set_aside.moved-by-vumo n=0
  while [[ -e $aside || -L $aside ]]; do n=$(( n + 1 )); aside=$set_aside.moved-by-vumo.$n; done
  if mv -T -- "$set_aside" "$aside" 2>/dev/null; then
    echo "install-ca: set $set_aside aside as $aside: it held only the Vumo authority and kept Chromium from" \
      "reading $shared_db, which now holds it"
  elif ! nss_add "$set_aside"; then
    say_error 4 "install-ca: cannot trust the authority in the NSS database $set_aside: $db_error"
    failed=1
  fi
}

find_authority
load_authority
(( do_auto )) || clear_mark
for db in "${databases[@]}"; do
  if nss_add "$db"; then
    [[ -z $set_aside || $db != "$shared_db" ]] || set_aside_database
  else
    say_error 4 "install-ca: cannot trust the authority in the NSS database $db: $db_error"
    failed=1
    # Chromium still reads the earlier one, which is left where it is.
    if [[ -n $set_aside && $db == "$shared_db" ]]; then
      echo "install-ca: $set_aside stays where Chromium reads it: $shared_db could not take the authority"
      if ! nss_add "$set_aside"; then
        say_error 4 "install-ca: cannot trust the authority in the NSS database $set_aside: $db_error"
      fi
    fi
  fi
done
exit "$failed"
