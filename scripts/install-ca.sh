#!/usr/bin/env bash
# Makes browsers on this machine trust the local Vumo service:
#  - adds the service's generated certificate authority to the system trust
#    store (update-ca-certificates: curl, wget, most command-line tools),
#  - adds it to the user's NSS database, which Chromium reads, and to every
#    Firefox profile of that user,
#  - maps the service's host alias to 127.0.0.1 in the hosts file.
# Run it as root once the service has started once (it creates the
# authority). Safe to run again: the old certificate is replaced, no second
# hosts line is written.
#
# The authority comes from the service's tree, which the service's user owns;
# a compromised service could put an authority of its own there. So only an
# authority limited to the service's own names is trusted: one carrying the
# critical name constraints the service writes (nothing but the host alias,
# localhost, 127.0.0.1 and ::1). An older authority without them is trusted
# only when root trusted it before: its SHA-256 fingerprint is in root's
# record, or it is the copy an earlier run put into the system trust store.
set -euo pipefail

alias_name=local.vumo.orlaxe.ch
nickname="Vumo local service authority"
trust_name=vumo-service-ca.crt

record_default=/var/lib/vumo-trust/trusted-authorities

usage() {
  cat <<EOF
usage: $0 [options]

  --authority FILE   the service's authority certificate (env VUMO_CA_FILE;
                     default \$OX_SYSTEM_ROOT/Library/Application Support/Orlaxe/
                     Vumo-Service/configuration/vumo-service-ca.crt with
                     OX_SYSTEM_ROOT=/var/lib/vumo)
  --home DIR         the user whose browsers get it (env VUMO_USER_HOME; default
                     the invoking user's home, also under sudo)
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
do_system=1
do_hosts=1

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
    -h|--help) usage; exit 0 ;;
    *) usage >&2; echo >&2; fail "unknown option: $1" ;;
  esac
done

# Under sudo the browsers to set up are the invoking user's, not root's.
owner=""
if [[ -z $home ]]; then
  if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
    home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
    [[ -n $home ]] || fail "cannot find the home of $SUDO_USER"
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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
# a certificate's worth is taken.
max_size=65536
copy=$work/authority.pem
read_authority=(timeout 30 dd "if=$authority" iflag=fullblock,nofollow,nonblock,count_bytes
                "count=$((max_size + 1))" status=none)
if [[ $(id -u) -eq 0 ]]; then
  reader=$(other_owner "$authority")
  if [[ -n $reader ]]; then
    # That user's own group, never the group the tree happens to carry.
    reader_group=$(getent passwd "$reader" | cut -d: -f4)
    read_authority=(setpriv "--reuid=$reader" "--regid=${reader_group:-65534}" --clear-groups -- "${read_authority[@]}")
  fi
fi
if ! read_error=$(LC_ALL=C "${read_authority[@]}" 2>&1 > "$copy"); then
  [[ $read_error == *"No such file or directory"* ]] \
    && fail "no authority certificate at $authority (start the service once to create it, or use --authority)"
  fail "cannot read $authority: ${read_error#dd: }"
fi
[[ $(stat -c %s "$copy") -le $max_size ]] || fail "$authority is larger than a certificate"
openssl x509 -in "$copy" -noout 2>/dev/null || fail "$authority is not a PEM certificate"
[[ $(grep -c -- '-----BEGIN CERTIFICATE-----' "$copy") -eq 1 ]] \
  || fail "$authority must hold exactly one certificate"
openssl x509 -in "$copy" -noout -ext basicConstraints 2>/dev/null | grep -q 'CA:TRUE' \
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
expected_extension=$(tlv 30 "06 03 55 1d 1e 01 01 ff $(tlv 04 "$constraints")")

# Compared as DER bytes, not as openssl's text: that text prints names as
# they are, line breaks included, so an entry could pose as several.
# The extension's identifier occurs once in the whole certificate, inside
# the expected bytes, and openssl takes it for the certificate's own
# name-constraints extension: then that extension is exactly the expected one.
name_constrained() {
  local der
  der=$(openssl x509 -in "$1" -outform DER | od -An -v -tx1 | tr -s ' \n' ' ') || return 1
  [[ $(grep -o ' 06 03 55 1d 1e ' <<< "$der" | wc -l) -eq 1 ]] || return 1
  [[ $der == *" $expected_extension "* ]] || return 1
  openssl x509 -in "$1" -noout -ext nameConstraints 2>/dev/null | grep -q '^X509v3 Name Constraints: critical$'
}

sha256_of() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/^[^=]*=//'; }
# A record counts only when it is root's (or, without root, the caller's own).
owned_here() {
  [[ -f $1 && ! -L $1 ]] || return 1
  local info
  info=$(stat -c '%u %a' -- "$1") || return 1
  [[ ${info% *} == 0 || ${info% *} == "$(id -u)" ]] && (( (8#${info#* } & 8#022) == 0 ))
}

fingerprint=$(sha256_of "$copy")
[[ -n $fingerprint ]] || fail "cannot take the fingerprint of $authority"
record_it=0
if name_constrained "$copy"; then
  :
elif owned_here "$record" && grep -qxF -- "$fingerprint" "$record"; then
  :
elif owned_here "$trust_dir/$trust_name" && [[ $(sha256_of "$trust_dir/$trust_name" 2>/dev/null) == "$fingerprint" ]]; then
  # Trusted by a run from before the record: it is recorded now, and so stays
  # trusted for further users until the service renews it.
  record_it=1
else
  fail "$authority is not limited to the service's names ($alias_name, localhost, 127.0.0.1, ::1) and was not trusted here before; not trusting it"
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

command -v certutil >/dev/null || fail "certutil is missing (apt-get install libnss3-tools)"

# Adds the authority to one NSS database, creating the database when absent.
# An earlier copy under the same nickname is removed first.
nss_add() {
  local dir=$1
  if [[ ! -e $dir/cert9.db ]]; then
    # The database is the user's alone, as when Chromium makes it.
    "${as_owner[@]}" sh -c 'umask 077 && mkdir -p "$1"' sh "$dir" || fail "cannot make the folder $dir"
    "${as_owner[@]}" certutil -N -d "sql:$dir" --empty-password >/dev/null || fail "cannot create the NSS database $dir"
  fi
  while "${as_owner[@]}" certutil -L -d "sql:$dir" -n "$nickname" >/dev/null 2>&1; do
    "${as_owner[@]}" certutil -D -d "sql:$dir" -n "$nickname" || fail "cannot remove the old \"$nickname\" from $dir"
  done
  # Read from root's copy, handed over open.
  "${as_owner[@]}" certutil -A -d "sql:$dir" -t "C,," -n "$nickname" < "$copy" \
    || fail "cannot add the authority to the NSS database $dir"
  echo "install-ca: trusted in NSS database $dir"
}

nss_add "$nss_db"

# Firefox keeps one NSS database per profile; a profile that never ran gets
# one now, which Firefox then uses.
shopt -s nullglob
for profile in "$home"/.mozilla/firefox/*/; do
  profile=${profile%/}
  if [[ -e $profile/cert9.db || -e $profile/prefs.js || -e $profile/times.json ]]; then
    nss_add "$profile"
  fi
done
shopt -u nullglob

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
  cp "$copy" "$tmp" && chmod 644 "$tmp" && mv -f "$tmp" "$trust_dir/$trust_name" \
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
