#!/usr/bin/env bash
# The package's postrm as this build configures it, run as dpkg runs it for
# a purge, in a mount namespace of its own: temporary folders stand in for
# /var/lib, /run, the system trust store, its hooks, the units and the hosts
# file. Purge removes root's identity folder and the copy of the authority
# that root's record names, by fixed paths: variables of the caller's that
# name other paths (the trust tool's settings) change nothing.
#
# Usage: maintainer_scripts_test.sh BUILD_DIR
set -uo pipefail
build_dir=$1
if [[ ${2:-} != --namespace ]]; then
  [[ $EUID -eq 0 ]] && command -v unshare >/dev/null && command -v update-ca-certificates >/dev/null \
    || { echo "SKIP: needs root, unshare and update-ca-certificates"; exit 77; }
  exec unshare --mount --propagation private bash "$0" "$build_dir" --namespace
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
postrm=$build_dir/packaging/debian/postrm
[[ -x $postrm ]] || { echo "FAIL: no configured postrm at $postrm"; exit 1; }
cache_value() { sed -n "s/^$1:PATH=//p" "$build_dir/CMakeCache.txt"; }
identity_dir=$(cache_value VUMO_IDENTITY_DIR) system_root=$(cache_value VUMO_SYSTEM_ROOT)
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
cp -a "$certs_dir/." "$work/certs/"
mount -t tmpfs tmpfs /var/lib && mount -t tmpfs tmpfs /run && mount -t tmpfs tmpfs /etc/systemd/system \
  && mount --bind "$work/trust" "$trust_dir" && mount --bind "$work/certs" "$certs_dir" \
  && mount --bind "$work/hooks" "$hooks_dir" && : > "$work/hosts" && mount --bind "$work/hosts" /etc/hosts \
  || { echo "FAIL: cannot set up the namespace"; exit 1; }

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

# Recorded, the copy goes; not recorded (another authority in its place), it
# stays and is named.
for case in recorded "not recorded"; do
  echo "== purge, the copy $case"
  mkdir -p "$identity_dir" "$system_root" "${trust_record%/*}"
  cp "$work/root-ca.crt" "$identity_dir/vumo-service-ca.crt"
  fingerprint "$work/root-ca.crt" > "$trust_record"
  copy=$work/root-ca.crt
  [[ $case == recorded ]] || copy=$work/other-ca.crt
  cp "$copy" "$trust_copy"
  update-ca-certificates --localcertsdir "$trust_dir" --etccertsdir "$certs_dir" --hooksdir "$hooks_dir" > /dev/null \
    || fail "update-ca-certificates before the purge"
  in_bundle "$copy" || fail "the copy is not in the bundle before the purge"
  printf '127.0.0.1 localhost\n127.0.0.1 local.vumo.orlaxe.ch\n' > /etc/hosts
  lay_decoys

  env "${decoy_environment[@]}" DPKG_MAINTSCRIPT_PACKAGE=vumo DPKG_MAINTSCRIPT_NAME=postrm \
    "$postrm" purge > "$work/purge.out" 2> "$work/purge.err" || fail "postrm purge: $(cat "$work/purge.err")"

  [[ -e $identity_dir ]] && fail "root's identity folder $identity_dir is left"
  [[ -e $system_root ]] && fail "the system root $system_root is left"
  [[ -e $trust_record ]] && fail "root's record $trust_record is left"
  [[ $(cat /etc/hosts) == "127.0.0.1 localhost" ]] || fail "hosts file after the purge: $(cat /etc/hosts)"
  if [[ $case == recorded ]]; then
    [[ -e $trust_copy ]] && fail "the recorded copy $trust_copy is left"
    in_bundle "$work/root-ca.crt" && fail "the recorded authority is still in $bundle"
    grep '^vumo:' "$work/purge.err" && fail "purge reported a problem"
  else
    cmp -s "$trust_copy" "$work/other-ca.crt" || fail "the copy that is not recorded was not left as it was"
    in_bundle "$work/other-ca.crt" || fail "the authority that is not recorded left the bundle"
    grep -qF "$trust_copy is not in vumo-install-ca's record" "$work/purge.err" \
      || fail "no word on the copy left: $(cat "$work/purge.err")"
  fi
  (cd "$decoys" && find . -type f -exec sha256sum {} + | sort) | cmp -s - "$work/decoys.sums" \
    || fail "what the caller's variables named changed: $(cd "$decoys" && find . -type f | sort | tr '\n' ' ')"
  rm -f "$trust_copy"
done

[[ $failures == 0 ]] && echo "all checks passed"
[[ $failures == 0 ]]
