#!/usr/bin/env python3
"""Runs scripts/install-ca.sh entirely inside a temporary directory, with the
real certutil, update-ca-certificates and openssl, and checks what it left in
the NSS databases, the trust store and the hosts file. What would touch the
system runs in a mount namespace of its own."""

import atexit
import base64
import contextlib
import os
import pty
import pwd
import shlex
import shutil
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SCRIPT = None
# The tool's own PATH, whatever the caller's.
ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
ALIAS = "local.vumo.orlaxe.ch"
NICKNAME = "Vumo local service authority"
# What the service puts into its authority, and nothing else, is trusted.
SERVICE_CONSTRAINTS = ("critical,permitted;DNS:%s,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
                       "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" % ALIAS)
# The usage it gives its authority: server certificates, not critical.
SERVER_USAGE = "extendedKeyUsage=serverAuth"
# One name whose text, line breaks and all, reads as the service's list in
# openssl's text: no address would be constrained at all.
POSING_NAME = ALIAS + "\n      DNS:localhost\n      IP:127.0.0.1/255.255.255.255\n" \
    "      IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"
# A user of the tests' own, known only inside a private mount namespace.
PRACTICE_UID = 64999


def in_private_mounts(*mounts):
    """A command prefix: the command runs in a mount namespace of its own,
    with each (source, target) bound over its target, a tmpfs where the
    source is None."""
    steps = ["mount -t tmpfs tmpfs %s" % shlex.quote(target) if source is None
             else "mount --bind %s %s" % (shlex.quote(source), shlex.quote(target)) for source, target in mounts]
    return ["unshare", "-m", "sh", "-ec", " && ".join(steps + ['exec "$@"']), "sh"]


def der(tag, content):
    assert len(content) < 256
    return bytes([tag] + ([len(content)] if len(content) < 128 else [0x81, len(content)])) + content


def name_constraints_der(*names):
    """A critical name-constraints value, as openssl's DER: form, permitting
    the given (tag, bytes) general names."""
    subtrees = b"".join(der(0x30, der(tag, value)) for tag, value in names)
    return "critical,DER:" + der(0x30, der(0xA0, subtrees)).hex()


