#!/usr/bin/env python3
"""Makes an authority that a byte-level check would take for the service's own:
the service's name-constraints and extended-key-usage extensions travel as
opaque bytes inside an unknown extension, while its real ones, under
identifiers written with a long-form length (06 81 03 55 1d ..), limit
nothing: excluded DNS:nothing.invalid; serverAuth, clientAuth and any usage. OpenSSL
reads those identifiers all the same. Then a certificate for www.bank.example
from that authority.

Usage: disguised_authority.py SERVICE_AUTHORITY_PEM OUT_DIR
Writes OUT_DIR/disguised.{key,crt} and OUT_DIR/disguised-bank.{key,crt}."""

import os
import subprocess
import sys

NAME_CONSTRAINTS = bytes.fromhex("551d1e")
EXTENDED_KEY_USAGE = bytes.fromhex("551d25")
UNKNOWN = "1.3.6.1.4.1.55555.1"


def openssl(*args, data=None):
    done = subprocess.run(["openssl", *args], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SystemExit("openssl %s: %s" % (args[0], done.stderr.decode(errors="replace")))
    return done.stdout


def length(n):
    if n < 128:
        return bytes([n])
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(raw)]) + raw


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def parse(data):
    """One DER element at the start of data: (tag, content, rest)."""
    tag, first = data[0], data[1]
    if first < 128:
        size, start = first, 2
    else:
        count = first & 0x7F
        size, start = int.from_bytes(data[2:2 + count], "big"), 2 + count
    return tag, data[start:start + size], data[start + size:]


def elements(data):
    while data:
        tag, content, data = parse(data)
        yield tag, content


def extension(certificate_der, identifier):
    """The whole DER of one extension of a certificate (by its identifier's content bytes)."""
    _, certificate, _ = parse(certificate_der)
    _, tbs, _ = parse(certificate)
    for tag, content in elements(tbs):
        if tag == 0xA3:
            _, extensions, _ = parse(content)
            for _, ext in elements(extensions):
                _, oid, _ = parse(ext)
                if oid == identifier:
                    return tlv(0x30, ext)
    raise SystemExit("no such extension in the service's authority")


def long_form_identifiers(tbs):
    """The TBS with the identifiers of the real name constraints and usage
    written with a long-form length, every enclosing length made again."""
    out = b""
    for tag, content in elements(tbs):
        if tag == 0xA3:
            _, extensions, _ = parse(content)
            rewritten = b""
            for _, ext in elements(extensions):
                _, oid, rest = parse(ext)
                if oid in (NAME_CONSTRAINTS, EXTENDED_KEY_USAGE):
                    ext = b"\x06\x81" + bytes([len(oid)]) + oid + rest
                rewritten += tlv(0x30, ext)
            content = tlv(0x30, rewritten)
        out += tlv(tag, content)
    return out


def main():
    service_pem, out = sys.argv[1], sys.argv[2]
    service_der = openssl("x509", "-in", service_pem, "-outform", "DER")
    hidden = extension(service_der, NAME_CONSTRAINTS) + extension(service_der, EXTENDED_KEY_USAGE)
    key = os.path.join(out, "disguised.key")
    crt = os.path.join(out, "disguised.crt")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days", "2",
            "-subj", "/O=Orlaxe/CN=Vumo local service authority",
            "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-addext", "nameConstraints=critical,excluded;DNS:nothing.invalid",
            "-addext", "extendedKeyUsage=serverAuth,clientAuth,anyExtendedKeyUsage",
            "-addext", "%s=DER:%s" % (UNKNOWN, tlv(0x30, hidden).hex()))
    _, certificate, _ = parse(openssl("x509", "-in", crt, "-outform", "DER"))
    tag, tbs, rest = parse(certificate)
    tbs = tlv(0x30, long_form_identifiers(tbs))
    _, algorithm, _ = parse(rest)
    signature = openssl("dgst", "-sha256", "-sign", key, data=tbs)
    der = tlv(0x30, tbs + tlv(0x30, algorithm) + tlv(0x03, b"\x00" + signature))
    with open(crt, "wb") as f:
        f.write(openssl("x509", "-inform", "DER", "-outform", "PEM", data=der))
    # A server certificate for a site the authority must never vouch for.
    bank_key = os.path.join(out, "disguised-bank.key")
    bank_csr = os.path.join(out, "disguised-bank.csr")
    bank_ext = os.path.join(out, "disguised-bank.ext")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", bank_key, "-subj", "/CN=www.bank.example",
            "-out", bank_csr)
    with open(bank_ext, "w") as f:
        f.write("subjectAltName=DNS:www.bank.example\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", bank_csr, "-CA", crt, "-CAkey", key, "-set_serial", "11", "-days", "1",
            "-extfile", bank_ext, "-out", os.path.join(out, "disguised-bank.crt"))


if __name__ == "__main__":
    main()
