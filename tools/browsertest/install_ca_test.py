#!/usr/bin/env python3
"""Runs scripts/install-ca.sh entirely inside a temporary directory, with the
real certutil, update-ca-certificates and openssl, and checks what it left in
the NSS databases, the trust store and the hosts file. What would touch the
system runs in a mount namespace of its own."""

import atexit
import base64
import contextlib
import os
import shlex
import shutil
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testsupport"))
from reservedport import ReservedPort  # noqa: E402

SCRIPT = None
# The tool's own PATH, whatever the caller's.
ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
ALIAS = "local.vumo.orlaxe.ch"
NICKNAME = "Vumo local service authority"
# A user's own entry whose name holds the product's: never the tool's.
OWN_VUMO_NICKNAME = "Vumo practice intranet"
# What the service puts into its authority, and nothing else, is trusted.
SERVICE_CONSTRAINTS = ("critical,permitted;DNS:%s,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
                       "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" % ALIAS)
# The usage it gives its authority: server certificates, not critical.
SERVER_USAGE = "extendedKeyUsage=serverAuth"
# One name whose text, line breaks and all, reads as the service's list in
# openssl's text: no address would be constrained at all.
POSING_NAME = ALIAS + "\n      DNS:localhost\n      IP:127.0.0.1/255.255.255.255\n" \
    "      IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"
