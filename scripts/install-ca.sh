#!/bin/bash -p
# Makes browsers on this machine trust the local Vumo service:
#  - adds the service's certificate authority to the system trust store
#    (update-ca-certificates: curl, wget, most command-line tools),
#  - adds it to the user's NSS database, which Chromium reads, and to every
#    Firefox profile of that user,
#  - maps the service's host alias to 127.0.0.1 in the hosts file.
# A tool for administrators: run it as root for a practice user (--home).
# When the service never ran, a connection to its port starts it, and the
# root step of its unit makes the service's identity. Safe to run again: the
# old certificate is replaced, no second hosts line is written. --remove
# takes the authority out of the user's NSS databases again.
#
# Root trusts only an authority that root made: the unit's root step writes
# it into root's folder, and the file is read only when root owns it and
# every folder up from it, none of them a link and none writable by anyone
# else. The service's own tree, which its user may write, is never read. As
# a second line, only an authority limited to the service's own names is
# trusted: one carrying the critical name constraints the service writes
# (nothing but the host alias, localhost, 127.0.0.1 and ::1) and the usage
# for server certificates alone. An older authority without them is trusted
# only when root trusted it before: its SHA-256 fingerprint is in root's
# record, or it is the copy an earlier run put into the system trust store.
# What is trusted is always a copy this script encoded itself from the one
# certificate it checked, and every authority put into the system trust
# store is in root's record, by which purging the package removes it.

# Root's own environment, before anything runs: no program from the caller's
# PATH, here or in the hooks of update-ca-certificates, and (-p above) no
# functions or start-up files of the caller's shell.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
unset BASH_ENV ENV
# Nothing else of the caller's environment reaches a program it runs (su -c
# keeps a user's): it starts again with an environment of its own, PATH,
# LC_ALL=C and what names the caller, the user ids sudo and pkexec set and,
# without root, HOME. Bash passes on even entries it cannot read as
# variables, so only a new start clears them; the kernel's copy of the
# environment it started with tells whether it is clean.
clean=1
while IFS= read -r -d '' entry; do
  case $entry in
    "PATH=$PATH" | LC_ALL=C | SUDO_UID=* | PKEXEC_UID=*) ;;
    HOME=*) [[ $EUID -ne 0 ]] || clean=0 ;;
    *) clean=0 ;;
  esac
done < /proc/$$/environ || { echo "install-ca: cannot read /proc/$$/environ" >&2; exit 1; }
if [[ $clean -eq 0 ]]; then
  keep=()
  [[ -n ${SUDO_UID+set} ]] && keep+=("SUDO_UID=$SUDO_UID")
  [[ -n ${PKEXEC_UID+set} ]] && keep+=("PKEXEC_UID=$PKEXEC_UID")
  [[ $EUID -ne 0 && -n ${HOME+set} ]] && keep+=("HOME=$HOME")
  exec /usr/bin/env -i "PATH=$PATH" LC_ALL=C "${keep[@]}" /bin/bash -p -- "$0" "$@"
fi
invoked_by=("${SUDO_UID-}" "${PKEXEC_UID-}")
caller_home=${HOME-}
unset SUDO_UID PKEXEC_UID HOME entry clean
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

# How long a step run with a user's rights may take, by default; one that
# hangs (a PKCS#11 module the user lists can) fails the tool.
step_seconds_default=60
# An NSS database holds a few entries under one nickname at most.
max_removals=16

