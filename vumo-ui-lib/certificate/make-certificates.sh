#!/usr/bin/env bash
# Makes the certificates of the resource tree "certificate": two chains, each a
# root, an intermediate and a server certificate of the vaccination-record
# service, plus a second self-signed authority. They are stand-ins with
# subjects of our own; nothing checks a server against them.
#
# The keys live only in a private temporary folder that is removed on exit;
# only the certificates are kept. Run from anywhere; writes beside this script.
set -euo pipefail

out="$(cd "$(dirname "$0")" && pwd)"
days=36500
org="/C=CH/O=Orlaxe Stand-in Certificates"

umask 077
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ext="$work/ext.cnf"
cat > "$ext" <<'CNF'
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, digitalSignature, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[server_production]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
subjectAltName = DNS:www.myvaccines.test, DNS:myvaccines.test

[server_test]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
subjectAltName = DNS:test.myvaccines.test
CNF

key() {
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/$1.key" 2>/dev/null
}

# self_signed <name> <common name>
self_signed() {
    key "$1"
    openssl req -new -x509 -sha256 -days "$days" -key "$work/$1.key" \
        -subj "$org/CN=$2" -set_serial "0x$(openssl rand -hex 16)" \
        -extensions ca -config "$ext" -out "$out/$1.crt"
}

# issued <name> <common name> <issuer name> <extensions section>
issued() {
    key "$1"
    openssl req -new -sha256 -key "$work/$1.key" -subj "$org/CN=$2" \
        -config "$ext" -out "$work/$1.csr"
    openssl x509 -req -sha256 -days "$days" -in "$work/$1.csr" \
        -CA "$out/$3.crt" -CAkey "$work/$3.key" -set_serial "0x$(openssl rand -hex 16)" \
        -extfile "$ext" -extensions "$4" -out "$out/$1.crt" 2>/dev/null
}

self_signed AddTrustExternalCARoot "Vumo Stand-in External CA Root"
self_signed COMODORSACertificationAuthority "Vumo Stand-in RSA Certification Authority"
issued COMODORSAOrganizationValidationSecureServerCA "Vumo Stand-in RSA Organization Validation Server CA" \
    COMODORSACertificationAuthority intermediate
self_signed thawte_Primary_Root_CA "Vumo Stand-in Primary Root CA"
issued thawte_EV_SSL_CA "Vumo Stand-in EV SSL CA" thawte_Primary_Root_CA intermediate
issued myvaccines_production_server "www.myvaccines.test" thawte_EV_SSL_CA server_production
issued myvaccines_test_server "test.myvaccines.test" COMODORSAOrganizationValidationSecureServerCA server_test

chmod 644 "$out"/*.crt
