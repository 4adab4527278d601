#!/usr/bin/env bash
# Makes browsers on this machine trust the local Vumo service:
#  - adds the service's generated certificate authority to the system trust
#    store (update-ca-certificates: curl, wget, most command-line tools),
#  - adds it to the user's NSS database, which Chromium reads, and to every
#    Firefox profile of that user,
#  - maps the service's host alias to 127.0.0.1 in the hosts file.
# Run it as root for a practice user (sudo from that user's session, or
# --home); when the service never ran, a connection to its port starts it,
# and it makes the authority. Safe to run again: the old certificate is
# replaced, no second hosts line is written. --remove takes the authority out
# of the user's NSS databases again.
#
# The authority comes from the service's tree, which the service's user owns;
# a compromised service could put an authority of its own there. So only an
# authority limited to the service's own names is trusted: one carrying the
# critical name constraints the service writes (nothing but the host alias,
# localhost, 127.0.0.1 and ::1) and the usage for server certificates alone.
# An older authority without them is trusted only when root trusted it
# before: its SHA-256 fingerprint is in root's record, or it is the copy an
# earlier run put into the system trust store. What is trusted is always a
# copy this script encoded itself from the one certificate it checked.
set -euo pipefail

alias_name=local.vumo.orlaxe.ch
nickname="Vumo local service authority"
trust_name=vumo-service-ca.crt
service_unit=ch.orlaxe.vumo.j4.launchd

record_default=/var/lib/vumo-trust/trusted-authorities

usage() {
  cat <<EOF
usage: $0 [options]

  --authority FILE   the service's authority certificate (env VUMO_CA_FILE;
                     default \$OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/
                     Vumo-Service/configuration/vumo-service-ca.crt with
                     OX_SYSTEM_ROOT=/var/lib/vumo); when it is missing, a
                     connection to the service's port on 127.0.0.1 (env
                     VUMO_SERVICE_PORT; default 8743) starts the service,
                     which makes it
  --home DIR         the user whose browsers get it (env VUMO_USER_HOME); as
                     root, the home of the user who called sudo or pkexec;
                     otherwise --home is needed (--home /root for root's own)
  --nss-db DIR       Chromium's NSS database (env VUMO_NSS_DB; default
                     <home>/.pki/nssdb)
  --nickname NAME    its name in the NSS databases (default "$nickname")
  --trust-dir DIR    where the system trust store takes local authorities
                     (env VUMO_TRUST_DIR; default /usr/local/share/ca-certificates)
  --certs-dir DIR    the trust store update-ca-certificates writes
                     (env VUMO_CERTS_DIR; default /etc/ssl/certs)
  --hooks-dir DIR    hooks update-ca-certificates runs (env VUMO_CA_HOOKS_DIR;
                     default /etc/ca-certificates/update.d)
  --hosts-file FILE  the hosts file (env OX_HOSTS_FILE; default /etc/hosts)
  --trust-record FILE
                     root's record of the fingerprints of older authorities
                     without name constraints that it trusted (env
                     VUMO_TRUST_RECORD; default $record_default)
  --nss-only         only the user's NSS databases (Chromium and Firefox)
  --no-system        leave the system trust store alone
  --no-hosts         leave the hosts file alone
  --remove           take the authority out of the user's NSS databases
                     (Chromium and Firefox) instead; the system trust store
                     and the hosts file stay as they are
  -h, --help         this text
EOF
}

fail() {
  echo "install-ca: $*" >&2
  exit 1
}

