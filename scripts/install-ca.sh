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
set -euo pipefail

alias_name=local.vumo.orlaxe.ch
nickname="Vumo local service authority"
trust_name=vumo-service-ca.crt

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
# Databases we create as root must stay usable by the user who owns them.
if [[ $(id -u) -eq 0 ]]; then
  owner=$(stat -c %u:%g "$home")
  [[ $owner == 0:0 ]] && owner=""
fi
nss_db=${nss_db:-$home/.pki/nssdb}

[[ -f $authority ]] || fail "no authority certificate at $authority (start the service once to create it, or use --authority)"
command -v openssl >/dev/null || fail "openssl is missing (apt-get install openssl)"
openssl x509 -in "$authority" -noout 2>/dev/null || fail "$authority is not a PEM certificate"
[[ $(grep -c -- '-----BEGIN CERTIFICATE-----' "$authority") -eq 1 ]] \
  || fail "$authority must hold exactly one certificate"
openssl x509 -in "$authority" -noout -ext basicConstraints 2>/dev/null | grep -q 'CA:TRUE' \
  || fail "$authority is not a certificate authority"

# --- NSS databases: Chromium's and Firefox's ---------------------------------

command -v certutil >/dev/null || fail "certutil is missing (apt-get install libnss3-tools)"

# Adds the authority to one NSS database, creating the database when absent.
# An earlier copy under the same nickname is removed first.
nss_add() {
  local dir=$1 created=0 top
  if [[ ! -e $dir/cert9.db ]]; then
    if [[ ! -d $dir ]]; then
      # The topmost directory we create, to hand it to the user afterwards.
      top=$dir
      while [[ ! -d $(dirname "$top") ]]; do top=$(dirname "$top"); done
      # The database is the user's alone, as when Chromium makes it.
      (umask 077 && mkdir -p "$dir")
    else
      top=$dir
    fi
    certutil -N -d "sql:$dir" --empty-password >/dev/null || fail "cannot create the NSS database $dir"
    created=1
  fi
  while certutil -L -d "sql:$dir" -n "$nickname" >/dev/null 2>&1; do
    certutil -D -d "sql:$dir" -n "$nickname" || fail "cannot remove the old \"$nickname\" from $dir"
  done
  certutil -A -d "sql:$dir" -t "C,," -n "$nickname" -i "$authority" \
    || fail "cannot add the authority to the NSS database $dir"
  if [[ -n $owner && $created -eq 1 ]]; then
    chown -R "$owner" "$top"
  fi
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
  cp "$authority" "$tmp" && chmod 644 "$tmp" && mv -f "$tmp" "$trust_dir/$trust_name" \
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
  edited=$(mktemp)
  trap 'rm -f "$edited"' EXIT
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
