#!/usr/bin/env python3
"""Runs scripts/install-ca.sh entirely inside a temporary directory, with the
real certutil, update-ca-certificates and openssl, and checks what it left in
the NSS databases, the trust store and the hosts file."""

import contextlib
import os
import pty
import pwd
import shutil
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

SCRIPT = None
ALIAS = "local.vumo.orlaxe.ch"
NICKNAME = "Vumo local service authority"
# What the service puts into its authority, and nothing else, is trusted.
SERVICE_CONSTRAINTS = ("critical,permitted;DNS:%s,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
                       "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" % ALIAS)
# The usage it gives its authority: server certificates, not critical.
SERVER_USAGE = "extendedKeyUsage=serverAuth"
# A user of the tests' own, known only inside a private mount namespace.
PRACTICE_UID = 64999


def der(tag, content):
    assert len(content) < 256
    return bytes([tag] + ([len(content)] if len(content) < 128 else [0x81, len(content)])) + content


def name_constraints_der(*names):
    """A critical name-constraints value, as openssl's DER: form, permitting
    the given (tag, bytes) general names."""
    subtrees = b"".join(der(0x30, der(tag, value)) for tag, value in names)
    return "critical,DER:" + der(0x30, der(0xA0, subtrees)).hex()


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def fingerprint(pem_path):
    return run(["openssl", "x509", "-in", pem_path, "-noout", "-fingerprint", "-sha256"]).stdout.strip()


def der_of(pem_path):
    return subprocess.run(["openssl", "x509", "-in", pem_path, "-outform", "DER"],
                          stdout=subprocess.PIPE, check=True).stdout


