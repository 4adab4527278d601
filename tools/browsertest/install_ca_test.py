#!/usr/bin/env python3
"""Runs scripts/install-ca.sh entirely inside a temporary directory, with the
real certutil, update-ca-certificates and openssl, and checks what it left in
the NSS databases, the trust store and the hosts file."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
ALIAS = "local.vumo.orlaxe.ch"
NICKNAME = "Vumo local service authority"


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def fingerprint(pem_path):
    return run(["openssl", "x509", "-in", pem_path, "-noout", "-fingerprint", "-sha256"]).stdout.strip()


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

    def make_authority(self, name):
        key, crt = self.path(name + ".key"), self.path(name + ".crt")
        result = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                      "-days", "2", "-subj", "/O=Orlaxe/CN=Test authority " + name,
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        self.assertEqual(result.returncode, 0, result.stderr)
        return crt

    def make_server(self, authority):
        key, csr, crt = self.path("server.key"), self.path("server.csr"), self.path("server.crt")
        ext = self.path("server.ext")
        self.write(ext, "subjectAltName=DNS:%s\nbasicConstraints=critical,CA:FALSE\n" % ALIAS)
        self.assertEqual(run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                              "-subj", "/CN=" + ALIAS]).returncode, 0)
        result = run(["openssl", "x509", "-req", "-in", csr, "-CA", authority, "-CAkey", authority[:-4] + ".key",
                      "-CAcreateserial", "-days", "1", "-extfile", ext, "-out", crt])
        self.assertEqual(result.returncode, 0, result.stderr)
        return crt

    def install(self, *extra, authority=None):
        env = dict(os.environ, HOME=self.home)
        env.pop("SUDO_USER", None)
        args = ["bash", SCRIPT, "--authority", authority or self.ca, "--home", self.home,
                "--trust-dir", self.path("trust"), "--certs-dir", self.path("certs"),
                "--hooks-dir", self.path("hooks"), "--hosts-file", self.hosts] + list(extra)
        return run(args, env=env)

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
            (["--authority", garbage], "is not a PEM certificate"),
            (["--authority", leaf], "is not a certificate authority"),
            (["--authority", two], "must hold exactly one certificate"),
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

    @unittest.skipUnless(os.geteuid() == 0, "needs root to hand files to another user")
    def test_databases_made_as_root_belong_to_the_user(self):
        os.chown(self.home, 65534, 65534)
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
