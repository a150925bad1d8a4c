"""What `tavroctl serve` (and the bridge's [web] section) demand before serving beyond loopback,
against the real program: the TLS suites it agrees to, the privacy of its TLS key, the passwords
`tavroctl passwd` takes, and the open files it may hold.

    lan_access_test.py [CLASS]     (TAVROCTL names the program)

The certificates are self-signed, made with the openssl command as fleet_test.py makes its own;
the handshakes are `openssl s_client`'s. Every address is on 127.0.63.0/24.
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from served import Child, command_of  # noqa: E402

NET = "127.0.63"
TAVROCTL = command_of("TAVROCTL", "tavroctl")
SERVING = "Tavro in a browser: "


def run(command, timeout=60, **options):
    return subprocess.run(command, capture_output=True, timeout=timeout, **options)


def make_certificate(folder, name, kind, address):
    """A self-signed certificate for `address` with a new key of `kind` ("rsa" or "ec")."""
    key, cert = os.path.join(folder, f"{name}.key"), os.path.join(folder, f"{name}.pem")
    algorithm = (["-newkey", "rsa:2048"] if kind == "rsa" else
                 ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"])
    made = run(["openssl", "req", "-x509", *algorithm, "-nodes", "-days", "2",
                "-subj", f"/CN={address}", "-keyout", key, "-out", cert])
    if made.returncode != 0:
        raise RuntimeError(made.stderr.decode())
    os.chmod(key, 0o600)
    return cert, key


def serve(options, what):
    """`tavroctl serve` with `options`, once it has said where it serves."""
    child = Child(TAVROCTL + ["serve", *options])
    if not child.wait_for(SERVING, 30):
        child.stop()
        raise RuntimeError(f"{what} did not start:\n" + child.transcript())
    return child


class TlsSuites(unittest.TestCase):
    """Only TLS 1.3, and TLS 1.2 with ECDHE and an AEAD cipher, for RSA and ECDSA keys alike."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tavro-tls-")
        cls.servers = {}
        for kind, host in (("rsa", f"{NET}.1"), ("ec", f"{NET}.2")):
            cert, key = make_certificate(cls.folder, kind, kind, host)
            cls.servers[kind] = (host, serve(["--listen", f"{host}:8443", "--certificate", cert,
                                              "--key", key], f"serve with an {kind} key"))

    @classmethod
    def tearDownClass(cls):
        for _, child in cls.servers.values():
            child.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def handshake(self, kind, *options):
        """s_client's exit status and output; standard input is empty, so it ends at once."""
        host, _ = self.servers[kind]
        done = run(["openssl", "s_client", "-connect", f"{host}:8443", *options],
                   stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode(errors="replace")

    def test_only_forward_secret_aead_suites_are_agreed(self):
        cases = [
            # key, protocol, suite the client insists on, whether the server agrees
            ("rsa", "-tls1_2", "AES128-SHA", False),  # static RSA, CBC, SHA-1
            ("rsa", "-tls1_2", "AES256-GCM-SHA384", False),  # AEAD, but no forward secrecy
            ("rsa", "-tls1_2", "ECDHE-RSA-AES128-SHA", False),  # forward secret, but CBC
            ("rsa", "-tls1_2", "ECDHE-RSA-AES256-SHA384", False),
            ("rsa", "-tls1_2", "DHE-RSA-AES128-GCM-SHA256", False),
            ("rsa", "-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256", True),
            ("rsa", "-tls1_2", "ECDHE-RSA-AES256-GCM-SHA384", True),
            ("rsa", "-tls1_2", "ECDHE-RSA-CHACHA20-POLY1305", True),
            ("ec", "-tls1_2", "ECDHE-ECDSA-AES128-SHA", False),
            ("ec", "-tls1_2", "ECDHE-ECDSA-AES256-SHA384", False),
            ("ec", "-tls1_2", "ECDHE-ECDSA-AES128-GCM-SHA256", True),
            ("ec", "-tls1_2", "ECDHE-ECDSA-AES256-GCM-SHA384", True),
            ("ec", "-tls1_2", "ECDHE-ECDSA-CHACHA20-POLY1305", True),
        ]
        for kind, protocol, suite, agreed in cases:
            with self.subTest(key=kind, suite=suite):
                status, said = self.handshake(kind, protocol, "-cipher", suite)
                if agreed:
                    self.assertEqual(status, 0, said)
                    self.assertIn(f"Cipher is {suite}", said)
                else:
                    self.assertNotEqual(status, 0, said)
                    self.assertNotIn(f"Cipher is {suite}", said)

    def test_tls_1_3_is_agreed_and_nothing_before_1_2(self):
        for kind in ("rsa", "ec"):
            with self.subTest(key=kind):
                status, said = self.handshake(kind, "-tls1_3")
                self.assertEqual(status, 0, said)
                self.assertIn("New, TLSv1.3, Cipher is TLS_", said)
                # The client's own lowest level, so that the server alone can refuse.
                status, said = self.handshake(kind, "-tls1_1", "-cipher", "ALL:@SECLEVEL=0")
                self.assertNotEqual(status, 0, said)
                self.assertNotIn("Cipher is ", said.replace("Cipher is (NONE)", ""))


class KeyFile(unittest.TestCase):
    """A TLS key that the group or others may read is refused, from the command line and from
    a [web] section alike, with the file and the remedy named."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavro-key-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.cert, self.key = make_certificate(self.folder, "web", "ec", f"{NET}.3")

    def config(self, port):
        path = os.path.join(self.folder, f"bridge{port}.conf")
        with open(path, "w") as f:
            f.write(f"[broker]\nhost = {NET}.4\n[web]\nlisten = {NET}.3:{port}\n"
                    f"certificate = {self.cert}\nkey = {self.key}\n"
                    f"[module a]\naddress = {NET}.5\n")
        return path

    def test_a_key_others_may_read_is_refused_by_serve_and_the_bridge(self):
        ways = {
            "serve --key": ["serve", "--listen", f"{NET}.3:8443", "--certificate", self.cert,
                            "--key", self.key],
            "serve --fleet": ["serve", "--fleet", self.config(8444)],
            "bridge": ["bridge", self.config(8445)],
        }
        for mode in (0o644, 0o640, 0o604, 0o660):
            os.chmod(self.key, mode)
            for way, arguments in ways.items():
                with self.subTest(way=way, mode=oct(mode)):
                    refused = run(TAVROCTL + arguments, timeout=10, stdin=subprocess.DEVNULL)
                    said = refused.stderr.decode()
                    self.assertEqual(refused.returncode, 2, said)
                    self.assertIn(f"the TLS key {self.key} ", said)
                    self.assertIn(f"chmod 600 {self.key}", said)
                    self.assertNotIn(SERVING, refused.stdout.decode())
        # The same key made private is taken (the bridge would go on to its broker).
        os.chmod(self.key, 0o600)
        for way in ("serve --key", "serve --fleet"):
            with self.subTest(way=way, mode="0o600"):
                serve(ways[way][1:], way).stop()


class Passwords(unittest.TestCase):
    """crypt(3) stops at a NUL byte: `tavroctl passwd` refuses a password that holds one."""

    def test_a_password_with_a_nul_byte_is_refused_and_nothing_written(self):
        folder = tempfile.mkdtemp(prefix="tavro-passwd-")
        self.addCleanup(shutil.rmtree, folder, True)
        cases = [
            (b"ab\0cdefghijk\n", False),
            (b"abcdefghijk\0\n", False),
            (b"\0abcdefghijk\n", False),
            (b"abcdefghijk\n", True),
        ]
        for number, (typed, taken) in enumerate(cases):
            with self.subTest(password=typed):
                users = os.path.join(folder, f"users{number}")
                done = run(TAVROCTL + ["passwd", users, "anna"], input=typed)
                if taken:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(users) as f:
                        self.assertRegex(f.read(), r"^anna:viewer:\$y\$")
                else:
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(b"NUL", done.stderr)
                    self.assertFalse(os.path.exists(users))


class OpenFiles(unittest.TestCase):
    """serve takes every descriptor its hard limit allows, whatever soft limit it starts with."""

    def test_serve_raises_its_soft_limit_to_the_hard_one(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard <= 256:
            self.skipTest(f"the hard limit here is {hard}")
        # Lowered for this process while it starts the child, which inherits it.
        resource.setrlimit(resource.RLIMIT_NOFILE, (256, hard))
        try:
            server = serve(["--listen", f"{NET}.6:8424"], "serve")
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        try:
            with open(f"/proc/{server.process.pid}/limits") as f:
                line = next(line for line in f if line.startswith("Max open files"))
            self.assertEqual(line.split()[3], line.split()[4], line)
            expected = "unlimited" if hard == resource.RLIM_INFINITY else str(hard)
            self.assertEqual(line.split()[3], expected, line)
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