usage() {
  cat <<EOF
usage: $0 [options]

  --authority FILE   the service's authority certificate (default
                     $identity_default/$trust_name); only
                     root's: root owns it and every folder up from it, none
                     a link, none writable by others. When it is missing, a
                     connection to the service's port on 127.0.0.1 starts
                     the service, whose unit makes it
  --service-port N   that port (default 8743)
  --home DIR         the user whose browsers get it; as root, the home of
                     the user who called sudo or pkexec; otherwise --home is
                     needed (--home /root for root's own)
  --nss-db DIR       Chromium's NSS database (default <home>/.pki/nssdb)
  --nickname NAME    its name in the NSS databases (default "$nickname")
  --trust-dir DIR    where the system trust store takes local authorities
                     (default /usr/local/share/ca-certificates)
  --certs-dir DIR    the trust store update-ca-certificates writes
                     (default /etc/ssl/certs)
  --hooks-dir DIR    hooks update-ca-certificates runs
                     (default /etc/ca-certificates/update.d)
  --hosts-file FILE  the hosts file (default /etc/hosts)
  --trust-record FILE
                     root's record of the fingerprints of the authorities it
                     put into the system trust store, or trusted without
                     name constraints (default $record_default)
  --step-timeout SECONDS
                     how long each step run with the user's rights may take
                     (default $step_seconds_default)
  --nss-only         only the user's NSS databases (Chromium and Firefox)
  --no-system        leave the system trust store alone
  --no-hosts         leave the hosts file alone
  --remove           take the authority out of the user's NSS databases
                     (Chromium and Firefox) instead; the system trust store
                     and the hosts file stay as they are
  -h, --help         this text

It reads no setting from the environment. Started through sudo or pkexec by
another user, it sets up that user's browsers alone (--home and --nss-db
name nothing else) and takes none of the path options (--authority,
--trust-dir, --certs-dir, --hooks-dir, --hosts-file, --trust-record); run
it as root itself to name other paths.
EOF
}

fail() {
  echo "install-ca: $*" >&2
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
path_options=()

while [[ $# -gt 0 ]]; do
  case $1 in
    --authority|--trust-dir|--certs-dir|--hooks-dir|--hosts-file|--trust-record)
      need_value "$@"
      path_options+=("$1")
      case $1 in
        --authority) authority=$2 ;;
        --trust-dir) trust_dir=$2 ;;
        --certs-dir) certs_dir=$2 ;;
        --hooks-dir) hooks_dir=$2 ;;
        --hosts-file) hosts_file=$2 ;;
        --trust-record) record=$2 ;;
      esac
      shift 2 ;;
    --home) need_value "$@"; home=$2; shift 2 ;;
    --nss-db) need_value "$@"; nss_db=$2; shift 2 ;;
    --nickname) need_value "$@"; nickname=$2; shift 2 ;;
    --service-port) need_value "$@"; service_port=$2; shift 2 ;;
    --step-timeout) need_value "$@"; step_seconds=$2; shift 2 ;;
    --nss-only) do_system=0; do_hosts=0; shift ;;
    --no-system) do_system=0; shift ;;
    --no-hosts) do_hosts=0; shift ;;
    --remove) do_remove=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; echo >&2; fail "unknown option: $1" ;;
  esac