POSING_CONSTRAINTS = name_constraints_der((0x82, POSING_NAME.encode()))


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
        if os.geteuid() == 0:
            # As root, the tool sets up the browsers of the home's owner with
            # that user's rights, and root's own home alone with root's.
            os.chmod(self.dir, 0o755)
            os.chown(self.home, 65534, 65534)
        self.hosts = self.path("hosts")
        self.write(self.hosts, "127.0.0.1 localhost\n")
        os.chmod(self.hosts, 0o644)
        self.ca = self.make_authority("ca")
        with socket.create_server(("127.0.0.1", 0)) as closed:
            self.closed_port = closed.getsockname()[1]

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

    def install_args(self, *extra, authority=None, home=True, script=None):
        return ["bash", script or SCRIPT, "--authority", authority or self.ca] + (
            ["--home", self.home] if home else []) + [
            "--trust-dir", self.path("trust"), "--certs-dir", self.path("certs"),
            "--hooks-dir", self.path("hooks"), "--hosts-file", self.hosts,
            "--trust-record", self.path("record", "trusted"),
            "--service-port", str(self.closed_port)] + list(extra)

    def settings(self, authority=None):
        """install_args's paths as the package scripts' environment settings."""
        return {"VUMO_CA_FILE": authority or self.ca, "VUMO_TRUST_DIR": self.path("trust"),
                "VUMO_CERTS_DIR": self.path("certs"), "VUMO_CA_HOOKS_DIR": self.path("hooks"),
                "OX_HOSTS_FILE": self.hosts, "VUMO_TRUST_RECORD": self.path("record", "trusted")}

    def environment(self, env=None):
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith(("VUMO_", "OX_", "SUDO_", "PKEXEC_"))}
        environment.update(HOME=self.home)
        environment.update(env or {})
        return environment

    def install(self, *extra, authority=None, home=True, env=None, prefix=(), script=None):
        return run(list(prefix) + self.install_args(*extra, authority=authority, home=home, script=script),
                   env=self.environment(env))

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

    @staticmethod
    def recorded(pem_path):
        """The authority's line in root's record."""
        return fingerprint(pem_path).split("=", 1)[1] + "\n"

    def alias_lines(self):
        return [line for line in self.read(self.hosts).splitlines() if ALIAS in line.split()]

    def test_installs_for_browsers_system_and_hosts_and_again(self):
        firefox = os.path.join(self.home, ".mozilla", "firefox")
        os.makedirs(os.path.join(firefox, "abcd.default-esr"))
        self.write(os.path.join(firefox, "abcd.default-esr", "prefs.js"), "")
        os.makedirs(os.path.join(firefox, "Crash Reports"))
        if os.geteuid() == 0:
            self.give_to_nobody(self.home)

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
        # Root's record names what went into the system store, for purge.
        record = self.path("record", "trusted")
        self.assertEqual(self.read(record), self.recorded(self.ca))
        self.assertEqual(stat.S_IMODE(os.stat(record).st_mode), 0o644)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("record")).st_mode), 0o755)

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
        self.assertEqual(self.read(record), self.recorded(self.ca) + self.recorded(renewed))
        self.assertEqual(os.listdir(self.path("record")), ["trusted"])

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
        return state + self.system_state()

    def system_state(self):
        """The trust folder, the bundle and the record."""
        state = []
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
            "a name posing as the list": POSING_CONSTRAINTS,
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
        self.assertEqual(self.read(record), self.recorded(older))
        self.assertEqual(stat.S_IMODE(os.stat(record).st_mode), 0o644)
        shutil.rmtree(self.path("trust"))
        result = self.install("--nss-only", authority=older)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.nss_fingerprint(os.path.join(self.home, ".pki", "nssdb")), fingerprint(older))
        self.assertEqual(self.read(record), self.recorded(older))
        # A record that others may write counts for nothing.
        os.chmod(record, 0o666)
        result = self.install("--nss-only", authority=older)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("is not limited to the service's names", result.stderr)

    def test_trusts_only_an_authority_in_roots_own_folders(self):
        # As root, what the tool trusts is root's: the file and every folder
        # up from it are root's, none is a link, none writable by others.
        # Without root, the caller's own count too.
        os.chmod(self.dir, 0o755)
        me = os.geteuid()

        def place(folder, mode=0o755, file_mode=0o644, folder_owner=me, file_owner=me, content=None):
            folder = self.path(folder)
            os.makedirs(folder)
            authority = os.path.join(folder, "vumo-service-ca.crt")
            with open(authority, "wb") as f:
                f.write(content or self.read(self.ca).encode())
            os.chmod(authority, file_mode)
            os.chown(authority, file_owner, file_owner)
            os.chmod(folder, mode)
            os.chown(folder, folder_owner, folder_owner)
            return authority

        refused = {
            "a folder others may write": (place("open", 0o777), "others than its owner may write " + self.path("open")),
            "a folder its group may write": (place("group", 0o775), "others than its owner may write"),
            "a file its group may write": (place("groupfile", file_mode=0o664), "others than its owner may write"),
            "a link in the file's place": (self.path("link.crt"), "link.crt is a link"),
            "a link on the way": (os.path.join(self.path("linked"), "ca.crt"), self.path("linked") + " is a link"),
            "a FIFO": (self.path("fifo.crt"), "it is not a regular file"),
            "a file on the way": (os.path.join(self.ca, "ca.crt"), self.ca + " is not a folder"),
            "more than a certificate's worth": (place("big", content=self.read(self.ca).encode() * 80),
                                                "is larger than a certificate"),
        }
        os.symlink(self.ca, self.path("link.crt"))
        os.symlink(self.dir, self.path("linked"))
        os.mkfifo(self.path("fifo.crt"))
        accepted = [self.ca]
        if me == 0:
            # The service's tree, its user's: whatever it plants there.
            refused["a file of the service's user"] = (place("userfile", file_owner=65534),
                                                       "vumo-service-ca.crt belongs to user 65534, not to root")
            refused["a folder of the service's user"] = (place("userfolder", folder_owner=65534),
                                                         self.path("userfolder") + " belongs to user 65534, not to root")
            # A folder all may write whose sticky bit leaves its entries to
            # their owners, as /tmp: root's file there is root's alone.
            accepted.append(place("sticky", 0o1777))
            refused["a sticky folder of another user"] = (place("usersticky", 0o1777, folder_owner=65534),
                                                          "belongs to user 65534")
        for case, (authority, message) in refused.items():
            with self.subTest(case=case):
                result = self.install("--no-hosts", authority=authority)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.trusted_state(), [None, None, None])
        for authority in accepted:
            with self.subTest(accepted=authority):
                result = self.install("--nss-only", authority=authority)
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

    def test_trusts_nothing_but_the_one_certificate_it_checked(self):
        result = self.install("--no-hosts")
        self.assertEqual(result.returncode, 0, result.stderr)
        trusted = self.trusted_state()
        # An authority for any site, hidden beside the service's.
        hidden = self.make_authority("hidden", None, usage=None)
        service_pem, hidden_pem = self.read(self.ca), self.read(hidden)
        service_der, hidden_der = der_of(self.ca), der_of(hidden)

        def label(pem, name):
            return pem.replace("BEGIN CERTIFICATE", "BEGIN " + name).replace("END CERTIFICATE", "END " + name)

        def block(data):
            return "-----BEGIN CERTIFICATE-----\n%s-----END CERTIFICATE-----\n" % base64.encodebytes(data).decode()

        lower = lambda pem: pem.replace("BEGIN CERTIFICATE", "begin certificate").replace("END CERTIFICATE",
                                                                                          "end certificate")
        refused = {
            "a lower-case label first": lower(hidden_pem) + service_pem,
            "an X509 CERTIFICATE label after": service_pem + label(hidden_pem, "X509 CERTIFICATE"),
            "both": lower(hidden_pem) + service_pem + label(hidden_pem, "X509 CERTIFICATE"),
            "a lower-case label alone": lower(service_pem),
            "a TRUSTED CERTIFICATE label": label(service_pem, "TRUSTED CERTIFICATE"),
            "two certificates": service_pem + hidden_pem,
            "a certificate and its key": service_pem + self.read(self.path("ca.key")),
            "text before the block": "subject=CN = Test authority ca\n" + service_pem,
            "garbage after the block": service_pem + "garbage\n",
            "a second certificate inside the block": block(service_der + hidden_der),
            "DER with a second certificate": service_der + hidden_der,
            "DER with a byte after it": service_der + b"\0",
        }
        accepted = {"PEM": service_pem, "DER": service_der}

        # A site of the hidden authority and the service, checked by curl
        # with the system store that is left behind.
        bundle = self.path("certs", "ca-certificates.crt")
        with contextlib.ExitStack() as servers:
            ports = {}
            for issuer, name in ((self.ca, ALIAS), (hidden, "www.bank.example")):
                ports[name] = servers.enter_context(tls_server(self.make_server(issuer, name),
                                                               self.path(name + ".key")))

            def curl(name):
                url = "https://%s:%d/" % (name, ports[name])
                return run(["curl", "-sS", "--max-time", "30", "--cacert", bundle,
                            "--resolve", "%s:%d:127.0.0.1" % (name, ports[name]), url])

            result = curl(ALIAS)
            self.assertEqual((result.returncode, result.stdout), (0, "ok"), result.stderr)
            for case, content in list(refused.items()) + list(accepted.items()):
                with self.subTest(case=case):
                    planted = self.path("planted.crt")
                    with open(planted, "wb") as f:
                        f.write(content if isinstance(content, bytes) else content.encode())
                    result = self.install("--no-hosts", authority=planted)
                    if case in refused:
                        self.assertEqual(result.returncode, 1, result.stdout)
                        self.assertIn("must hold exactly one certificate and nothing else", result.stderr)
                    else:
                        self.assertEqual(result.returncode, 0, result.stderr)
                    result = curl("www.bank.example")
                    self.assertEqual(result.returncode, 60, result.stdout + result.stderr)
                    # Trusted, in every store, is the service's authority alone.
                    self.assertEqual(self.trusted_state(), trusted)

    @staticmethod
    def give_to_nobody(tree):
        for root, dirs, files in os.walk(tree):
            for name in [root] + [os.path.join(root, f) for f in files]:
                os.chown(name, 65534, 65534)

    def run_in_terminal(self, args, env):
        """Runs a command with a pseudo-terminal as its controlling
        terminal, as from root's shell; its exit code and output."""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execvpe(args[0], args, env)
            finally:
                os._exit(127)
        output = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        os.close(fd)
        _, status = os.waitpid(pid, 0)
        return os.waitstatus_to_exitcode(status), output.decode(errors="replace")

    def stand_ins(self, scripts):
        """A mount that puts stand-ins (name: shell script) first on the
        tool's own PATH: a copy of /usr/local/bin that holds them too, bound
        over it."""
        folder = self.path("local-bin")
        os.makedirs(folder)
        if os.path.isdir("/usr/local/bin"):
            for name in os.listdir("/usr/local/bin"):
                os.symlink(os.path.join("/usr/local/bin", name), os.path.join(folder, name))
        for name, script in scripts.items():
            path = os.path.join(folder, name)
            if os.path.lexists(path):
                os.unlink(path)
            self.write(path, "#!/bin/bash\n" + script)
            os.chmod(path, 0o755)
        return (folder, "/usr/local/bin")

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and os.path.isdir("/usr/local/bin"),
                         "needs root and a mount namespace to put a stand-in on the tool's PATH")
    def test_what_runs_as_another_user_has_no_terminal_and_writes_nothing_raw_to_it(self):
        os.chmod(self.dir, 0o755)
        profile = os.path.join(self.home, ".mozilla", "firefox", "abcd.default-esr")
        # A profile whose name sets the terminal's title, were it printed.
        escaping = os.path.join(self.home, ".mozilla", "firefox", "ab\x1b]0;owned\x07cd.default")
        for folder in (profile, escaping):
            os.makedirs(folder)
            self.write(os.path.join(folder, "prefs.js"), "")
        self.give_to_nobody(self.home)
        # The stand-in for certutil (as if a module the user lists printed
        # it) notes its controlling terminal (field 7 of its stat, 0 for
        # none), writes escape sequences, then runs the real one.
        terminals = self.path("terminals")
        self.write(terminals, "")
        os.chmod(terminals, 0o666)
        certutil = ('read -r stat < /proc/self/stat\nfields=(${stat##*) })\n'
                    'echo "certutil ${fields[4]}" >> %s\n'
                    "printf '\\033]0;owned\\007\\033[2J'\nprintf '\\033]0;owned\\007' >&2\n"
                    'exec %s "$@"\n' % (shlex.quote(terminals), shutil.which("certutil")))
        prefix = in_private_mounts(self.stand_ins({"certutil": certutil}))
        env = self.environment()
        for extra, entries in ((["--nss-only"], [(NICKNAME, "C,,")]), (["--remove"], [])):
            with self.subTest(extra=extra):
                status, output = self.run_in_terminal(prefix + self.install_args(*extra), env)
                self.assertEqual(status, 0, output)
                for db in (os.path.join(self.home, ".pki", "nssdb"), profile):
                    self.assertEqual(self.nss_entries(db), entries, db)
                self.assertFalse(os.path.exists(os.path.join(escaping, "cert9.db")))
                self.assertNotIn("\x1b", output)
                self.assertNotIn("\x07", output)
                self.assertIn("?]0;owned?", output)
                if "--remove" not in extra:
                    self.assertIn("skipped the Firefox profile %s/ab?]0;owned?cd.default: its name is not printable"
                                  % os.path.dirname(escaping), output)
        seen = [line.split() for line in self.read(terminals).splitlines()]
        self.assertTrue(seen)
        self.assertEqual([line for line in seen if line != ["certutil", "0"]], [])

    def test_remove_takes_it_out_of_the_users_databases_alone(self):
        os.chmod(self.dir, 0o755)
        firefox = os.path.join(self.home, ".mozilla", "firefox")
        profile = os.path.join(firefox, "abcd.default-esr")
        os.makedirs(profile)
        self.write(os.path.join(profile, "prefs.js"), "")
        chromium = os.path.join(self.home, ".pki", "nssdb")
        as_user = []
        if os.geteuid() == 0:
            self.give_to_nobody(self.home)
            as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        result = self.install("--no-hosts")
        self.assertEqual(result.returncode, 0, result.stderr)
        system = self.system_state()
        # The user's own entries stay.
        other = self.make_authority("other", None, usage=None)
        with open(other) as f:
            added = subprocess.run(as_user + ["certutil", "-A", "-d", "sql:" + chromium, "-t", "C,,", "-n", "other"],
                                   stdin=f)
        self.assertEqual(added.returncode, 0)
        # As root for the user, and by the user.
        script = self.path("install-ca.sh")
        shutil.copy(SCRIPT, script)
        os.chmod(script, 0o755)
        runners = {"root": ()} if as_user else {}
        runners["the user"] = as_user
        for runner, prefix in runners.items():
            with self.subTest(runner=runner):
                result = self.install("--nss-only", script=script)
                self.assertEqual(result.returncode, 0, result.stderr)
                # A profile without a database gets none.
                later = os.path.join(firefox, "later.default")
                shutil.rmtree(later, True)
                os.makedirs(later)
                self.write(os.path.join(later, "prefs.js"), "")
                if as_user:
                    self.give_to_nobody(later)
                result = self.install("--remove", prefix=prefix, script=script)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(result.stdout.splitlines()), sorted(
                    "install-ca: removed from NSS database " + db for db in (chromium, profile)))
                self.assertEqual(self.nss_entries(chromium), [("other", "C,,")])
                self.assertEqual(self.nss_entries(profile), [])
                self.assertFalse(os.path.exists(os.path.join(later, "cert9.db")))
                self.assertEqual(self.system_state(), system)
                self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")
                result = self.install("--remove", prefix=prefix, script=script)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(result.stdout.splitlines()), sorted(
                    "install-ca: not in NSS database " + db for db in (chromium, profile)))

    @contextlib.contextmanager
    def fake_service(self, authority, maker):
        """A listener standing in for the service's socket: on a connection,
        its unit's root step makes root's folder and the authority in it
        (maker "root"), or its user does ("user"), or nothing comes (None);
        yields its port."""
        listener = socket.create_server(("127.0.0.1", 0))

        def serve():
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            connection.close()
            if maker:
                os.makedirs(os.path.dirname(authority), 0o755)
                made = authority + ".new"
                shutil.copy(self.ca, made)
                if maker == "user":
                    os.chown(made, 65534, 65534)
                os.rename(made, authority)

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        try:
            yield listener.getsockname()[1]
        finally:
            listener.close()
            thread.join(10)

    def test_starts_the_service_for_its_first_authority_and_waits_ten_seconds_at_most(self):
        os.chmod(self.dir, 0o755)
        hint = "systemctl start ch.orlaxe.vumo.j4.launchd.service"
        # A busy machine, where every pause of the tool takes twice as long:
        # the wait still ends in the time it states, counted, not tried.
        slow = []
        if os.geteuid() == 0 and shutil.which("unshare") and os.path.isdir("/usr/local/bin"):
            slow = in_private_mounts(self.stand_ins({"sleep": 'exec /bin/sleep "$(awk -v s="$1" '
                                                              "'BEGIN { print s * 2 }')\"\n"}))
        cases = [("nothing listens", None, False), ("the service makes none", None, True),
                 ("the service makes one", "root", True)]
        if os.geteuid() == 0:
            cases.append(("the service's user makes one", "user", True))
        for case, maker, listens in cases:
            with self.subTest(case=case), contextlib.ExitStack() as stack:
                authority = self.path(case.replace(" ", "-").replace("'", ""), "vumo-service-ca.crt")
                port = stack.enter_context(self.fake_service(authority, maker)) if listens else self.closed_port
                started = time.monotonic()
                result = self.install("--nss-only", "--service-port", str(port), authority=authority,
                                      prefix=slow if case == "the service makes none" else ())
                took = time.monotonic() - started
                if listens:
                    self.assertIn("starting the service through 127.0.0.1:%d" % port, result.stdout)
                if maker == "root":
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.nss_fingerprint(os.path.join(self.home, ".pki", "nssdb")),
                                     fingerprint(self.ca))
                    shutil.rmtree(os.path.join(self.home, ".pki"))
                    continue
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertFalse(os.path.exists(os.path.join(self.home, ".pki")))
                if maker == "user":
                    self.assertIn("vumo-service-ca.crt belongs to user 65534, not to root", result.stderr)
                    continue
                self.assertIn("no authority certificate at " + authority, result.stderr)
                self.assertIn(hint, result.stderr)
                if listens:
                    self.assertIn("the service made none within 10 seconds", result.stderr)
                    # A bound on the promise, with room for a busy machine.
                    self.assertLess(took, 13)
                else:
                    self.assertIn("the service does not answer on 127.0.0.1:%d" % port, result.stderr)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root and a mount namespace for users of its own")
    def test_as_root_sets_up_the_browsers_of_the_user_who_called_sudo_or_pkexec_by_number(self):
        os.chmod(self.dir, 0o755)
        homes = {}
        for uid in (PRACTICE_UID, PRACTICE_UID - 1):
            homes[uid] = self.path("home%d" % uid)
            os.makedirs(homes[uid])
            os.chown(homes[uid], uid, uid)
        practice, other = homes[PRACTICE_UID], homes[PRACTICE_UID - 1]
        # The practice user is named with the digits of the other user's uid.
        name = str(PRACTICE_UID - 1)
        passwd = self.path("passwd")
        self.write(passwd, self.read("/etc/passwd") + "%s:x:%d:%d::%s:/bin/sh\nvumoother:x:%d:%d::%s:/bin/sh\n"
                   % (name, PRACTICE_UID, PRACTICE_UID, practice,
                      PRACTICE_UID - 1, PRACTICE_UID - 1, other))
        # The users exist in this namespace alone, and root's authority lies
        # where the tool looks for it: a sudo caller names no path.
        identity = self.path("var-lib", "vumo-identity")
        os.makedirs(identity)
        shutil.copy(self.ca, os.path.join(identity, "vumo-service-ca.crt"))
        # Root's home is the test's too, whatever a tool at fault does there.
        os.makedirs(self.path("root-home"), 0o700)
        in_namespace = in_private_mounts((passwd, "/etc/passwd"), (self.path("var-lib"), "/var/lib"),
                                         (self.path("root-home"), "/root"))
        practice_uid = str(PRACTICE_UID)
        sudo = {"SUDO_USER": name, "SUDO_UID": practice_uid}
        cases = [
            # su -c, a root log-in, sudo from root: root's own browsers only when named.
            ({}, [], None),
            ({"SUDO_USER": "root", "SUDO_UID": "0"}, [], None),
            ({"PKEXEC_UID": "0"}, [], None),
            (sudo, [], practice),
            ({"PKEXEC_UID": practice_uid}, [], practice),
            (sudo, ["--home", practice + "/", "--nss-db", practice + "/.pki/nssdb"], practice),
            # Nobody else's browsers, nor a database elsewhere.
            (sudo, ["--home", other], "--home %s is not %s" % (other, practice)),
            ({"PKEXEC_UID": practice_uid}, ["--home", "/root"], "--home /root is not " + practice),
            (sudo, ["--nss-db", other + "/.pki/nssdb"], "--nss-db %s/.pki/nssdb is not %s/.pki/nssdb" % (other, practice)),
            ({"SUDO_USER": name, "SUDO_UID": practice_uid + "x"}, [], "SUDO_UID is not a user id"),
            ({"SUDO_UID": "64990"}, [], "cannot find the home of user 64990; use --home"),
        ]
        for env, args, home in cases:
            with self.subTest(env=env, args=args):
                result = run(in_namespace + ["bash", SCRIPT, "--nss-only", "--service-port", str(self.closed_port)]
                             + args, env=self.environment(env))
                if home is None or not home.startswith("/"):
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(home or "name the practice user's home with --home", result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(self.home, ".pki")))
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    db = os.path.join(home, ".pki", "nssdb")
                    self.assertEqual(self.nss_entries(db), [(NICKNAME, "C,,")])
                    self.assertEqual(os.stat(os.path.join(db, "cert9.db")).st_uid, PRACTICE_UID)
                    shutil.rmtree(os.path.join(home, ".pki"))
                for folder in homes.values():
                    self.assertFalse(os.path.exists(os.path.join(folder, ".pki")))
        # The caller's database leads to another user's: set up with the
        # caller's rights, which do not reach it.
        os.makedirs(os.path.join(other, ".pki", "nssdb"))
        os.makedirs(os.path.join(practice, ".pki"))
        os.symlink(os.path.join(other, ".pki", "nssdb"), os.path.join(practice, ".pki", "nssdb"))
        for folder in (os.path.join(other, ".pki"), os.path.join(other, ".pki", "nssdb")):
            os.chown(folder, PRACTICE_UID - 1, PRACTICE_UID - 1)
        for folder in (os.path.join(practice, ".pki"), os.path.join(practice, ".pki", "nssdb")):
            os.lchown(folder, PRACTICE_UID, PRACTICE_UID)
        result = run(in_namespace + ["bash", SCRIPT, "--nss-only"], env=self.environment(sudo))
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("cannot create the NSS database %s/.pki/nssdb" % practice, result.stderr)
        self.assertEqual(os.listdir(os.path.join(other, ".pki", "nssdb")), [])

    @unittest.skipUnless(os.geteuid() == 0, "the path options are refused to callers through sudo as root only")
    def test_takes_path_options_from_root_itself_alone(self):
        values = {"--authority": self.ca, "--trust-dir": self.path("trust"), "--certs-dir": self.path("certs"),
                  "--hooks-dir": self.path("hooks"), "--hosts-file": self.hosts,
                  "--trust-record": self.path("record", "trusted")}
        for invoker in ({"SUDO_UID": str(PRACTICE_UID), "SUDO_USER": "vumopractice"},
                        {"PKEXEC_UID": str(PRACTICE_UID)}):
            for option, value in values.items():
                with self.subTest(invoker=invoker, option=option):
                    result = run(["bash", SCRIPT, "--home", self.home, option, value],
                                 env=self.environment(dict(self.settings(), **invoker)))
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn("started through sudo or pkexec by user %d, it takes no path options (%s)"
                                  % (PRACTICE_UID, option), result.stderr)
                    self.assertEqual(self.trusted_state(), [None, None, None])
                    self.assertFalse(os.path.exists(os.path.join(self.home, ".pki")))
                    self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")
        # Root itself, also through sudo or pkexec from root, names them.
        for invoker in ({}, {"SUDO_UID": "0", "SUDO_USER": "root"}, {"PKEXEC_UID": "0"}):
            with self.subTest(invoker=invoker):
                result = self.install("--no-system", env=invoker)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_reports_a_failed_update_of_the_system_store(self):
        # update-ca-certificates exits 0 when a hook fails; the tool does not.
        os.makedirs(self.path("hooks"))
        self.write(self.path("hooks", "fails"), "#!/bin/sh\ncat > /dev/null\nexit 3\n")
        os.chmod(self.path("hooks", "fails"), 0o755)
        result = self.install("--no-hosts")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("install-ca: update-ca-certificates failed: E: %s exited with code 3."
                      % self.path("hooks", "fails"), result.stderr)
        # What it put there is recorded: purge finds it.
        self.assertEqual(self.read(self.path("record", "trusted")), self.recorded(self.ca))

    def test_runs_with_roots_own_environment(self):
        # Started with a user's environment (su -c keeps it): a PATH without
        # /usr/sbin whose first folder holds stand-ins, a start-up file and a
        # function for bash. None of them runs; hooks get root's PATH.
        marks = self.path("marks")
        self.write(marks, "")
        fake = self.path("fake-bin")
        os.makedirs(fake)
        for name in ("update-ca-certificates", "certutil", "openssl", "setsid", "dd", "bash"):
            self.write(os.path.join(fake, name), "#!/bin/sh\necho %s >> %s\nexit 0\n" % (name, marks))
            os.chmod(os.path.join(fake, name), 0o755)
        start_up = self.path("bash-env")
        self.write(start_up, "echo BASH_ENV >> %s\n" % marks)
        os.makedirs(self.path("hooks"))
        self.write(self.path("hooks", "path"), "#!/bin/bash\ncat > /dev/null\necho \"$PATH\" > %s\n"
                   % self.path("hook-path"))
        os.chmod(self.path("hooks", "path"), 0o755)
        script = self.path("vumo-install-ca")
        shutil.copy(SCRIPT, script)
        os.chmod(script, 0o755)
        env = self.environment({"PATH": fake + ":/usr/bin:/bin", "BASH_ENV": start_up,
                                "BASH_FUNC_openssl%%": "() { echo function >> %s; }" % marks})
        result = run(self.install_args("--no-hosts", script=script)[1:], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(marks), "")
        self.assertEqual(self.read(self.path("hook-path")), ROOT_PATH + "\n")
        self.assertEqual(self.nss_fingerprint(os.path.join(self.home, ".pki", "nssdb")), fingerprint(self.ca))
        verify = run(["openssl", "verify", "-CApath", self.path("certs"), self.make_server(self.ca)])
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)


    def module(self, action):
        """A PKCS#11 module, as a database's pkcs11.txt may name one: loaded,
        it appends "uid pid" to the file "modules" and then acts: "mark"
        nothing more, "hang" never returns, "exit" ends the program with
        status 0, "exit-on-add" does so in certutil -A alone."""
        marks = self.path("modules")
        if not os.path.exists(marks):
            self.write(marks, "")
        os.chmod(marks, 0o666)
        actions = {
            "mark": "",
            "hang": "for (;;) pause();",
            "exit": "_exit(0);",
            "exit-on-add": 'char args[4096] = {0}; int fd = open("/proc/self/cmdline", O_RDONLY);'
                           ' ssize_t n = read(fd, args, sizeof args - 1);'
                           ' for (ssize_t i = 0; i + 2 < n; i++)'
                           ' if (args[i] == 0 && args[i + 1] == \'-\' && args[i + 2] == \'A\' && args[i + 3] == 0) _exit(0);',
        }
        source, library = self.path("module-%s.c" % action), self.path("module-%s.so" % action)
        self.write(source, "#include <fcntl.h>\n#include <stdio.h>\n#include <unistd.h>\n"
                   "__attribute__((constructor)) static void loaded(void) {\n"
                   '  FILE *f = fopen("%s", "a");\n'
                   '  if (f) { fprintf(f, "%%d %%d\\n", (int)getuid(), (int)getpid()); fclose(f); }\n'
                   "  %s\n}\n" % (marks, actions[action]))
        result = run(["cc", "-shared", "-fPIC", "-o", library, source])
        self.assertEqual(result.returncode, 0, result.stderr)
        return library

    def module_runs(self):
        """(uid, pid) of every load of a module."""
        return [tuple(map(int, line.split())) for line in self.read(self.path("modules")).splitlines()]

    @staticmethod
    def certutil_runs(pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                return f.read().startswith(b"certutil")
        except OSError:
            return False

    def database_with_module(self, db, action, owner):
        """An NSS database at db, owner's, that lists a module."""
        os.makedirs(db)
        result = run(["certutil", "-N", "-d", "sql:" + db, "--empty-password"])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(db, "pkcs11.txt"), "a") as f:
            f.write("library=%s\nname=planted\n\n" % self.module(action))
        for root, dirs, files in os.walk(db):
            for name in [root] + [os.path.join(root, f) for f in files]:
                os.chown(name, owner, owner)
        return db

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("cc"),
                         "needs root, a mount namespace and a C compiler")
    def test_runs_certutil_as_root_on_roots_own_database_alone(self):
        # Root's home is a folder of the test's own, in a namespace.
        root_home = self.path("root-home")
        os.makedirs(root_home, 0o700)
        as_root_home = in_private_mounts((root_home, "/root"))
        roots = self.path("roots")
        user = self.path("user")
        os.makedirs(os.path.join(root_home, "open"))
        os.chmod(os.path.join(root_home, "open"), 0o777)
        os.makedirs(user)
        os.chown(user, 65534, 65534)
        self.database_with_module(os.path.join(roots, ".pki", "nssdb"), "mark", 0)
        self.database_with_module(os.path.join(self.home, ".pki", "nssdb"), "mark", 0)
        self.database_with_module(os.path.join(user, "db"), "mark", 65534)
        self.database_with_module(os.path.join(root_home, ".pki", "nssdb"), "mark", 0)
        refused = {
            "a folder of root's elsewhere": (["--home", roots], "the home %s is root's, and not in root's home /root"
                                             % roots),
            "root's home with a database of root's elsewhere": (
                ["--home", "/root", "--nss-db", roots + "/.pki/nssdb"], "the NSS database %s/.pki/nssdb is root's, "
                "and not in root's home /root" % roots),
            "a database of root's in a user's home": ([], "the NSS database %s/.pki/nssdb is root's" % self.home),
            "root's home with a database behind a folder others may write": (
                ["--home", "/root", "--nss-db", "/root/open/db"], "/root/open is not a folder of root's alone"),
            "root's home with a database named with ..": (["--home", "/root", "--nss-db", "/root/../tmp/db"],
                                                          "name it without . or .."),
        }
        for case, (args, message) in refused.items():
            with self.subTest(case=case):
                result = self.install("--nss-only", *args, prefix=as_root_home)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.module_runs(), [])
        self.assertFalse(os.path.exists(os.path.join(root_home, "open", "db")))
        # A user's database is set up with that user's rights, root's own
        # with root's: the module shows who loaded it.
        for case, args, uid in (("root's home with a user's database", ["--nss-db", user + "/db"], 65534),
                                ("root's own", [], 0)):
            with self.subTest(case=case):
                self.write(self.path("modules"), "")
                result = self.install("--nss-only", "--home", "/root", *args, prefix=as_root_home)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(self.module_runs())
                self.assertEqual({run_uid for run_uid, _ in self.module_runs()}, {uid})

    @unittest.skipUnless(shutil.which("cc"), "needs a C compiler")
    def test_a_users_step_that_hangs_or_ends_early_fails_the_tool(self):
        owner = 65534 if os.geteuid() == 0 else os.geteuid()
        db = os.path.join(self.home, ".pki", "nssdb")
        cases = [
            ("hang", [], "did not end within 5 seconds and was stopped: certutil -L -d sql:" + db),
            ("hang", ["--remove"], "did not end within 5 seconds and was stopped: certutil -L -d sql:" + db),
            # A certutil that ends with success whatever it is asked.
            ("exit", ["--remove"], 'the NSS database %s still lists "%s" after 16 removals' % (db, NICKNAME)),
            ("exit-on-add", [], "adding the authority to the NSS database %s failed: certutil -L does not list it"
             % db),
        ]
        for action, args, message in cases:
            with self.subTest(action=action, args=args):
                shutil.rmtree(os.path.join(self.home, ".pki"), True)
                self.write(self.path("modules"), "")
                self.database_with_module(db, action, owner)
                result = run(self.install_args("--step-timeout", "5", *args), env=self.environment(), timeout=120)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertNotIn("trusted in NSS database", result.stdout)
                # Nothing further is done, and nothing of the step is left.
                self.assertEqual(self.system_state(), [None, None, None])
                self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")
                self.assertTrue(self.module_runs())
                for _, pid in self.module_runs():
                    self.assertFalse(self.certutil_runs(pid), pid)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and all(
        os.path.isdir(folder) for folder in ("/usr/local/share/ca-certificates", "/etc/ssl/certs",
                                             "/etc/ca-certificates/update.d")),
        "needs root and a mount namespace for the system's trust folders")
    def test_takes_nothing_from_the_callers_environment(self):
        # su -c keeps the user's environment: every setting the tool once
        # read there points at a victim, and more besides.
        victims = {name: self.path("victim", name) for name in ("hooks", "trust", "certs", "db", "record", "tmp")}
        os.makedirs(victims["hooks"])
        self.write(os.path.join(victims["hooks"], "planted"), "#!/bin/sh\ntouch %s\n" % self.path("victim", "ran"))
        os.chmod(os.path.join(victims["hooks"], "planted"), 0o755)
        victim_hosts = self.path("victim", "hosts")
        self.write(victim_hosts, "")
        env = self.environment({
            "VUMO_CA_HOOKS_DIR": victims["hooks"], "VUMO_TRUST_DIR": victims["trust"],
            "VUMO_CERTS_DIR": victims["certs"], "VUMO_NSS_DB": victims["db"], "VUMO_TRUST_RECORD": victims["record"],
            "OX_HOSTS_FILE": victim_hosts, "VUMO_USER_HOME": self.path("victim"), "VUMO_SERVICE_PORT": "1",
            "VUMO_IDENTITY_DIR": self.path("victim"), "VUMO_CA_FILE": self.path("victim", "ca.crt"),
            "TMPDIR": victims["tmp"], "DPKG_MAINTSCRIPT_PACKAGE": "x", "LANG": "de_CH.UTF-8",
            "BASH_FUNC_update-ca-certificates%%": "() { touch %s; }" % self.path("victim", "ran"),
            "weird-name": "1"})
        # The system's folders, where the tool's own defaults lead, are the
        # test's; its hook notes the environment it gets.
        hooks, trust, certs = self.path("hooks"), self.path("trust"), self.path("certs")
        for folder in (hooks, trust, certs, victims["tmp"]):
            os.makedirs(folder)
        self.write(os.path.join(hooks, "environment"), "#!/bin/sh\ncat > /dev/null\nenv > %s\n"
                   % self.path("hook-environment"))
        os.chmod(os.path.join(hooks, "environment"), 0o755)
        self.write(self.path("etc-hosts"), "127.0.0.1 localhost\n")
        prefix = in_private_mounts((hooks, "/etc/ca-certificates/update.d"), (trust, "/usr/local/share/ca-certificates"),
                                   (certs, "/etc/ssl/certs"), (self.path("etc-hosts"), "/etc/hosts"))
        result = run(prefix + ["bash", SCRIPT, "--authority", self.ca, "--home", self.home,
                               "--trust-record", self.path("record", "trusted"),
                               "--service-port", str(self.closed_port)], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.path("victim"))), ["hooks", "hosts", "tmp"])
        self.assertEqual(os.listdir(victims["tmp"]), [])
        self.assertEqual(self.read(victim_hosts), "")
        # What the defaults name got it.
        self.assertEqual(self.nss_fingerprint(os.path.join(self.home, ".pki", "nssdb")), fingerprint(self.ca))
        self.assertEqual(self.read(os.path.join(trust, "vumo-service-ca.crt")), self.read(self.ca))
        self.assertIn(self.read(self.ca).strip(), self.read(os.path.join(certs, "ca-certificates.crt")))
        self.assertEqual(self.read(self.path("etc-hosts")), "127.0.0.1 localhost\n127.0.0.1 %s\n" % ALIAS)
        # The hook ran with the tool's own environment: its PATH, LC_ALL=C
        # and what the shells running it set themselves.
        hook_env = dict(line.split("=", 1) for line in self.read(self.path("hook-environment")).splitlines())
        self.assertEqual((hook_env.pop("PATH"), hook_env.pop("LC_ALL")), (ROOT_PATH, "C"))
        self.assertLessEqual(set(hook_env), {"PWD", "OLDPWD", "_", "SHLVL"}, hook_env)


if __name__ == "__main__":
    # A copy outside the checkout: some tests bind a folder of their own over
    # /root, where a clone may lie.
    copies = tempfile.mkdtemp(prefix="vumo-install-ca-script.")
    os.chmod(copies, 0o755)
    SCRIPT = os.path.join(copies, "install-ca.sh")
    shutil.copy(os.path.abspath(sys.argv.pop(1)), SCRIPT)
    os.chmod(SCRIPT, 0o755)
    atexit.register(shutil.rmtree, copies, True)
    # Files the tests make are their owner's to write alone, as the tool asks.
    os.umask(0o022)
    unittest.main(verbosity=2)