need_value() {
  [[ $# -ge 2 && -n $2 ]] || fail "option $1 needs a value"
}

system_root=${OX_SYSTEM_ROOT:-/var/lib/vumo}
authority=${VUMO_CA_FILE:-$system_root/Library/Application Support/Orlaxe/Vumo-Service/configuration/vumo-service-ca.crt}
home=${VUMO_USER_HOME:-}
nss_db=${VUMO_NSS_DB:-}
trust_dir=${VUMO_TRUST_DIR:-/usr/local/share/ca-certificates}
certs_dir=${VUMO_CERTS_DIR:-/etc/ssl/certs}
hooks_dir=${VUMO_CA_HOOKS_DIR:-/etc/ca-certificates/update.d}
hosts_file=${OX_HOSTS_FILE:-/etc/hosts}
record=${VUMO_TRUST_RECORD:-$record_default}
service_port=${VUMO_SERVICE_PORT:-8743}
do_system=1
do_hosts=1
do_remove=0

while [[ $# -gt 0 ]]; do
  case $1 in
    --authority) need_value "$@"; authority=$2; shift 2 ;;
    --home) need_value "$@"; home=$2; shift 2 ;;
    --nss-db) need_value "$@"; nss_db=$2; shift 2 ;;
    --nickname) need_value "$@"; nickname=$2; shift 2 ;;
    --trust-dir) need_value "$@"; trust_dir=$2; shift 2 ;;
    --certs-dir) need_value "$@"; certs_dir=$2; shift 2 ;;
    --hooks-dir) need_value "$@"; hooks_dir=$2; shift 2 ;;
    --hosts-file) need_value "$@"; hosts_file=$2; shift 2 ;;
    --trust-record) need_value "$@"; record=$2; shift 2 ;;
    --nss-only) do_system=0; do_hosts=0; shift ;;
    --no-system) do_system=0; shift ;;
    --no-hosts) do_hosts=0; shift ;;
    --remove) do_remove=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; echo >&2; fail "unknown option: $1" ;;
  esac
done
[[ $service_port =~ ^[0-9]{1,5}$ ]] || fail "VUMO_SERVICE_PORT is not a port number: $service_port"