# The user whose browsers are set up: the home's owner, running the tool.
USER = 65534
AS_USER = ["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups", "--"]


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


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                     "needs root: the tool's root form, and a user of its own for the user's form")
class InstallCaTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vumoinstallca")
        self.addCleanup(shutil.rmtree, self.dir, True)
        # Root's folders, which the user may read: the authority, the store.
        os.chmod(self.dir, 0o755)
        self.home = self.path("home")
        os.makedirs(self.home)
        os.chown(self.home, USER, USER)
        self.hosts = self.path("hosts")
        self.write(self.hosts, "127.0.0.1 localhost\n")
        os.chmod(self.hosts, 0o644)
        self.ca = self.make_authority("ca")
        # Nothing listens there while the test runs.
        closed = ReservedPort()
        self.addCleanup(closed.close)
        self.closed_port = closed.port

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def home_path(self, *parts):
        return os.path.join(self.home, *parts)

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

    def install_args(self, *extra, authority=None, script=None):
        return ["bash", script or SCRIPT, "--authority", authority or self.ca,
                "--trust-dir", self.path("trust"), "--certs-dir", self.path("certs"),
                "--hooks-dir", self.path("hooks"), "--hosts-file", self.hosts,
                "--trust-record", self.path("record", "trusted"),
                "--service-port", str(self.closed_port)] + list(extra)

    def environment(self, env=None):
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith(("VUMO_", "OX_", "SUDO_", "PKEXEC_"))}
        environment.update(HOME=self.home)
        environment.update(env or {})
        return environment

    def install(self, *extra, authority=None, env=None, prefix=(), script=None, **kwargs):
        """Runs the tool as root, with the test's folders for the system's."""
        return run(list(prefix) + self.install_args(*extra, authority=authority, script=script),
                   env=self.environment(env), **kwargs)

    def install_as_user(self, *extra, authority=None, prefix=(), **kwargs):
        """Runs the tool as the home's owner, HOME the home, with root's
        folders of the test."""
        return self.install(*extra, authority=authority, prefix=list(prefix) + AS_USER, **kwargs)

    def as_user(self, args, **kwargs):
        return run(AS_USER + args, timeout=120, **kwargs)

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

    def make_database(self, db, *authorities):
        """A user's NSS database at db, as the user's browser makes it, with
        the given (nickname, certificate) entries."""
        result = self.as_user(["sh", "-c", 'umask 077 && mkdir -p "$1" && certutil -N -d "sql:$1" --empty-password',
                               "sh", db])
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, crt in authorities:
            with open(crt) as f:
                result = self.as_user(["certutil", "-A", "-d", "sql:" + db, "-t", "C,,", "-n", name], stdin=f)
            self.assertEqual(result.returncode, 0, result.stderr)
        return db

    def make_profile(self, folder, name, marker="prefs.js"):
        """A Firefox profile in one of the home's Firefox folders, holding
        one of the files that show a profile."""
        profile = self.home_path(folder, name)
        self.as_user(["mkdir", "-p", profile], check=True)
        if marker == "cert9.db":
            self.make_database(profile)
        else:
            self.as_user(["touch", os.path.join(profile, marker)], check=True)
        return profile

    def home_snapshot(self):
        """Every entry under the home: kind, owner, mode, time and content."""
        snapshot = {}
        for root, dirs, files in os.walk(self.home):
            for name in [root] + [os.path.join(root, f) for f in dirs + files]:
                info = os.lstat(name)
                content = self.read(name) if stat.S_ISREG(info.st_mode) and not name.endswith(".db") else None
                snapshot[name] = (info.st_mode, info.st_uid, info.st_mtime_ns, info.st_size, content)
        return snapshot

    @staticmethod
    def recorded(pem_path):
        """The authority's line in root's record."""
        return fingerprint(pem_path).split("=", 1)[1] + "\n"

    def alias_lines(self):
        return [line for line in self.read(self.hosts).splitlines() if ALIAS in line.split()]

    def trusted_state(self):
        """What the system and the user's browsers trust: the trust folder,
        the bundle, the record, and each NSS database's rows and authority."""
        state = self.system_state()
        for db in (self.home_path(".pki", "nssdb"), self.home_path(".local", "share", "pki", "nssdb")):
            if os.path.exists(os.path.join(db, "cert9.db")):
                rows = self.nss_entries(db)
                state += [rows, self.nss_fingerprint(db) if rows else None]
        return state

    def system_state(self):
        """The trust folder, the bundle and the record."""
        state = []
        for name in ("trust", "certs", "record"):
            folder = self.path(name)
            state.append({entry: self.read(os.path.join(folder, entry)) for entry in os.listdir(folder)
                          if os.path.isfile(os.path.join(folder, entry))} if os.path.isdir(folder) else None)
        return state

    def test_as_root_trusts_it_in_the_system_store_and_maps_the_host_and_again(self):
        # A hook of the store notes each update.
        os.makedirs(self.path("hooks"))
        updates = self.path("updates")
        self.write(self.path("hooks", "count"), "#!/bin/sh\ncat > /dev/null\necho update >> %s\n" % updates)
        os.chmod(self.path("hooks", "count"), 0o755)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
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
        self.assertEqual(self.read(updates), "update\n")

        # Nothing changed: the store is not updated again (the service's
        # unit runs this at every start).
        hosts_before = self.read(self.hosts)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("already trusted in the system store", result.stdout)
        self.assertEqual(self.read(updates), "update\n")
        self.assertEqual(self.read(self.hosts), hosts_before)

        # A renewed authority replaces the old one, in the store and in the
        # record, and adds no second hosts line.
        renewed = self.make_authority("renewed")
        result = self.install(authority=renewed)
        self.assertEqual(result.returncode, 0, result.stderr)
        bundle = self.read(self.path("certs", "ca-certificates.crt"))
        self.assertIn(self.read(renewed).strip(), bundle)
        self.assertNotIn(self.read(self.ca).strip(), bundle)
        self.assertEqual(self.read(self.hosts), hosts_before)
        self.assertEqual(self.read(record), self.recorded(renewed))
        self.assertEqual(os.listdir(self.path("record")), ["trusted"])
        self.assertEqual(self.read(updates), "update\nupdate\n")
        # Nothing of a user's.
        self.assertEqual(os.listdir(self.home), [])

    def test_as_root_remove_keeps_it_out_until_a_plain_run(self):
        record, mark = self.path("record", "trusted"), self.path("record", "trust-removed")
        copy, bundle = self.path("trust", "vumo-service-ca.crt"), self.path("certs", "ca-certificates.crt")
        server = self.make_server(self.ca)
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        # Leaving the store alone, the record still names the store's copy,
        # which purge then removes.
        result = self.install("--remove", "--no-system", "--no-hosts")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((self.read(copy), self.read(record)), (self.read(self.ca), self.recorded(self.ca)))
        result = self.install("--remove")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(copy))
        self.assertNotIn(self.read(self.ca).strip(), self.read(bundle))
        verify = run(["openssl", "verify", "-CApath", self.path("certs"), server])
        self.assertNotEqual(verify.returncode, 0, verify.stdout)
        # The hosts line is the package's: the service's name keeps resolving.
        self.assertEqual(self.alias_lines(), ["127.0.0.1 " + ALIAS])
        self.assertEqual(self.read(record), "")
        info = os.stat(mark)
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (0, 0o644))
        # The package's and the unit's runs leave it out.
        for _ in range(2):
            result = self.install("--auto", "--no-hosts")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("the trust was taken back (%s)" % mark, result.stdout)
            self.assertFalse(os.path.exists(copy))
            self.assertEqual(self.read(record), "")
        # Root's plain run trusts again, and the automatic runs keep it.
        for args in ([], ["--auto"]):
            with self.subTest(args=args):
                result = self.install("--no-hosts", *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(os.path.exists(mark))
                self.assertEqual(self.read(copy), self.read(self.ca))
                self.assertEqual(self.read(record), self.recorded(self.ca))
                verify = run(["openssl", "verify", "-CApath", self.path("certs"), server])
                self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)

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
        # Taking the trust back leaves the hosts file as it is: the line is
        # the package's, which purge takes out.
        removed = [(before, before) for before in ("127.0.0.1 localhost\n" + added,
                                                   "127.0.0.1\tlocalhost " + ALIAS + " # vumo\n",
                                                   "10.1.2.3 " + ALIAS + " other\n", "127.0.0.1 localhost\n")]
        for args, table in (([], cases), (["--remove"], removed)):
            for before, after in table:
                with self.subTest(args=args, before=before):
                    self.write(self.hosts, before)
                    result = self.install("--no-system", *args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.read(self.hosts), after)

    def test_refuses_bad_input_and_changes_nothing(self):
        two = self.path("two.crt")
        self.write(two, self.read(self.ca) + self.read(self.make_authority("second")))
        garbage = self.path("garbage.crt")
        self.write(garbage, "not a certificate\n")
        leaf = self.make_server(self.ca)
        cases = [
            (["--authority", self.path("missing.crt"), "--auto"], "no authority certificate at"),
            (["--authority", garbage], "is not a certificate"),
            (["--authority", leaf], "is not a certificate authority"),
            (["--authority", two], "must hold exactly one certificate and nothing else"),
            (["--hosts-file"], "option --hosts-file needs a value"),
            (["--bogus"], "unknown option: --bogus"),
            (["--auto", "--remove"], "--auto and --remove exclude each other"),
        ]
        for runner, install in (("root", self.install), ("the user", self.install_as_user)):
            for extra, message in cases + ([(["--home", self.path("nobody")], "no such home directory")]
                                           if runner == "the user" else []):
                with self.subTest(runner=runner, extra=extra):
                    result = install(*extra)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(os.listdir(self.home), [])
                    self.assertEqual(self.system_state(), [None, None, None])
                    self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")

    @unittest.skipUnless(shutil.which("cc"), "needs a C compiler")
    def test_as_root_it_works_on_roots_files_alone(self):
        # The user's databases, each listing a module that notes who loads it.
        databases = [self.home_path(".pki", "nssdb"), self.home_path(".local", "share", "pki", "nssdb"),
                     self.home_path(".mozilla", "firefox", "abcd.default"),
                     self.home_path(".config", "mozilla", "firefox", "efgh.default")]
        for db in databases:
            self.database_with_module(db, "mark", USER)
        self.give_to_nobody(self.home)
        self.make_profile(".config/mozilla/firefox", "ijkl.default")
        before = self.home_snapshot()
        refusal = ("is refused: as root it trusts the service in the system store and maps its host name, nothing "
                   "of a user's; each user's browsers are set up by that user's Vumo when it starts, or by "
                   "vumo-install-ca run as that user (without sudo)")
        for option, args in (("--home", ["--home", self.home]), ("--nss-db", ["--nss-db", databases[0]]),
                             ("--nss-only", ["--nss-only"]), ("--nss-only", ["--remove", "--nss-only"])):
            with self.subTest(args=args):
                result = self.install(*args)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("install-ca: %s %s" % (option, refusal), result.stderr)
                self.assertEqual(self.system_state(), [None, None, None])
                self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")
        # Whatever the caller's environment names (sudo's, pkexec's, su -c's
        # HOME), root's runs touch nothing of the user's.
        env = {"SUDO_UID": str(USER), "SUDO_USER": "nobody", "PKEXEC_UID": str(USER)}
        for args in ([], ["--auto"], ["--remove"], ["--auto"], ["--no-system"], []):
            with self.subTest(args=args):
                result = self.install(*args, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(self.home, result.stdout + result.stderr)
        self.assertEqual(self.module_runs(), [])
        self.assertEqual(self.home_snapshot(), before)

    @staticmethod
    def extension_der(crt, identifier="0603551d1e"):
        """The hex DER of a certificate's extension (name constraints unless
        told): the sequence around the first occurrence of its identifier."""
        der_bytes = der_of(crt)
        start = der_bytes.index(bytes.fromhex(identifier)) - 2
        return der_bytes[start:start + 2 + der_bytes[start + 1]].hex()

    def test_trusts_only_an_authority_limited_to_the_service_names_and_servers(self):
        # Root's run and a user's alike: each checks for itself.
        for install in (self.install, self.install_as_user):
            result = install("--no-hosts")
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
            kwargs = args if isinstance(args, dict) else dict(constraints=args)
            planted[case] = self.make_authority("planted%d" % len(planted), **kwargs)
        for runner, install in (("root", self.install), ("the user", self.install_as_user)):
            for case, authority in planted.items():
                with self.subTest(runner=runner, case=case):
                    result = install("--no-hosts", authority=authority)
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
        result = self.install_as_user(authority=older)
        self.assertEqual(result.returncode, 0, result.stderr)
        db = self.home_path(".local", "share", "pki", "nssdb")
        self.assertEqual(self.nss_fingerprint(db), fingerprint(older))
        self.assertEqual(self.read(record), self.recorded(older))
        # A record that others may write, or a user's own, counts for nothing.
        shutil.rmtree(self.home_path(".local"))
        os.chmod(record, 0o666)
        users_record = self.home_path("trusted")
        self.as_user(["cp", record, users_record], check=True)
        os.chmod(users_record, 0o644)
        for record_option in ([], ["--trust-record", users_record]):
            with self.subTest(record=record_option):
                result = self.install_as_user(*record_option, authority=older)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("is not limited to the service's names", result.stderr)
                self.assertFalse(os.path.exists(self.home_path(".local")))

    def test_trusts_only_an_authority_in_roots_own_folders(self):
        # Root and users alike trust what root made: the file and every
        # folder up from it are root's, none is a link, none writable by
        # others. A user's own file is no more trusted than the service's.
        def place(folder, mode=0o755, file_mode=0o644, folder_owner=0, file_owner=0, content=None, under=None):
            folder = os.path.join(under or self.dir, folder)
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
            # The service's tree, its user's: whatever it plants there.
            "a file of the service's user": (place("userfile", file_owner=USER),
                                             "vumo-service-ca.crt belongs to user %d, not to root" % USER),
            "a folder of the service's user": (place("userfolder", folder_owner=USER),
                                               self.path("userfolder") + " belongs to user %d, not to root" % USER),
            "a sticky folder of another user": (place("usersticky", 0o1777, folder_owner=USER),
                                                "belongs to user %d" % USER),
            # The user's own, in the user's home.
            "the user's own": (place("mine", folder_owner=USER, file_owner=USER, under=self.home),
                               self.home + " belongs to user %d, not to root" % USER),
        }
        os.symlink(self.ca, self.path("link.crt"))
        os.symlink(self.dir, self.path("linked"))
        os.mkfifo(self.path("fifo.crt"))
        # A folder all may write whose sticky bit leaves its entries to
        # their owners, as /tmp: root's file there is root's alone.
        accepted = [self.ca, place("sticky", 0o1777)]
        for runner, install in (("root", self.install), ("the user", self.install_as_user)):
            for case, (authority, message) in refused.items():
                with self.subTest(runner=runner, case=case):
                    result = install("--no-hosts", authority=authority)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(self.trusted_state(), [None, None, None])
            for authority in accepted:
                with self.subTest(runner=runner, accepted=authority):
                    result = install("--no-system", "--no-hosts", authority=authority)
                    self.assertEqual(result.returncode, 0, result.stderr)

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


    def test_a_user_trusts_it_in_chromiums_database_by_chromiums_rule(self):
        other = self.make_authority("other", None, usage=None)
        old = self.make_authority("old")
        pki, shared = self.home_path(".pki", "nssdb"), self.home_path(".local", "share", "pki", "nssdb")
        # Chromium's own rule: ~/.pki/nssdb when it is there, else the one
        # in ~/.local/share, made when neither is.
        cases = [("neither", [], shared), ("the one in ~/.local/share", [shared], shared),
                 ("~/.pki/nssdb", [pki], pki), ("both", [pki, shared], pki)]
        for case, existing, chosen in cases:
            with self.subTest(case=case):
                shutil.rmtree(self.home_path(".pki"), True)
                shutil.rmtree(self.home_path(".local"), True)
                # The user's own authority, and the Vumo one it replaces.
                for db in existing:
                    self.make_database(db, ("other", other), (NICKNAME, old))
                result = self.install_as_user()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.splitlines(), ["install-ca: trusted in NSS database " + chosen])
                self.assertEqual(sorted(self.nss_entries(chosen)),
                                 [(NICKNAME, "C,,")] + ([("other", "C,,")] if existing else []))
                self.assertEqual(self.nss_fingerprint(chosen), fingerprint(self.ca))
                for db in existing:
                    if db != chosen:
                        self.assertEqual(self.nss_fingerprint(db), fingerprint(old))
                if not existing:
                    # Made as Chromium makes it: the user's alone.
                    self.assertFalse(os.path.exists(self.home_path(".pki")))
                    for folder in (".local", ".local/share", ".local/share/pki", ".local/share/pki/nssdb"):
                        info = os.stat(self.home_path(folder))
                        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (USER, 0o700), folder)
                    for name in os.listdir(shared):
                        info = os.stat(os.path.join(shared, name))
                        self.assertEqual((info.st_uid, info.st_mode & 0o077), (USER, 0), name)
                # Root's part is root's: no error that the user cannot do it.
                self.assertEqual(result.stderr, "")
                self.assertEqual(self.system_state(), [None, None, None])
                self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")

    def test_an_earlier_releases_database_with_the_authority_alone_gives_way_to_the_users_own(self):
        # An earlier release made ~/.pki/nssdb for the Vumo authority, which
        # hides the user's own ~/.local/share/pki/nssdb from Chromium.
        old, own = self.make_authority("old"), self.make_authority("own", None, usage=None)
        intranet = self.make_authority("intranet", None, usage=None)
        pki, shared = self.home_path(".pki", "nssdb"), self.home_path(".local", "share", "pki", "nssdb")
        aside = pki + ".moved-by-vumo"

        def with_key(db):
            noise = self.path("noise")
            self.write(noise, base64.b64encode(os.urandom(512)).decode())
            os.chmod(noise, 0o644)
            result = self.as_user(["certutil", "-G", "-d", "sql:" + db, "-k", "ec", "-q", "nistp256", "-z", noise])
            self.assertEqual(result.returncode, 0, result.stderr)

        def with_module(db):
            with open(os.path.join(db, "pkcs11.txt"), "a") as f:
                f.write("library=%s\nname=planted\n\n" % self.module("mark"))

        def with_file(db):
            self.as_user(["touch", os.path.join(db, "notes.txt")], check=True)

        # The case, the earlier database's entries and what else it holds,
        # whether the user's own is there, the database chosen.
        cases = [
            ("the authority alone", [(NICKNAME, old)], None, True, shared),
            ("no database of the user's own", [(NICKNAME, old)], None, False, pki),
            ("an entry of the user's named for Vumo", [(NICKNAME, old), (OWN_VUMO_NICKNAME, intranet)], None, True,
             pki),
            ("empty", [], None, True, shared),
            ("a key", [(NICKNAME, old)], with_key, True, pki),
            ("another file", [(NICKNAME, old)], with_file, True, pki),
        ]
        if shutil.which("cc"):
            cases.append(("a module", [(NICKNAME, old)], with_module, True, pki))
        for case, entries, extra, users_own, chosen in cases:
            with self.subTest(case=case):
                for folder in (".pki", ".local"):
                    shutil.rmtree(self.home_path(folder), True)
                self.make_database(pki, *entries)
                if extra:
                    extra(pki)
                before = sorted(os.listdir(pki))
                if users_own:
                    self.make_database(shared, ("own", own))
                for run in range(2):
                    result = self.install_as_user("--auto")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("install-ca: trusted in NSS database " + chosen, result.stdout.splitlines())
                    self.assertEqual(self.nss_fingerprint(chosen), fingerprint(self.ca))
                if chosen == shared:
                    # Chromium, by its own rule, reads the user's own again,
                    # which holds both; the earlier one is kept aside, whole.
                    self.assertFalse(os.path.exists(pki))
                    self.assertEqual(sorted(self.nss_entries(shared)), [(NICKNAME, "C,,"), ("own", "C,,")])
                    self.assertEqual(sorted(os.listdir(aside)), before)
                    self.assertEqual(self.nss_entries(aside), [(NICKNAME, "C,,")] if entries else [])
                else:
                    self.assertFalse(os.path.exists(aside))
                    self.assertEqual(sorted(os.listdir(pki)), before)
                    rows = [(name, "C,,") for name, _ in entries if name != NICKNAME]
                    self.assertEqual(sorted(self.nss_entries(pki)), sorted(rows + [(NICKNAME, "C,,")]))
                    if users_own:
                        self.assertEqual(self.nss_entries(shared), [("own", "C,,")])

        # An earlier aside keeps its name: the next takes another.
        for folder in (".pki", ".local"):
            shutil.rmtree(self.home_path(folder), True)
        self.make_database(pki, (NICKNAME, old))
        self.make_database(shared, ("own", own))
        self.as_user(["mkdir", aside], check=True)
        result = self.install_as_user()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(pki))
        self.assertEqual(os.listdir(aside), [])
        self.assertEqual(self.nss_fingerprint(aside + ".1"), fingerprint(old))

    def test_an_earlier_releases_database_stays_while_the_users_own_refuses_the_authority(self):
        # Set aside before the user's own holds the authority, Chromium would
        # read neither: the tool would then make a new ~/.pki/nssdb.
        old, own = self.make_authority("old"), self.make_authority("own", None, usage=None)
        pki, shared = self.home_path(".pki", "nssdb"), self.home_path(".local", "share", "pki", "nssdb")

        def read_only(db):
            for name in os.listdir(db):
                os.chmod(os.path.join(db, name), 0o400)
            os.chmod(db, 0o500)

        def corrupt(db):
            self.as_user(["sh", "-c", 'printf "%0512d" 0 > "$1/cert9.db"', "sh", db], check=True)

        def files(db):
            contents = {}
            for name in os.listdir(db):
                with open(os.path.join(db, name), "rb") as f:
                    contents[name] = f.read()
            return contents

        for case, refuse in (("read-only", read_only), ("corrupt", corrupt)):
            with self.subTest(case=case):
                for folder in (".pki", ".local"):
                    shutil.rmtree(self.home_path(folder), True)
                self.make_database(pki, (NICKNAME, old))
                self.make_database(shared, ("own", own))
                refuse(shared)
                earlier, users_own = sorted(os.listdir(pki)), files(shared)
                result = self.install_as_user("--auto")
                self.assertEqual(result.returncode, 1, result.stdout)
                said = [line for line in result.stderr.splitlines() if line.startswith("install-ca:")]
                self.assertEqual(len(said), 1, result.stderr)
                self.assertTrue(said[0].startswith(
                    "install-ca: cannot trust the authority in the NSS database %s: certutil failed" % shared), said)
                self.assertIn("install-ca: %s stays where Chromium reads it: %s could not take the authority"
                              % (pki, shared), result.stdout.splitlines())
                self.assertIn("install-ca: trusted in NSS database " + pki, result.stdout.splitlines())
                # Nothing set aside, nothing lost: Chromium reads the earlier
                # one, now with root's authority, and the user's own is as it was.
                self.assertEqual([name for name in os.listdir(self.home_path(".pki")) if name != "nssdb"], [])
                self.assertEqual(sorted(os.listdir(pki)), earlier)
                self.assertEqual(self.nss_entries(pki), [(NICKNAME, "C,,")])
                self.assertEqual(self.nss_fingerprint(pki), fingerprint(self.ca))
                self.assertEqual(files(shared), users_own)

    def test_a_user_trusts_it_in_every_firefox_profile_of_both_folders(self):
        profiles = [self.make_profile(".mozilla/firefox", "abcd.default-esr"),
                    self.make_profile(".config/mozilla/firefox", "efgh.default-esr", "times.json"),
                    self.make_profile(".config/mozilla/firefox", "ijkl.default", "cert9.db")]
        crash_reports = self.home_path(".config", "mozilla", "firefox", "Crash Reports")
        self.as_user(["mkdir", crash_reports], check=True)
        shared = self.home_path(".local", "share", "pki", "nssdb")
        for authority in (self.ca, self.make_authority("renewed")):
            with self.subTest(authority=authority):
                result = self.install_as_user("--no-system", "--no-hosts", authority=authority)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(result.stdout.splitlines()),
                                 sorted("install-ca: trusted in NSS database " + db for db in profiles + [shared]))
                for db in profiles + [shared]:
                    self.assertEqual(self.nss_entries(db), [(NICKNAME, "C,,")], db)
                    self.assertEqual(self.nss_fingerprint(db), fingerprint(authority))
                self.assertEqual(os.listdir(crash_reports), [])

    def test_a_users_remove_keeps_it_out_of_their_browsers_until_a_plain_run(self):
        other = self.make_authority("other", None, usage=None)
        intranet = self.make_authority("intranet", None, usage=None)
        # The user's own entries, one of them named for Vumo too: they stay.
        own = [(OWN_VUMO_NICKNAME, intranet), ("other", other)]
        own_rows = sorted((name, "C,,") for name, _ in own)
        pki = self.make_database(self.home_path(".pki", "nssdb"), *own)
        # Chromium read this one before ~/.pki/nssdb was there.
        shared = self.make_database(self.home_path(".local", "share", "pki", "nssdb"), *own, (NICKNAME, self.ca))
        profiles = [self.make_profile(".mozilla/firefox", "abcd.default-esr", "cert9.db"),
                    self.make_profile(".config/mozilla/firefox", "efgh.default", "cert9.db")]
        result = self.install_as_user()
        self.assertEqual(result.returncode, 0, result.stderr)
        # A profile without a database gets none from --remove and --auto.
        later = self.make_profile(".config/mozilla/firefox", "later.default")
        mark = self.home_path(".config", "vumo", "browser-trust-removed")
        result = self.install_as_user("--remove")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(line for line in result.stdout.splitlines() if "NSS database" in line),
                         sorted("install-ca: removed from NSS database " + db for db in [pki, shared] + profiles))
        for db in (pki, shared):
            self.assertEqual(sorted(self.nss_entries(db)), own_rows)
        for db in profiles:
            self.assertEqual(self.nss_entries(db), [])
        self.assertFalse(os.path.exists(os.path.join(later, "cert9.db")))
        self.assertEqual(os.stat(mark).st_uid, USER)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(mark)).st_mode), 0o700)
        self.assertEqual(self.system_state(), [None, None, None])
        self.assertEqual(self.read(self.hosts), "127.0.0.1 localhost\n")
        # Vumo's run at its start leaves it out, as often as it runs.
        for _ in range(2):
            result = self.install_as_user("--auto")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("the trust was taken back (%s)" % mark, result.stdout)
            self.assertEqual(sorted(self.nss_entries(pki)), own_rows)
            self.assertFalse(os.path.exists(os.path.join(later, "cert9.db")))
        # The user's plain run trusts it again, and Vumo's runs keep it.
        for args in ([], ["--auto"]):
            with self.subTest(args=args):
                result = self.install_as_user(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(os.path.exists(mark))
                for db in [pki] + profiles + [later]:
                    self.assertEqual(self.nss_fingerprint(db), fingerprint(self.ca))
                self.assertEqual(sorted(self.nss_entries(shared)), own_rows)
        result = self.install_as_user("--remove")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(line for line in result.stdout.splitlines() if "NSS database" in line),
                         sorted(["install-ca: not in NSS database " + shared] + [
                             "install-ca: removed from NSS database " + db for db in [pki] + profiles + [later]]))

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
                    os.chown(made, USER, USER)
                os.rename(made, authority)

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        try:
            yield listener.getsockname()[1]
        finally:
            listener.close()
            thread.join(10)

    @unittest.skipUnless(shutil.which("unshare") and os.path.isdir("/usr/local/bin"),
                         "needs a mount namespace for a clock and a sleep of the test's")
    def test_starts_the_service_for_its_first_authority_and_waits_ten_seconds_by_the_clock(self):
        hint = "start the service once (systemctl start ch.orlaxe.vumo.j4.launchd.service)"
        # The system's uptime is the test's: a file bound over /proc/uptime,
        # which the stand-in for sleep moves on by each pause times a factor
        # (2: a busy machine, where every pause takes twice as long), noting
        # the pause. The wait ends by the clock, not by a count of pauses.
        clock, factor, pauses = self.path("uptime"), self.path("factor"), self.path("pauses")
        sleep = ('echo "$1" >> %(pauses)s\nread -r now rest < %(clock)s\n'
                 'awk -v now="$now" -v s="$1" -v f="$(cat %(factor)s)" '
                 '\'BEGIN { printf "%%.2f 0.00\\n", now + s * f }\' > %(clock)s.next\n'
                 'cat %(clock)s.next > %(clock)s\n'
                 % {name: shlex.quote(value) for name, value in
                    (("pauses", pauses), ("clock", clock), ("factor", factor))})
        self.write(clock, "1000.00 0.00\n")
        fake_clock = in_private_mounts((clock, "/proc/uptime"), self.stand_ins({"sleep": sleep}))
        for speed, count in ((1, 20), (2, 10)):
            with self.subTest(factor=speed):
                self.write(clock, "1000.00 0.00\n")
                self.write(factor, "%d\n" % speed)
                self.write(pauses, "")
                authority = self.path("none%d" % speed, "vumo-service-ca.crt")
                with self.fake_service(authority, None) as port:
                    result = self.install("--no-hosts", "--service-port", str(port), authority=authority,
                                          prefix=fake_clock, timeout=120)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("starting the service through 127.0.0.1:%d and waiting 10 seconds, until uptime "
                              "1010.000 s" % port, result.stdout)
                self.assertIn("no authority certificate at %s: the service made none within 10 seconds; " % authority
                              + hint, result.stderr)
                self.assertEqual(self.read(pauses).split(), ["0.500"] * count)
                self.assertEqual(self.read(clock).split()[0], "1010.00")
        # With the system's clock: none at all, one that comes, one that is
        # not root's; --auto never starts the service.
        cases = [("root", "nothing listens", None, False, [], "the service does not answer on 127.0.0.1:%d"),
                 ("root", "the service makes one", "root", True, [], None),
                 ("the user", "the service makes one", "root", True, [], None),
                 ("root", "the service's user makes one", "user", True, [],
                  "vumo-service-ca.crt belongs to user %d, not to root" % USER),
                 ("root", "--auto", None, False, ["--auto"], "and --auto does not start the service: " + hint),
                 ("the user", "--auto", None, False, ["--auto"], "and --auto does not start the service: " + hint)]
        for number, (runner, case, maker, listens, args, message) in enumerate(cases):
            with self.subTest(runner=runner, case=case), contextlib.ExitStack() as stack:
                authority = self.path("case%d" % number, "vumo-service-ca.crt")
                port = stack.enter_context(self.fake_service(authority, maker)) if listens else self.closed_port
                install = self.install if runner == "root" else self.install_as_user
                result = install("--no-system", "--no-hosts", "--service-port", str(port), *args,
                                 authority=authority, timeout=120)
                self.assertEqual("starting the service" in result.stdout, "--auto" not in args, result.stdout)
                if message is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    continue
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message % port if "%d" in message else message, result.stderr)
        self.assertEqual(self.nss_fingerprint(self.home_path(".local", "share", "pki", "nssdb")),
                         fingerprint(self.ca))

    def test_reports_a_failed_update_of_the_system_store(self):
        # update-ca-certificates exits 0 when a hook fails; the tool does not.
        os.makedirs(self.path("hooks"))
        self.write(self.path("hooks", "fails"), "#!/bin/sh\ncat > /dev/null\nexit 3\n")
        os.chmod(self.path("hooks", "fails"), 0o755)
        result = self.install("--no-hosts")
        self.assertEqual(result.returncode, 1, result.stdout)
        failed = "install-ca: update-ca-certificates failed: E: %s exited with code 3.\n" % self.path("hooks", "fails")
        self.assertEqual(result.stderr, failed)
        # Where the journal reads standard error (the service unit's root
        # step), the line says its priority.
        with open(self.path("stderr"), "w+") as stream:
            info = os.fstat(stream.fileno())
            result = subprocess.run(self.install_args("--no-hosts"), stdout=subprocess.PIPE, stderr=stream, text=True,
                                    env=self.environment({"JOURNAL_STREAM": "%d:%d" % (info.st_dev, info.st_ino)}))
            stream.seek(0)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertEqual(stream.read(), "<2>" + failed)
        # What it put there is recorded: purge finds it.
        self.assertEqual(self.read(self.path("record", "trusted")), self.recorded(self.ca))
        # The next run (the unit's root step at the next start, say) updates
        # the store again rather than taking it for done.
        updates = self.path("updates")
        self.write(self.path("hooks", "fails"), "#!/bin/sh\ncat > /dev/null\necho update >> %s\n" % updates)
        for _ in range(2):
            result = self.install("--auto", "--no-hosts")
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(updates), "update\n")
        self.assertIn("install-ca: already trusted in the system store", result.stdout)

    def test_inside_dpkg_the_hooks_are_told_so_by_the_option_alone(self):
        # Java's keystore hook calls dpkg unless it runs inside dpkg; dpkg,
        # running the package's configure step, holds its lock then.
        os.makedirs(self.path("hooks"))
        told = self.path("told")
        self.write(self.path("hooks", "jks-keystore"),
                   '#!/bin/sh\ncat > /dev/null\nif [ -z "$DPKG_MAINTSCRIPT_PACKAGE" ]; then\n'
                   '  echo "dpkg: error: dpkg frontend lock was locked by another process" >&2\n  exit 2\nfi\n'
                   'echo "$DPKG_MAINTSCRIPT_PACKAGE" > %s\n' % told)
        os.chmod(self.path("hooks", "jks-keystore"), 0o755)
        result = self.install("--auto", "--no-hosts", "--from-maintainer-script")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(told), "vumo\n")
        self.assertIn(self.read(self.ca).strip(), self.read(self.path("certs", "ca-certificates.crt")))
        # The caller's variable says nothing: the tool's environment is its own.
        os.unlink(told)
        result = self.install("--auto", "--no-hosts", authority=self.make_authority("renewed"),
                              env={"DPKG_MAINTSCRIPT_PACKAGE": "vumo"})
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("install-ca: update-ca-certificates failed: E: %s exited with code 2."
                      % self.path("hooks", "jks-keystore"), result.stderr)
        self.assertFalse(os.path.exists(told))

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
        self.assertEqual(os.listdir(self.home), [])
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


    @unittest.skipUnless(shutil.which("cc"), "needs a C compiler")
    def test_a_database_that_fails_is_named_and_the_others_still_get_it(self):
        chromium = self.home_path(".pki", "nssdb")
        trust_line = "install-ca: cannot trust the authority in the NSS database %s: " % chromium
        remove_line = "install-ca: cannot take the authority out of the NSS database %s: " % chromium
        hung = "a step did not end within 5 seconds and was stopped: certutil -L -d sql:" + chromium
        cases = [
            ("hang", [], trust_line + hung),
            ("hang", ["--remove"], remove_line + hung),
            # A certutil that ends with success whatever it is asked.
            ("exit", ["--remove"], remove_line + 'it still lists "%s" after 16 removals' % NICKNAME),
            ("exit-on-add", [], trust_line + "certutil -L does not list it after adding it"),
            # Another program holds it: here, one the user cannot write.
            ("read-only", [], trust_line + "certutil failed (exit status"),
        ]
        for action, args, message in cases:
            with self.subTest(action=action, args=args):
                for folder in (".pki", ".config"):
                    shutil.rmtree(self.home_path(folder), True)
                self.write(self.path("modules"), "")
                profile = self.make_profile(".config/mozilla/firefox", "abcd.default-esr")
                entries = [(NICKNAME, self.ca)] if args else []
                self.make_database(profile, *entries)
                self.make_database(chromium, *entries)
                if action == "read-only":
                    for name in os.listdir(chromium):
                        os.chmod(os.path.join(chromium, name), 0o400)
                    os.chmod(chromium, 0o500)
                else:
                    with open(os.path.join(chromium, "pkcs11.txt"), "a") as f:
                        f.write("library=%s\nname=planted\n\n" % self.module(action))
                result = self.install_as_user("--step-timeout", "5", *args, timeout=120)
                self.assertEqual(result.returncode, 1, result.stdout)
                failed = [line for line in result.stderr.splitlines() if line.startswith("install-ca: cannot")]
                self.assertEqual(len(failed), 1, result.stderr)
                self.assertTrue(failed[0].startswith(message), failed[0])
                # The other database still got it, or lost it.
                self.assertEqual(self.nss_entries(profile), [] if args else [(NICKNAME, "C,,")])
                self.assertEqual(os.path.exists(self.home_path(".config", "vumo", "browser-trust-removed")),
                                 bool(args))
                self.assertEqual(self.system_state(), [None, None, None])
                # Nothing of a stopped step is left.
                if action != "read-only":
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
            "SUDO_UID": str(USER), "SUDO_USER": "nobody", "PKEXEC_UID": str(USER),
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
        result = run(prefix + ["bash", SCRIPT, "--authority", self.ca,
                               "--trust-record", self.path("record", "trusted"),
                               "--service-port", str(self.closed_port)], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.path("victim"))), ["hooks", "hosts", "tmp"])
        self.assertEqual(os.listdir(victims["tmp"]), [])
        self.assertEqual(self.read(victim_hosts), "")
        # What the defaults name got it, and nothing of the user's the
        # environment names.
        self.assertEqual(os.listdir(self.home), [])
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