@contextlib.contextmanager
def tls_server(certificate, key):
    """An HTTPS server on 127.0.0.1 that presents the certificate; yields its port."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    listener = socket.create_server(("127.0.0.1", 0))

    def serve():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            try:
                with context.wrap_socket(connection, server_side=True) as tls:
                    tls.recv(4096)
                    tls.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")
            except (OSError, ssl.SSLError):
                connection.close()

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        yield listener.getsockname()[1]
    finally:
        listener.close()
        thread.join(10)


class InstallCaTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vumoinstallca")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.home = self.path("home")
        os.makedirs(self.home)
        self.hosts = self.path("hosts")
        self.write(self.hosts, "127.0.0.1 localhost\n")
        os.chmod(self.hosts, 0o644)
        self.ca = self.make_authority("ca")

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    @staticmethod
    def write(path, text):
        with open(path, "w") as f:
            f.write(text)

    @staticmethod
    def read(path):
        with open(path) as f:
            return f.read()

    def make_authority(self, name, constraints=SERVICE_CONSTRAINTS, extension=None, usage=SERVER_USAGE):
        key, crt = self.path(name + ".key"), self.path(name + ".crt")
        extra = ["-addext", "nameConstraints=" + constraints] if constraints else []
        extra += ["-addext", extension] if extension else []
        extra += ["-addext", usage] if usage else []
        result = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                      "-days", "2", "-subj", "/O=Orlaxe/CN=Test authority " + name,
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign"] + extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        return crt

    def make_server(self, authority, name=ALIAS):
        key, csr, crt = self.path(name + ".key"), self.path(name + ".csr"), self.path(name + ".crt")
        ext = self.path("server.ext")
        self.write(ext, "subjectAltName=DNS:%s\nbasicConstraints=critical,CA:FALSE\n" % name)
        self.assertEqual(run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                              "-subj", "/CN=" + name]).returncode, 0)
        result = run(["openssl", "x509", "-req", "-in", csr, "-CA", authority, "-CAkey", authority[:-4] + ".key",
                      "-CAcreateserial", "-days", "1", "-extfile", ext, "-out", crt])
        self.assertEqual(result.returncode, 0, result.stderr)
        return crt

    def install_args(self, *extra, authority=None, home=True):
        return ["bash", SCRIPT, "--authority", authority or self.ca] + (["--home", self.home] if home else []) + [
            "--trust-dir", self.path("trust"), "--certs-dir", self.path("certs"),
            "--hooks-dir", self.path("hooks"), "--hosts-file", self.hosts,
            "--trust-record", self.path("record", "trusted")] + list(extra)

    def install(self, *extra, authority=None, home=True, env=None, prefix=()):
        environment = dict(os.environ, HOME=self.home)
        for name in ("SUDO_USER", "PKEXEC_UID", "VUMO_USER_HOME"):
            environment.pop(name, None)
        environment.update(env or {})
        return run(list(prefix) + self.install_args(*extra, authority=authority, home=home), env=environment)

    def nss_entries(self, db):
        """(nickname, trust) rows of an NSS database."""
        listing = run(["certutil", "-L", "-d", "sql:" + db])
        self.assertEqual(listing.returncode, 0, listing.stderr)
        rows = []
        for line in listing.stdout.splitlines()[4:]:
            if line.strip():
                name, trust = line.rstrip().rsplit(None, 1)
                rows.append((name.strip(), trust))
        return rows

    def nss_fingerprint(self, db):
        exported = self.path("exported.pem")
        result = run(["certutil", "-L", "-d", "sql:" + db, "-n", NICKNAME, "-a"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.write(exported, result.stdout)
        return fingerprint(exported)

    def alias_lines(self):
        return [line for line in self.read(self.hosts).splitlines() if ALIAS in line.split()]

    def test_installs_for_browsers_system_and_hosts_and_again(self):
        firefox = os.path.join(self.home, ".mozilla", "firefox")
        os.makedirs(os.path.join(firefox, "abcd.default-esr"))
        self.write(os.path.join(firefox, "abcd.default-esr", "prefs.js"), "")
        os.makedirs(os.path.join(firefox, "Crash Reports"))

        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)

        chromium_db = os.path.join(self.home, ".pki", "nssdb")
        profile_db = os.path.join(firefox, "abcd.default-esr")
        for db in (chromium_db, profile_db):
            self.assertEqual(self.nss_entries(db), [(NICKNAME, "C,,")], db)
            self.assertEqual(self.nss_fingerprint(db), fingerprint(self.ca))
        self.assertFalse(os.listdir(os.path.join(firefox, "Crash Reports")))

        # The system store now verifies a server certificate of the authority.
        server = self.make_server(self.ca)
        verify = run(["openssl", "verify", "-CApath", self.path("certs"), server])
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn(self.read(self.ca).strip(), self.read(self.path("certs", "ca-certificates.crt")))

        self.assertEqual(self.alias_lines(), ["127.0.0.1 " + ALIAS])
        self.assertTrue(self.read(self.hosts).startswith("127.0.0.1 localhost\n"))
        self.assertEqual(stat.S_IMODE(os.stat(self.hosts).st_mode), 0o644)

        # Running it again with a renewed authority replaces the old one
        # everywhere and adds no second hosts line.
        hosts_before = self.read(self.hosts)
        renewed = self.make_authority("renewed")
        result = self.install(authority=renewed)
        self.assertEqual(result.returncode, 0, result.stderr)
        for db in (chromium_db, profile_db):
            self.assertEqual(self.nss_entries(db), [(NICKNAME, "C,,")], db)
            self.assertEqual(self.nss_fingerprint(db), fingerprint(renewed))
        bundle = self.read(self.path("certs", "ca-certificates.crt"))
        self.assertIn(self.read(renewed).strip(), bundle)
        self.assertNotIn(self.read(self.ca).strip(), bundle)
        self.assertEqual(self.read(self.hosts), hosts_before)

    def test_hosts_file_cases(self):
        added = "127.0.0.1 " + ALIAS + "\n"
        cases = [
            ("127.0.0.1 localhost\n", "127.0.0.1 localhost\n" + added),
            ("127.0.0.1 localhost\n" + added, "127.0.0.1 localhost\n" + added),
            ("127.0.0.1\tlocalhost " + ALIAS + "\n", "127.0.0.1\tlocalhost " + ALIAS + "\n"),
            # Pointing elsewhere: the alias is taken off, the rest stays.
            ("10.1.2.3 " + ALIAS + " other # old\n", "10.1.2.3 other # old\n" + added),
            ("10.1.2.3 " + ALIAS + "\n::1 " + ALIAS + "\n", added),
            # Neither a comment nor a longer name counts.
            ("#127.0.0.1 " + ALIAS + "\n", "#127.0.0.1 " + ALIAS + "\n" + added),
            ("127.0.0.1 " + ALIAS + ".example\n", "127.0.0.1 " + ALIAS + ".example\n" + added),
            ("", added),
        ]
        for before, after in cases:
            with self.subTest(before=before):
                self.write(self.hosts, before)
                result = self.install("--no-system")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read(self.hosts), after)

    def test_nss_only_leaves_system_and_hosts_alone(self):
        result = self.install("--nss-only")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.nss_entries(os.path.join(self.home, ".pki", "nssdb")), [(NICKNAME, "C,,")])
        self.assertFalse(os.path.exists(self.path("trust")))
        self.assertFalse(os.path.exists(self.path("certs")))
        self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")

    def test_refuses_bad_input_and_changes_nothing(self):
        two = self.path("two.crt")
        self.write(two, self.read(self.ca) + self.read(self.make_authority("second")))
        garbage = self.path("garbage.crt")
        self.write(garbage, "not a certificate\n")
        leaf = self.make_server(self.ca)
        cases = [
            (["--authority", self.path("missing.crt")], "no authority certificate at"),
            (["--authority", garbage], "is not a certificate"),
            (["--authority", leaf], "is not a certificate authority"),
            (["--authority", two], "must hold exactly one certificate and nothing else"),
            (["--home", self.path("nobody")], "no such home directory"),
            (["--hosts-file"], "option --hosts-file needs a value"),
            (["--bogus"], "unknown option: --bogus"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                result = self.install(*extra)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.home, ".pki")))
                self.assertFalse(os.path.exists(self.path("trust")))
                self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")

    def trusted_state(self):
        """What the browsers and the system trust: the NSS database's rows
        and authority, the trust folder and the bundle, the record."""
        state = []
        db = os.path.join(self.home, ".pki", "nssdb")
        if os.path.exists(os.path.join(db, "cert9.db")):
            rows = self.nss_entries(db)
            state += [rows, self.nss_fingerprint(db) if rows else None]
        for name in ("trust", "certs", "record"):
            folder = self.path(name)
            state.append({entry: self.read(os.path.join(folder, entry)) for entry in os.listdir(folder)
                          if os.path.isfile(os.path.join(folder, entry))} if os.path.isdir(folder) else None)
        return state

    @staticmethod
    def extension_der(crt, identifier="0603551d1e"):
        """The hex DER of a certificate's extension (name constraints unless
        told): the sequence around the first occurrence of its identifier."""
        der_bytes = der_of(crt)
        start = der_bytes.index(bytes.fromhex(identifier)) - 2
        return der_bytes[start:start + 2 + der_bytes[start + 1]].hex()

    def test_trusts_only_an_authority_limited_to_the_service_names_and_servers(self):
        result = self.install("--no-hosts")
        self.assertEqual(result.returncode, 0, result.stderr)
        trusted = self.trusted_state()
        posing = ALIAS + "\n      DNS:localhost\n      IP:127.0.0.1/255.255.255.255\n" \
            "      IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"
        refused = {
            "none": None,
            "not critical": SERVICE_CONSTRAINTS[len("critical,"):],
            "a further name": SERVICE_CONSTRAINTS + ",permitted;DNS:example.com",
            "without ::1": SERVICE_CONSTRAINTS.rsplit(",", 1)[0],
            "a wider address": SERVICE_CONSTRAINTS.replace("127.0.0.1/255.255.255.255", "127.0.0.0/255.0.0.0"),
            "an excluded name": SERVICE_CONSTRAINTS + ",excluded;DNS:www." + ALIAS,
            "another order": SERVICE_CONSTRAINTS.replace("DNS:%s,permitted;DNS:localhost" % ALIAS,
                                                         "DNS:localhost,permitted;DNS:" + ALIAS),
            # One name whose text, line breaks and all, reads as the whole
            # list: no address would be constrained at all.
            "a name posing as the list": name_constraints_der((0x82, posing.encode())),
            # The service's extension, byte for byte, inside one of another kind.
            "the bytes in another extension": dict(constraints=None, extension="1.3.6.1.4.1.99999.1=DER:"
                                                   + self.extension_der(self.ca)),
            # Good for any certificate, or for more than server certificates.
            "no usage": dict(usage=None),
            "a further usage": dict(usage="extendedKeyUsage=serverAuth,clientAuth"),
            "a critical usage": dict(usage="extendedKeyUsage=critical,serverAuth"),
            "the usage's bytes in another extension": dict(usage=None, extension="1.3.6.1.4.1.99999.2=DER:"
                                                           + self.extension_der(self.ca, "0603551d25")),
        }
        planted = {}
        for case, args in refused.items():
            with self.subTest(case=case):
                kwargs = args if isinstance(args, dict) else dict(constraints=args)
                planted[case] = self.make_authority("planted%d" % len(planted), **kwargs)
                result = self.install("--no-hosts", authority=planted[case])
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("is not limited to the service's names", result.stderr)
                self.assertEqual(self.trusted_state(), trusted)
        # The pose is perfect in openssl's text; only the bytes tell.
        text = lambda crt: run(["openssl", "x509", "-in", crt, "-noout", "-ext", "nameConstraints"]).stdout
        self.assertEqual(text(planted["a name posing as the list"]), text(self.ca))

    def test_an_older_authority_without_constraints_stays_trusted_where_root_trusted_it(self):
        older = self.make_authority("older", None, usage=None)
        record = self.path("record", "trusted")
        # An earlier run put it into the system store: recorded now, it is
        # trusted for further users without that copy.
        os.makedirs(self.path("trust"))
        shutil.copy(older, self.path("trust", "vumo-service-ca.crt"))
        result = self.install("--no-hosts", authority=older)
        self.assertEqual(result.returncode, 0, result.stderr)
        fingerprint_line = fingerprint(older).split("=", 1)[1]
        self.assertEqual(self.read(record), fingerprint_line + "\n")
        self.assertEqual(stat.S_IMODE(os.stat(record).st_mode), 0o644)
        shutil.rmtree(self.path("trust"))
        result = self.install("--nss-only", authority=older)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.nss_fingerprint(os.path.join(self.home, ".pki", "nssdb")), fingerprint(older))
        self.assertEqual(self.read(record), fingerprint_line + "\n")
        # A record that others may write counts for nothing.
        os.chmod(record, 0o666)
        result = self.install("--nss-only", authority=older)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("is not limited to the service's names", result.stderr)

    def test_reads_the_authority_without_following_what_its_tree_plants(self):
        os.symlink(self.ca, self.path("link.crt"))
        os.mkfifo(self.path("fifo.crt"))
        with open(self.path("big.crt"), "wb") as f:
            f.write(self.read(self.ca).encode() * 80)
        cases = [
            ("link.crt", "Too many levels of symbolic links"),
            ("fifo.crt", "is not a certificate"),
            ("big.crt", "is larger than a certificate"),
        ]
        for name, message in cases:
            with self.subTest(name=name):
                result = self.install("--no-hosts", authority=self.path(name))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertIsNone(self.trusted_state()[0])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to hand a tree to another user")
    def test_reads_as_the_owner_of_the_tree(self):
        # The service's tree belongs to its user; a folder in it that is a
        # link to one only root may read leads nowhere.
        os.chmod(self.dir, 0o755)
        tree, hidden = self.path("tree"), self.path("hidden")
        os.makedirs(os.path.join(tree, "conf"))
        os.makedirs(hidden, 0o700)
        shutil.copy(self.ca, os.path.join(tree, "conf", "ca.crt"))
        shutil.copy(self.ca, os.path.join(hidden, "ca.crt"))
        os.symlink(hidden, os.path.join(tree, "planted"))
        for root, dirs, files in os.walk(tree):
            for name in [root] + [os.path.join(root, f) for f in files]:
                os.lchown(name, 65534, 65534)
        os.lchown(os.path.join(tree, "planted"), 65534, 65534)
        result = self.install("--no-hosts", authority=os.path.join(tree, "planted", "ca.crt"))
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("Permission denied", result.stderr)
        self.assertIsNone(self.trusted_state()[0])
        result = self.install("--no-hosts", authority=os.path.join(tree, "conf", "ca.crt"))
        self.assertEqual(result.returncode, 0, result.stderr)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to hand files to another user")
    def test_databases_made_as_root_belong_to_the_user(self):
        os.chmod(self.dir, 0o755)
        os.chown(self.home, 65534, 65534)
        # A link the user planted where the database goes leads root nowhere.
        hidden = self.path("hidden")
        os.makedirs(hidden, 0o700)
        os.makedirs(os.path.join(self.home, ".pki"), 0o700)
        os.symlink(hidden, os.path.join(self.home, ".pki", "nssdb"))
        for name in (".pki", ".pki/nssdb"):
            os.lchown(os.path.join(self.home, name), 65534, 65534)
        result = self.install("--nss-only")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(os.listdir(hidden), [])
        os.unlink(os.path.join(self.home, ".pki", "nssdb"))

        result = self.install("--nss-only")
        self.assertEqual(result.returncode, 0, result.stderr)
        for root, dirs, files in os.walk(os.path.join(self.home, ".pki")):
            for name in dirs + files + [""]:
                info = os.stat(os.path.join(root, name))
                self.assertEqual((info.st_uid, info.st_gid), (65534, 65534), os.path.join(root, name))
                self.assertEqual(info.st_mode & 0o077, 0, os.path.join(root, name))


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