done
[[ $service_port =~ ^[0-9]{1,5}$ ]] || fail "--service-port is not a port number: $service_port"
[[ $step_seconds =~ ^[0-9]{1,4}$ ]] && (( 10#$step_seconds > 0 )) \
  || fail "--step-timeout is not a number of seconds: $step_seconds"
step_seconds=$(( 10#$step_seconds ))

# A user's passwd entry, by number: "uid gid home". Never by name: a user
# may be named with another's digits.
passwd_entry() { # uid
  local name entry_uid gid home
  IFS=: read -r name _ entry_uid gid _ home _ <<< "$(getent passwd "$1" || true)" || true
  [[ -n $name && $entry_uid == "$1" && -n $home ]] || return 1
  echo "$entry_uid $gid $home"
}

# The user who started it through sudo or pkexec, by number, as both set it.
# Empty for root itself (su -c, a root log-in, sudo from root).
invoker=""
for variable in 0:SUDO_UID 1:PKEXEC_UID; do
  value=${invoked_by[${variable%%:*}]}
  [[ -z $value ]] && continue
  [[ $value =~ ^[0-9]{1,10}$ ]] || fail "${variable#*:} is not a user id: $value"
  if (( 10#$value != 0 )); then
    invoker=$(( 10#$value ))
    break
  fi
done
# What root writes, runs and trusts is root's to name: whoever may start the
# tool through sudo or pkexec names no path.
if [[ $EUID -eq 0 && -n $invoker && ${#path_options[@]} -gt 0 ]]; then
  fail "started through sudo or pkexec by user $invoker, it takes no path options" \
    "(${path_options[0]}); run it as root itself to name other paths"
fi

# As root, the browsers to set up are those of the user who called sudo or
# pkexec, and no one else's. Without either (su -c, a root log-in) root's own
# are set up only when asked for: the practice user's browser would miss the
# authority.
if [[ $EUID -eq 0 && -n $invoker ]]; then
  invoker_home=""
  read -r _ _ invoker_home <<< "$(passwd_entry "$invoker")" || true
  [[ -n $invoker_home ]] || fail "cannot find the home of user $invoker; use --home"
  if [[ -n $home ]] && ! [[ $home -ef $invoker_home ]]; then
    fail "started through sudo or pkexec by user $invoker, it sets up that user's browsers alone:" \
      "--home $home is not $invoker_home"
  fi
  home=$invoker_home
  if [[ -n $nss_db && ${nss_db%/} != "$home/.pki/nssdb" ]] && ! [[ $nss_db -ef $home/.pki/nssdb ]]; then
    fail "started through sudo or pkexec by user $invoker, it sets up that user's browsers alone:" \
      "--nss-db $nss_db is not $home/.pki/nssdb"
  fi
elif [[ -z $home ]]; then
  if [[ $EUID -eq 0 ]]; then
    fail "as root without sudo, name the practice user's home with --home," \
      "for example: su -c '$0 --home /home/practice' (--home /root sets up root's own browsers)"
  fi
  home=$caller_home
  [[ -n $home ]] || fail "HOME is not set; use --home"
fi
[[ -d $home ]] || fail "no such home directory: $home"
[[ $home == /* ]] || home=$(pwd -P)/$home
nss_db=${nss_db:-$home/.pki/nssdb}
[[ $nss_db == /* ]] || nss_db=$(pwd -P)/$nss_db

# The databases are their owners': as root, every step on one runs with the
# rights of the user who owns it by passwd (a Firefox profile: the home's
# owner), so that nothing planted there leads root's hand elsewhere (certutil
# loads the PKCS#11 modules a database lists), and the user can use what was
# made. Root works on a database itself only when it is root's own: in
# root's home, along folders no one else may write.
root_home=""
read -r _ _ root_home <<< "$(passwd_entry 0)" || true

# The user whose tree a path lies in: the first entry on its way from / down
# that is not root's (root looks no further into another user's tree), else
# root. A link of root's along root's folders is root's to follow.
owner_of() { # path
  local path=$1 so_far next info uid type i links=0
  local -a names parts
  while :; do
    names=()
    IFS=/ read -r -d '' -a parts < <(printf '%s' "$path") || true
    for next in "${parts[@]}"; do [[ -n $next ]] && names+=("$next"); done
    so_far=/
    for (( i = 0; i < ${#names[@]}; i++ )); do
      next=${so_far%/}/${names[i]}
      info=$(LC_ALL=C stat -c '%u %F' -- "$next" 2>/dev/null) || break
      uid=${info%% *} type=${info#* }
      if [[ $uid != 0 ]]; then echo "$uid"; return 0; fi
      if [[ $type == "symbolic link" ]]; then
        (( ++links <= 40 )) || return 1
        path=$(realpath -m -- "$next")/$(IFS=/; printf '%s' "${names[*]:i+1}")
        continue 2
      fi
      so_far=$next
    done
    echo 0
    return 0
  done
}

# Fails unless the path lies in root's home and every folder from / down to
# it (as far as there are folders) is root's, no link, writable by no one else.
check_roots_own() { # path, what it is
  local path=${1%/} so_far=/ name info owner mode type i
  local -a names=() parts
  case /$path/ in
    */./* | */../*) fail "$2 $1: name it without . or .." ;;
  esac
  [[ -n $root_home && $root_home == /?* ]] || fail "cannot find root's home in passwd"
  [[ $path == "${root_home%/}" || $path == "${root_home%/}"/* ]] \
    || fail "$2 $1 is root's, and not in root's home $root_home: it is not set up with root's rights"
  IFS=/ read -r -d '' -a parts < <(printf '%s' "$path") || true
  for name in "${parts[@]}"; do [[ -n $name ]] && names+=("$name"); done
  for (( i = -1; i < ${#names[@]}; i++ )); do
    (( i < 0 )) || so_far=${so_far%/}/${names[i]}
    [[ -e $so_far || -L $so_far ]] || break
    info=$(LC_ALL=C stat -c '%u %a %F' -- "$so_far") || fail "cannot check $so_far"
    read -r owner mode type <<< "$info"
    [[ $type == directory && $owner == 0 ]] && (( (8#$mode & 8#022) == 0 )) \
      || fail "$2 $1 is root's, but $so_far is not a folder of root's alone: it is not set up with root's rights"
  done
}

# Who works on a path as root: sets the command prefix of its owner (none for
# root's own).
owner_prefix=()
owner_uid=0
set_owner() { # path, what it is
  local entry gid
  owner_uid=$(owner_of "$1") || fail "cannot find the owner of $2 $1"
  owner_prefix=()
  if [[ -n $invoker && $owner_uid != "$invoker" ]]; then
    fail "started through sudo or pkexec by user $invoker, it sets up that user's browsers alone:" \
      "$2 $1 belongs to user $owner_uid"
  fi
  if [[ $owner_uid == 0 ]]; then
    check_roots_own "$1" "$2"
    return 0
  fi
  # A folder of root's in a user's tree is not the user's to work on.
  if [[ $(stat -c %u -- "$1" 2>/dev/null) == 0 ]]; then
    fail "$2 $1 is root's, and not in root's home $root_home: it is not set up with root's rights"
  fi
  entry=$(passwd_entry "$owner_uid") || fail "$2 $1 belongs to user $owner_uid, who is not in passwd"
  read -r _ gid _ <<< "$entry"
  owner_prefix=(setpriv "--reuid=$owner_uid" "--regid=$gid" --clear-groups --)
}
as_owner=()
step_uid=$EUID
if [[ $EUID -eq 0 ]]; then
  set_owner "$home" "the home"
  home_owner=("${owner_prefix[@]}") home_uid=$owner_uid
  set_owner "$nss_db" "the NSS database"
  db_owner=("${owner_prefix[@]}") db_uid=$owner_uid
fi
# The steps that follow run as the owner of the home or of the database.
as_home_owner() { if [[ $EUID -eq 0 ]]; then as_owner=("${home_owner[@]}"); step_uid=$home_uid; fi; }
as_db_owner() { if [[ $EUID -eq 0 ]]; then as_owner=("${db_owner[@]}"); step_uid=$db_uid; fi; }

command -v openssl >/dev/null || fail "openssl is missing (apt-get install openssl)"
command -v certutil >/dev/null || fail "certutil is missing (apt-get install libnss3-tools)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Another user's programs reach root's terminal in printable characters
# only: no escape sequence of theirs sets its title, or more.
printable() { LC_ALL=C tr -c '[:print:]\n' '?'; }

# Runs a step with the rights of the owner (as_owner), in a session of its
# own: without a controlling terminal, nothing it runs or loads can push
# keystrokes into root's shell. It is bounded: when its time is up, its
# process group is ended and the tool fails, naming the step. Its input is
# /dev/null or a file of ours; its output goes into a file of ours, so that
# nothing it leaves behind holds the tool, and is shown printable (with
# --output, its output proper is kept in that file instead).
as_user() { # [--input FILE] [--output FILE] command...
  local input=/dev/null output=$work/step.out status=0 shown
  if [[ $1 == --input ]]; then input=$2; shift 2; fi
  if [[ $1 == --output ]]; then output=$2; shift 2; fi
  if [[ $output == "$work/step.out" ]]; then
    setsid -w timeout -k 5 "$step_seconds" "${as_owner[@]}" "$@" < "$input" > "$output" 2>&1 || status=$?
    shown=$output
  else
    setsid -w timeout -k 5 "$step_seconds" "${as_owner[@]}" "$@" < "$input" > "$output" 2> "$work/step.err" \
      || status=$?
    shown=$work/step.err
  fi
  head -c 65536 -- "$shown" | printable
  # 124: stopped when its time was up; 137: killed after it ignored that.
  if (( status == 124 || status == 137 )); then
    fail "a step as user $step_uid did not end within $step_seconds seconds and was stopped: $*"
  fi
  return "$status"
}

# Firefox keeps one NSS database per profile: the profiles holding one of
# the given files, listed with the user's rights, a line each: "profile
# PATH", or "skipped PATH" for a name that is not printable (a line break in
# it would read as two profiles).
firefox_profiles() { # file...
  as_user env LC_ALL=C sh -c 'home=$1; shift
    for profile in "$home"/.mozilla/firefox/*/; do
      profile=${profile%/}
      for file in "$@"; do
        [ -e "$profile/$file" ] || continue
        case $profile in
          *[![:print:]]*) printf "skipped %s\n" "$profile" ;;
          *) printf "profile %s\n" "$profile" ;;
        esac
        break
      done
    done' sh "$home" "$@"
}

# Calls the function with each profile of a listing.
each_profile() { # listing, function
  local line
  while IFS= read -r line; do
    case $line in
      "profile "*) "$2" "${line#profile }" ;;
      "skipped "*) echo "install-ca: skipped the Firefox profile ${line#skipped }: its name is not printable" >&2 ;;
      ?*) echo "install-ca: $line" >&2 ;;
    esac
  done <<< "$1"
}

# Takes every entry under the nickname out of one NSS database. A database
# holds a few at most: one that still lists it after as many removals does
# not remove it (a module the user lists can end certutil with success).
nss_remove() {
  local dir=$1 count=0
  removed=0
  while as_user certutil -L -d "sql:$dir" -n "$nickname" >/dev/null; do
    (( count++ < max_removals )) \
      || fail "the NSS database $dir still lists \"$nickname\" after $max_removals removals; certutil does not remove it"
    as_user certutil -D -d "sql:$dir" -n "$nickname" || fail "cannot remove \"$nickname\" from $dir"
    removed=1
  done
}

# The same for a database that is there: none is made just to be emptied.
nss_remove_existing() {
  local dir=$1
  as_user test -e "$dir/cert9.db" || return 0
  nss_remove "$dir"
  if [[ $removed -eq 1 ]]; then
    echo "install-ca: removed from NSS database $dir"
  else
    echo "install-ca: not in NSS database $dir"
  fi
}

if [[ $do_remove -eq 1 ]]; then
  profiles=$(as_home_owner && firefox_profiles cert9.db) || fail "cannot list the Firefox profiles in $home"
  as_db_owner
  nss_remove_existing "$nss_db"
  as_home_owner
  each_profile "$profiles" nss_remove_existing
  exit 0
fi

# --- The authority -------------------------------------------------------------

[[ $authority == /* ]] || authority=$(pwd -P)/$authority

# Whose files count: root's, and, run without root, the caller's own.
trusted_owner() { [[ $1 == 0 || ( $EUID -ne 0 && $1 == "$EUID" ) ]]; }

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
# whole wait, the connection included, ends within the time it states.
start_hint="start the service once (systemctl start $service_unit.service) and run this again, or use --authority"
uptime_ms() { local uptime rest; read -r uptime rest < /proc/uptime; echo $(( 10#${uptime/./} * 10 )); }
wait_for_authority() {
  local deadline left status
  deadline=$(( $(uptime_ms) + wait_seconds * 1000 ))
  echo "install-ca: no authority at $authority yet; starting the service through 127.0.0.1:$service_port"
  timeout "$wait_seconds" bash -p -c 'exec 3<> "/dev/tcp/127.0.0.1/$1"' sh "$service_port" 2>/dev/null \
    || fail "no authority certificate at $authority, and the service does not answer on 127.0.0.1:$service_port: $start_hint"
  while left=$(( deadline - $(uptime_ms) )); (( left > 0 )); do
    (( left < 500 )) || left=500
    sleep "$(( left / 1000 )).$(printf '%03d' $(( left % 1000 )))"
    status=0
    check_authority_path || status=$?
    (( status == 0 )) && return 0
    (( status == 2 )) || fail "$path_error"
  done
  fail "no authority certificate at $authority: the service made none within $wait_seconds seconds; $start_hint"
}

status=0
check_authority_path || status=$?
if (( status == 2 )); then
  wait_for_authority
elif (( status != 0 )); then
  fail "$path_error"
fi

# Work on a copy of our own, read without following a link, and no more than
# a certificate's worth.
max_size=65536
raw=$work/authority.raw
read_error=$(LC_ALL=C dd "if=$authority" iflag=fullblock,nofollow,nonblock,count_bytes "count=$((max_size + 1))" \
               status=none < /dev/null 2>&1 > "$raw") || fail "cannot read $authority: ${read_error#dd: }"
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
  trusted_owner "${info% *}" && (( (8#${info#* } & 8#022) == 0 ))
}

# Root's record: the SHA-256 fingerprint of each authority it put into the
# system trust store (or trusted without name constraints), one a line, as
# openssl prints it ("AB:CD:..."). Purging the package removes the store's
# copy only when its fingerprint is here. Written whole and renamed into
# place, so a reader never sees half of it.
record_fingerprint() {
  owned_here "$record" && grep -qxF -- "$fingerprint" "$record" && return 0
  if [[ -e $record || -L $record ]] && ! owned_here "$record"; then
    fail "$record is not root's alone; not recording $authority in it"
  fi
  mkdir -p -m 0755 "$(dirname "$record")" || fail "cannot make the folder of $record"
  local next
  next=$(mktemp "$record.XXXXXX") || fail "cannot write $record"
  { if [[ -e $record ]]; then cat -- "$record"; fi; echo "$fingerprint"; } > "$next" \
    && chmod 644 "$next" && mv -f "$next" "$record" \
    || { rm -f "$next"; fail "cannot write $record"; }
}

fingerprint=$(sha256_of "$cert")
[[ -n $fingerprint ]] || fail "cannot take the fingerprint of $authority"
if service_authority; then
  :
elif owned_here "$record" && grep -qxF -- "$fingerprint" "$record"; then
  :
elif owned_here "$trust_dir/$trust_name" && [[ $(sha256_of "$trust_dir/$trust_name" 2>/dev/null) == "$fingerprint" ]]; then
  # Trusted by a run from before the record: it is recorded now, and so stays
  # trusted for further users until the service renews it.
  if [[ $EUID -eq 0 ]]; then record_fingerprint; fi
else
  fail "$authority is not limited to the service's names ($alias_name, localhost, 127.0.0.1, ::1)" \
    "and to server certificates, and was not trusted here before; not trusting it"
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
  # certutil can end with success having added nothing: the database must
  # now list this very authority (whatever a module printed before it).
  as_user --output "$work/listed.pem" certutil -L -d "sql:$dir" -n "$nickname" -a \
    && sed -i 's/^.*\(-----BEGIN CERTIFICATE-----\)/\1/' "$work/listed.pem" \
    && [[ $(sha256_of "$work/listed.pem" 2>/dev/null) == "$fingerprint" ]] \
    || fail "adding the authority to the NSS database $dir failed: certutil -L does not list it afterwards"
  echo "install-ca: trusted in NSS database $dir"
}

as_db_owner
nss_add "$nss_db"

# A Firefox profile that never ran gets a database now, which Firefox then uses.
as_home_owner
profiles=$(firefox_profiles cert9.db prefs.js times.json) || fail "cannot list the Firefox profiles in $home"
each_profile "$profiles" nss_add

# --- System trust store ------------------------------------------------------

if [[ $do_system -eq 1 ]]; then
  command -v update-ca-certificates >/dev/null || fail "update-ca-certificates is missing (apt-get install ca-certificates)"
  # It changes into the certificates directory, so relative paths would break.
  trust_dir=$(realpath -m -- "$trust_dir")
  certs_dir=$(realpath -m -- "$certs_dir")
  hooks_dir=$(realpath -m -- "$hooks_dir")
  mkdir -p "$trust_dir" "$certs_dir" 2>/dev/null && [[ -w $trust_dir && -w $certs_dir ]] \
    || fail "cannot write to $trust_dir and $certs_dir (run as root, or use --nss-only)"
  # Recorded first: whatever happens next, purge finds the copy.
  record_fingerprint
  tmp=$(mktemp "$trust_dir/.$trust_name.XXXXXX")
  cp "$cert" "$tmp" && chmod 644 "$tmp" && mv -f "$tmp" "$trust_dir/$trust_name" \
    || { rm -f "$tmp"; fail "cannot write $trust_dir/$trust_name"; }
  # A hook that fails (Java's keystore, which leaves dpkg's triggers pending)
  # shows only as an "E: " line in its output: update-ca-certificates still
  # exits 0.
  update_status=0
  update-ca-certificates --localcertsdir "$trust_dir" --etccertsdir "$certs_dir" --hooksdir "$hooks_dir" \
    > "$work/update.log" || update_status=$?
  update_errors=$(grep '^E: ' "$work/update.log" || true)
  if [[ -n $update_errors ]]; then
    fail "update-ca-certificates failed: $update_errors"
  elif [[ $update_status -ne 0 ]]; then
    fail "update-ca-certificates failed (exit status $update_status)"
  fi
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