# As root, the browsers to set up are those of the user who called sudo or
# pkexec. Without either (su -c, a root log-in) root's own are set up only
# when asked for: the practice user's browser would miss the authority.
owner=""
if [[ -z $home ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    user=""
    if [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
      user=$SUDO_USER
    elif [[ -n ${PKEXEC_UID:-} && $PKEXEC_UID != 0 ]]; then
      user=$PKEXEC_UID
    fi
    [[ -n $user ]] || fail "as root without sudo, name the practice user's home with --home," \
      "for example: su -c '$0 --home /home/practice' (--home /root sets up root's own browsers)"
    home=$(getent passwd "$user" | cut -d: -f6) || true
    [[ -n $home ]] || fail "cannot find the home of $user; use --home"
  else
    home=${HOME:-}
    [[ -n $home ]] || fail "HOME is not set; use --home"
  fi
fi
[[ -d $home ]] || fail "no such home directory: $home"
# The databases in a user's home are that user's: as root, they are made and
# changed with the rights of the home's owner, so that nothing planted in the
# home leads root's hand elsewhere, and the user can use what was made.
as_owner=()
if [[ $(id -u) -eq 0 ]]; then
  owner=$(stat -c %u:%g "$home")
  [[ ${owner%:*} != 0 ]] && as_owner=(setpriv "--reuid=${owner%:*}" "--regid=${owner#*:}" --clear-groups --)
fi
nss_db=${nss_db:-$home/.pki/nssdb}

command -v openssl >/dev/null || fail "openssl is missing (apt-get install openssl)"
command -v certutil >/dev/null || fail "certutil is missing (apt-get install libnss3-tools)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a step with the rights of the home's owner, in a session of its own:
# without a controlling terminal, nothing it runs or loads (certutil loads the
# PKCS#11 modules the user lists) can push keystrokes into root's shell. Its
# input is /dev/null or a pipe from us; its output and errors come back
# through a pipe.
as_user() { # [--input FILE] command...
  local input=/dev/null
  if [[ $1 == --input ]]; then input=$2; shift 2; fi
  cat -- "$input" | setsid -w "${as_owner[@]}" "$@" 2>&1 | cat
}

# Firefox keeps one NSS database per profile: the profiles holding one of
# the given files, listed with the user's rights.
firefox_profiles() { # file...
  as_user sh -c 'home=$1; shift
    for profile in "$home"/.mozilla/firefox/*/; do
      profile=${profile%/}
      for file in "$@"; do
        if [ -e "$profile/$file" ]; then printf "%s\n" "$profile"; break; fi
      done
    done' sh "$home" "$@"
}

# Takes every entry under the nickname out of one NSS database.
nss_remove() {
  local dir=$1
  removed=0
  while as_user certutil -L -d "sql:$dir" -n "$nickname" >/dev/null; do
    as_user certutil -D -d "sql:$dir" -n "$nickname" || fail "cannot remove \"$nickname\" from $dir"
    removed=1
  done
}

if [[ $do_remove -eq 1 ]]; then
  profiles=$(firefox_profiles cert9.db) || fail "cannot list the Firefox profiles in $home"
  while IFS= read -r dir; do
    # A database that is not there is not made just to be emptied.
    [[ -n $dir ]] && as_user test -e "$dir/cert9.db" || continue
    nss_remove "$dir"
    if [[ $removed -eq 1 ]]; then
      echo "install-ca: removed from NSS database $dir"
    else
      echo "install-ca: not in NSS database $dir"
    fi
  done <<< "$nss_db"$'\n'"$profiles"
  exit 0
fi

# --- The authority -------------------------------------------------------------

# The first owner other than root on a path (a uid), empty when root owns
# every part of it. Nothing below that point is root's to follow.
other_owner() {
  local path=$1 part="" name owner names
  [[ $path == /* ]] || path=$PWD/$path
  IFS=/ read -r -d '' -a names < <(printf '%s' "$path") || true
  for name in "${names[@]}"; do
    [[ -z $name ]] && continue
    part=$part/$name
    owner=$(stat -c %u -- "$part" 2>/dev/null) || return 0
    [[ $owner == 0 ]] || { echo "$owner"; return 0; }
  done
}

# Work on a copy of our own. As root, the file is read with the rights of
# the user who owns that part of its path (the service's user), so a link
# planted there reaches nothing that user could not read anyway; the file
# itself must not be a link, a FIFO cannot stall the read, and no more than
# a certificate's worth is taken. The reader, too, runs in a session of its
# own, and its output goes to root's file.
max_size=65536
raw=$work/authority.raw
read_error=""
read_authority() {
  local reader reader_group
  local -a read_as=()
  if [[ $(id -u) -eq 0 ]]; then
    reader=$(other_owner "$authority")
    if [[ -n $reader ]]; then
      # That user's own group, never the group the tree happens to carry.
      reader_group=$(getent passwd "$reader" | cut -d: -f4) || true
      read_as=(setpriv "--reuid=$reader" "--regid=${reader_group:-65534}" --clear-groups --)
    fi
  fi
  read_error=$(LC_ALL=C setsid -w "${read_as[@]}" timeout 30 dd "if=$authority" \
                 iflag=fullblock,nofollow,nonblock,count_bytes "count=$((max_size + 1))" status=none \
                 < /dev/null 2>&1 > "$raw")
}

# Before the service's first start there is no authority yet: a connection
# to its port starts the service, which makes one.
start_hint="start the service once (systemctl start $service_unit.service) and run this again, or use --authority"
wait_for_authority() {
  echo "install-ca: no authority at $authority yet; starting the service through 127.0.0.1:$service_port"
  timeout 5 bash -c 'exec 3<> "/dev/tcp/127.0.0.1/$1"' sh "$service_port" 2>/dev/null \
    || fail "no authority certificate at $authority, and the service does not answer on 127.0.0.1:$service_port: $start_hint"
  local tries
  for (( tries = 0; tries < 20; tries++ )); do
    sleep 0.5
    read_authority && return 0
    [[ $read_error == *"No such file or directory"* ]] || return 1
  done
  fail "no authority certificate at $authority: the service made none within 10 seconds; $start_hint"
}

if ! read_authority; then
  if [[ $read_error != *"No such file or directory"* ]] || ! wait_for_authority; then
    fail "cannot read $authority: ${read_error#dd: }"
  fi
fi
[[ $(stat -c %s "$raw") -le $max_size ]] || fail "$authority is larger than a certificate"

# Only the certificate that is checked may be trusted, and other programs
# read other blocks of a file (NSS takes a label in any case, OpenSSL and
# GnuTLS also "X509 CERTIFICATE"): so the file must be one certificate and
# nothing else, PEM or DER, and what is checked and trusted is a copy encoded
# here from its DER bytes.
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

# Space-separated DER bytes ("30 63 ...") of one tag, length and content;
# every length here is below 128.
tlv() { # tag, content bytes
  local -a bytes=($2)
  (( ${#bytes[@]} < 128 )) || fail "a name constraint too long for a short DER length"
  printf '%s %02x %s' "$1" "${#bytes[@]}" "${bytes[*]}"
}
ascii() { printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' ' '; }
# The name-constraints extension exactly as the service writes it: marked
# critical; permitted subtrees, in this order, the host alias, localhost,
# 127.0.0.1/32 and ::1/128; no minimum or maximum; no excluded subtrees.
v4="7f 00 00 01 ff ff ff ff"
v6="$(printf '00 %.0s' {1..15})01 $(printf 'ff %.0s' {1..16})"
constraints=$(tlv 30 "$(tlv a0 "$(tlv 30 "$(tlv 82 "$(ascii "$alias_name")")") $(tlv 30 "$(tlv 82 "$(ascii localhost)")") \
$(tlv 30 "$(tlv 87 "$v4")") $(tlv 30 "$(tlv 87 "$v6")")")")
constraints_extension=$(tlv 30 "06 03 55 1d 1e 01 01 ff $(tlv 04 "$constraints")")
# The extended key usage as the service writes it: not critical, server
# authentication (1.3.6.1.5.5.7.3.1) and nothing else.
usage_extension=$(tlv 30 "06 03 55 1d 25 $(tlv 04 "$(tlv 30 "06 08 2b 06 01 05 05 07 03 01")")")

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
der_bytes=" $(od -An -v -tx1 < "$der" | tr -s ' \n' ' ') "
service_authority() {
  has_extension "06 03 55 1d 1e" "$constraints_extension" nameConstraints 'X509v3 Name Constraints: critical' \
    && has_extension "06 03 55 1d 25" "$usage_extension" extendedKeyUsage 'X509v3 Extended Key Usage: *'
}

sha256_of() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^[^=]*=//'; }
# A record counts only when it is root's (or, without root, the caller's own).
owned_here() {
  [[ -f $1 && ! -L $1 ]] || return 1
  local info
  info=$(stat -c '%u %a' -- "$1") || return 1
  [[ ${info% *} == 0 || ${info% *} == "$(id -u)" ]] && (( (8#${info#* } & 8#022) == 0 ))
}

fingerprint=$(sha256_of "$cert")
[[ -n $fingerprint ]] || fail "cannot take the fingerprint of $authority"
record_it=0
if service_authority; then
  :
elif owned_here "$record" && grep -qxF -- "$fingerprint" "$record"; then
  :
elif owned_here "$trust_dir/$trust_name" && [[ $(sha256_of "$trust_dir/$trust_name" 2>/dev/null) == "$fingerprint" ]]; then
  # Trusted by a run from before the record: it is recorded now, and so stays
  # trusted for further users until the service renews it.
  record_it=1
else
  fail "$authority is not limited to the service's names ($alias_name, localhost, 127.0.0.1, ::1)" \
    "and to server certificates, and was not trusted here before; not trusting it"
fi
if [[ $record_it -eq 1 && $(id -u) -eq 0 ]]; then
  if [[ -e $record ]] && ! owned_here "$record"; then
    fail "$record is not root's alone; not recording $authority in it"
  fi
  mkdir -p -m 0755 "$(dirname "$record")" || fail "cannot make the folder of $record"
  next_record=$(mktemp "$record.XXXXXX") || fail "cannot write $record"
  { [[ -e $record ]] && cat "$record"; echo "$fingerprint"; } > "$next_record" \
    && chmod 644 "$next_record" && mv -f "$next_record" "$record" \
    || { rm -f "$next_record"; fail "cannot write $record"; }
fi

# --- NSS databases: Chromium's and Firefox's ---------------------------------

# Adds the authority to one NSS database, creating the database when absent.
# An earlier copy under the same nickname is removed first.
nss_add() {
  local dir=$1
  if ! as_user test -e "$dir/cert9.db"; then
    # The database is the user's alone, as when Chromium makes it.
    as_user sh -c 'umask 077 && mkdir -p "$1"' sh "$dir" || fail "cannot make the folder $dir"
    as_user certutil -N -d "sql:$dir" --empty-password >/dev/null || fail "cannot create the NSS database $dir"
  fi
  nss_remove "$dir"
  as_user --input "$cert" certutil -A -d "sql:$dir" -t "C,," -n "$nickname" \
    || fail "cannot add the authority to the NSS database $dir"
  echo "install-ca: trusted in NSS database $dir"
}

nss_add "$nss_db"

# A Firefox profile that never ran gets a database now, which Firefox then uses.
profiles=$(firefox_profiles cert9.db prefs.js times.json) || fail "cannot list the Firefox profiles in $home"
while IFS= read -r profile; do
  [[ -n $profile ]] && nss_add "$profile"
done <<< "$profiles"

# --- System trust store ------------------------------------------------------

if [[ $do_system -eq 1 ]]; then
  update=$(command -v update-ca-certificates || true)
  [[ -z $update && -x /usr/sbin/update-ca-certificates ]] && update=/usr/sbin/update-ca-certificates
  [[ -n $update ]] || fail "update-ca-certificates is missing (apt-get install ca-certificates)"
  # It changes into the certificates directory, so relative paths would break.
  trust_dir=$(realpath -m -- "$trust_dir")
  certs_dir=$(realpath -m -- "$certs_dir")
  hooks_dir=$(realpath -m -- "$hooks_dir")
  mkdir -p "$trust_dir" "$certs_dir" 2>/dev/null && [[ -w $trust_dir && -w $certs_dir ]] \
    || fail "cannot write to $trust_dir and $certs_dir (run as root, or use --nss-only)"
  tmp=$(mktemp "$trust_dir/.$trust_name.XXXXXX")
  cp "$cert" "$tmp" && chmod 644 "$tmp" && mv -f "$tmp" "$trust_dir/$trust_name" \
    || { rm -f "$tmp"; fail "cannot write $trust_dir/$trust_name"; }
  "$update" --localcertsdir "$trust_dir" --etccertsdir "$certs_dir" --hooksdir "$hooks_dir" >/dev/null \
    || fail "update-ca-certificates failed"
  echo "install-ca: trusted in the system store ($trust_dir/$trust_name)"
fi

# --- Host alias --------------------------------------------------------------

if [[ $do_hosts -eq 1 ]]; then
  [[ -f $hosts_file ]] || fail "no hosts file at $hosts_file"
  # Every line stays, except that the alias is taken off lines that send it
  # to another address; a line that maps it to 127.0.0.1 already counts.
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
  edited=$work/hosts
  awk -v name="$alias_name" -v check=0 "$hosts_awk" "$hosts_file" > "$edited" || fail "cannot read $hosts_file"
  state=missing
  awk -v name="$alias_name" -v check=1 "$hosts_awk" "$hosts_file" && state=present
  if [[ $state == present ]] && cmp -s "$edited" "$hosts_file"; then
    echo "install-ca: $alias_name already maps to 127.0.0.1 in $hosts_file"
  else
    [[ $state == present ]] || printf '127.0.0.1 %s\n' "$alias_name" >> "$edited"
    [[ -w $hosts_file ]] || fail "cannot write $hosts_file (run as root, or use --no-hosts)"
    # Replace it whole when we can; a hosts file that is a mount point (as in
    # containers) can only be rewritten in place.
    hosts_dir=$(dirname "$hosts_file")
    replaced=0
    if [[ -w $hosts_dir ]]; then
      next=$(mktemp "$hosts_dir/.hosts.XXXXXX")
      if cat "$edited" > "$next" && chmod --reference="$hosts_file" "$next" 2>/dev/null \
         && chown --reference="$hosts_file" "$next" 2>/dev/null && mv -f "$next" "$hosts_file" 2>/dev/null; then
        replaced=1
      else
        rm -f "$next"
      fi
    fi
    if [[ $replaced -eq 0 ]]; then
      cat "$edited" > "$hosts_file" || fail "cannot write $hosts_file"
    fi
    echo "install-ca: $alias_name maps to 127.0.0.1 in $hosts_file"
  fi
fi
