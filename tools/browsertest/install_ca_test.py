#!/usr/bin/env python3
"""Runs scripts/install-ca.sh entirely inside a temporary directory, with the
real certutil, update-ca-certificates and openssl, and checks what it left in
the NSS databases, the trust store and the hosts file."""

import base64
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

    def install_args(self, *extra, authority=None, home=True, script=None):
        return ["bash", script or SCRIPT, "--authority", authority or self.ca] + (
            ["--home", self.home] if home else []) + [
            "--trust-dir", self.path("trust"), "--certs-dir", self.path("certs"),
            "--hooks-dir", self.path("hooks"), "--hosts-file", self.hosts,
            "--trust-record", self.path("record", "trusted")] + list(extra)

    def environment(self, env=None):
        environment = dict(os.environ, HOME=self.home)
        for name in ("SUDO_USER", "PKEXEC_UID", "VUMO_USER_HOME", "VUMO_SERVICE_PORT"):
            environment.pop(name, None)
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

    def test_what_runs_as_another_user_has_no_terminal(self):
        # As root, the home and the service's tree are another user's.
        os.chmod(self.dir, 0o755)
        tree = self.path("tree")
        os.makedirs(tree)
        authority = os.path.join(tree, "ca.crt")
        shutil.copy(self.ca, authority)
        profile = os.path.join(self.home, ".mozilla", "firefox", "abcd.default-esr")
        os.makedirs(profile)
        self.write(os.path.join(profile, "prefs.js"), "")
        if os.geteuid() == 0:
            self.give_to_nobody(self.home)
            self.give_to_nobody(tree)
        # Stand-ins for what runs as that user note their controlling
        # terminal (field 7 of their stat, 0 for none), then run the real one.
        stand_ins, terminals = self.path("bin"), self.path("terminals")
        os.makedirs(stand_ins)
        self.write(terminals, "")
        os.chmod(terminals, 0o666)
        for name in ("certutil", "dd"):
            self.write(os.path.join(stand_ins, name),
                       "#!/bin/bash\nread -r stat < /proc/self/stat\nfields=(${stat##*) })\n"
                       "echo \"${0##*/} ${fields[4]}\" >> \"$VUMO_TEST_TERMINALS\"\nexec %s \"$@\"\n"
                       % shutil.which(name))
            os.chmod(os.path.join(stand_ins, name), 0o755)
        env = self.environment({"PATH": stand_ins + ":" + os.environ["PATH"], "VUMO_TEST_TERMINALS": terminals})
        for extra, entries in ((["--nss-only"], [(NICKNAME, "C,,")]), (["--remove"], [])):
            with self.subTest(extra=extra):
                status, output = self.run_in_terminal(self.install_args(*extra, authority=authority), env)
                self.assertEqual(status, 0, output)
                for db in (os.path.join(self.home, ".pki", "nssdb"), profile):
                    self.assertEqual(self.nss_entries(db), entries, db)
        seen = [line.split() for line in self.read(terminals).splitlines()]
        self.assertEqual({name for name, _ in seen}, {"certutil", "dd"})
        self.assertEqual([line for line in seen if line[1] != "0"], [])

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
    def fake_service(self, authority, makes_one):
        """A listener standing in for the service's socket: on a connection,
        it writes the authority into the tree (or not); yields its port."""
        listener = socket.create_server(("127.0.0.1", 0))

        def serve():
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            connection.close()
            if makes_one:
                made = authority + ".new"
                shutil.copy(self.ca, made)
                if os.geteuid() == 0:
                    os.chown(made, 65534, 65534)
                os.rename(made, authority)

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        try:
            yield listener.getsockname()[1]
        finally:
            listener.close()
            thread.join(10)

    def test_starts_the_service_for_its_first_authority(self):
        os.chmod(self.dir, 0o755)
        tree = self.path("tree")
        os.makedirs(tree)
        if os.geteuid() == 0:
            os.chown(tree, 65534, 65534)
        authority = os.path.join(tree, "ca.crt")
        with socket.create_server(("127.0.0.1", 0)) as closed:
            nobody_listens = closed.getsockname()[1]
        hint = "systemctl start ch.orlaxe.vumo.j4.launchd.service"
        for case, makes_one in (("nothing listens", None), ("the service makes none", False),
                                ("the service makes one", True)):
            with self.subTest(case=case), contextlib.ExitStack() as stack:
                port = nobody_listens if makes_one is None else stack.enter_context(
                    self.fake_service(authority, makes_one))
                result = self.install("--nss-only", authority=authority, env={"VUMO_SERVICE_PORT": str(port)})
                if makes_one:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("starting the service through 127.0.0.1:%d" % port, result.stdout)
                    self.assertEqual(self.nss_fingerprint(os.path.join(self.home, ".pki", "nssdb")),
                                     fingerprint(self.ca))
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn("no authority certificate at " + authority, result.stderr)
                    self.assertIn(hint, result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(self.home, ".pki")))

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root and a mount namespace for a user of its own")
    def test_as_root_sets_up_the_calling_users_browsers_or_the_named_ones(self):
        os.chmod(self.dir, 0o755)
        practice = self.path("practice")
        os.makedirs(practice)
        os.chown(practice, PRACTICE_UID, PRACTICE_UID)
        passwd = self.path("passwd")
        self.write(passwd, self.read("/etc/passwd") + "vumopractice:x:%d:%d::%s:/bin/sh\n"
                   % (PRACTICE_UID, PRACTICE_UID, practice))
        # The practice user exists in this namespace alone.
        in_namespace = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/passwd && exec "$@"', passwd]
        cases = [
            # su -c, a root log-in, sudo from root: root's own browsers only when named.
            ({}, None),
            ({"SUDO_USER": "root"}, None),
            ({"PKEXEC_UID": "0"}, None),
            ({"SUDO_USER": "vumopractice"}, practice),
            ({"PKEXEC_UID": str(PRACTICE_UID)}, practice),
        ]
        for env, home in cases:
            with self.subTest(env=env):
                result = self.install("--nss-only", home=False, env=env, prefix=in_namespace)
                if home is None:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn("name the practice user's home with --home", result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(self.home, ".pki")))
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    db = os.path.join(home, ".pki", "nssdb")
                    self.assertEqual(self.nss_entries(db), [(NICKNAME, "C,,")])
                    self.assertEqual(os.stat(os.path.join(db, "cert9.db")).st_uid, PRACTICE_UID)
                    shutil.rmtree(os.path.join(home, ".pki"))
                self.assertFalse(os.path.exists(os.path.join(practice, ".pki")))


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
