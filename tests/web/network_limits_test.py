"""`tavroctl serve` against a hostile network, on loopback: idle connections and a low descriptor
limit, a connect page asked to reach what it was not started for, a tab that never reads, bursts
of wrong passwords, and logins that end while their tabs' sockets are open. Real nxsim, real
sockets; every address on the test's own loopback network (TAVRO_LIMITS_NET, default 127.0.71).

    network_limits_test.py [-k NAME]     (NXSIM and TAVROCTL name the programs)
"""

import http.client
import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import websocket  # Debian's python3-websocket

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from chromium import wait_until  # noqa: E402
from served import Child, Module, command_of  # noqa: E402

NET = os.environ.get("TAVRO_LIMITS_NET", "127.0.71")
TAVROCTL = command_of("TAVROCTL", "tavroctl")
SERVING = "Tavro in a browser:"
OPERATOR = ("olga", "operator password 1")
VIEWER = ("viktor", "viewer password 2")


def serve(address, options, descriptors=None, environment=None):
    """`tavroctl serve` on `address`:8424, with a descriptor limit when asked."""
    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
    folder = tempfile.mkdtemp(prefix="tavro-limits-")
    child = Child(TAVROCTL + ["serve", "--listen", f"{address}:8424", "--log-dir", folder,
                              *options],
                  cwd=folder, env=dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data"),
                                       **(environment or {})),
                  preexec_fn=limit if descriptors else None)
    child.folder = folder
    if not child.wait_for(SERVING, 30):
        child.stop()
        raise RuntimeError("tavroctl serve did not start:\n" + child.transcript())
    return child


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_value(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def get(address, path="/", source=None, timeout=5, headers=None, method="GET", body=None):
    connection = http.client.HTTPConnection(address, 8424, timeout=timeout,
                                            source_address=(source, 0) if source else None)
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response, data


def tab_socket(address, cookie=None, source=None):
    headers = [f"Cookie: {cookie}"] if cookie else []
    options = {"source_address": (source, 0)} if source else {}
    return websocket.create_connection(f"ws://{address}:8424/ws", origin=f"http://{address}:8424",
                                       header=headers, timeout=10, **options)


def messages_until(ws, key, timeout=10):
    """Messages of the tab until one that has `key`; that one."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        ws.settimeout(max(0.1, end - time.monotonic()))
        message = json.loads(ws.recv())
        if key in message:
            return message
    raise AssertionError(f"no message with {key}")


def closed_within(ws, seconds):
    """Whether the server closed the socket within `seconds`, without the tab sending anything."""
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            ws.settimeout(max(0.05, end - time.monotonic()))
            if ws.recv() in ("", b""):
                return True
    except (websocket.WebSocketConnectionClosedException, ConnectionError, OSError):
        return True
    except websocket.WebSocketTimeoutException:
        return False
    return False


class Listener:
    """A plain TCP service that notes every connection it gets (what a scan would knock on)."""

    def __init__(self, address, port):
        self.socket = socket.create_server((address, port))
        self.socket.settimeout(0.2)
        self.accepted = 0
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                peer, _ = self.socket.accept()
                self.accepted += 1
                peer.close()
            except socket.timeout:
                continue
            except OSError:
                return

    def close(self):
        self.running = False
        self.thread.join(timeout=2)
        self.socket.close()


class OpenServer(unittest.TestCase):
    """No logins, on loopback: what the server reaches and how much one tab or address can hold."""

    @classmethod
    def setUpClass(cls):
        cls.module = Module(f"{NET}.10")

    @classmethod
    def tearDownClass(cls):
        cls.module.stop()

    def started(self, address, options, descriptors=None, environment=None):
        server = serve(address, options, descriptors, environment)
        self.addCleanup(shutil.rmtree, server.folder, True)
        self.addCleanup(server.stop)
        return server

    def test_idle_connections_under_a_low_descriptor_limit_starve_nobody(self):
        server = self.started(f"{NET}.1", ["--module", f"{NET}.10"], descriptors=64)
        idle = []
        self.addCleanup(lambda: [s.close() for s in idle])
        for _ in range(70):
            idle.append(socket.create_connection((f"{NET}.1", 8424), timeout=5,
                                                 source_address=(f"{NET}.50", 0)))
        time.sleep(0.5)  # the server has taken (or turned away) every one of them
        pid = server.process.pid
        used_before = cpu_seconds(pid)
        measured = time.monotonic()
        # A new client from elsewhere, and one more from the same address, are answered at once.
        for source in (f"{NET}.51", f"{NET}.50"):
            started = time.monotonic()
            response, _ = get(f"{NET}.1", source=source, timeout=5)
            self.assertEqual(response.status, 200)
            self.assertLess(time.monotonic() - started, 1.0, source)
        time.sleep(2)
        share = (cpu_seconds(pid) - used_before) / (time.monotonic() - measured)
        self.assertLess(share, 0.05, f"the server used {share:.0%} of a core")
        self.assertIsNone(server.process.poll())

    def test_the_connect_page_reaches_only_the_modules_it_was_started_for(self):
        server = self.started(f"{NET}.2", ["--module", f"{NET}.10"])
        stranger = Listener(f"{NET}.20", 6000)
        self.addCleanup(stranger.close)
        ws = tab_socket(f"{NET}.2")
        self.addCleanup(ws.close)
        ws.send(json.dumps({"hello": {"tab": "scan-tab", "page": "connect"}}))
        # Another port, another host, a name: refused before anything is resolved or sent.
        for address in (f"{NET}.20:6000", f"{NET}.10:6000", "localhost", f"{NET}.20"):
            ws.send(json.dumps({"command": "CON," + address}))
            self.assertIn("reaches only the modules", messages_until(ws, "alert")["alert"], address)
        time.sleep(0.5)
        self.assertEqual(stranger.accepted, 0)
        self.assertEqual(self.module.count("connection from"), 0)
        # The module it was started for, however its address is written, is reached.
        ws.send(json.dumps({"command": f"CON,{NET}.10:02424"}))
        self.assertEqual(messages_until(ws, "load")["load"], "/main")
        self.assertTrue(self.module.wait_for("connection from", 10))
        self.assertEqual(stranger.accepted, 0)
        self.assertIsNone(server.process.poll())

    def test_one_tab_cannot_pile_up_connections(self):
        server = self.started(f"{NET}.3", ["--any-module"])
        pid = server.process.pid
        threads_before = status_value(pid, "Threads")
        ws = tab_socket(f"{NET}.3")
        self.addCleanup(ws.close)
        ws.send(json.dumps({"hello": {"tab": "flood-tab", "page": "connect"}}))
        most = 0
        for i in range(200):
            ws.send(json.dumps({"command": f"CON,{NET}.{100 + i % 100}:{7000 + i}"}))
            if i % 10 == 0:
                most = max(most, status_value(pid, "Threads"))
        for _ in range(20):
            most = max(most, status_value(pid, "Threads"))
            time.sleep(0.05)
        self.assertLess(most - threads_before, 10, f"threads {threads_before} → {most}")
        logs = [name for name in os.listdir(server.folder) if name.endswith(".log")]
        self.assertLess(len(logs), 10, logs)

    def test_a_tab_that_never_reads_costs_the_server_no_memory(self):
        # Under AddressSanitizer freed memory is held back to catch late uses of it, and stack
        # frames that may be used after return are kept on a heap of their own: both would look
        # like growth here, so this one server hands memory back at once.
        asan = os.environ.get("ASAN_OPTIONS", "")
        server = self.started(f"{NET}.4", ["--module", f"{NET}.10"], environment={
            "ASAN_OPTIONS": asan + ":quarantine_size_mb=0:detect_stack_use_after_return=0"})
        pid = server.process.pid
        ws = tab_socket(f"{NET}.4")
        ws.send(json.dumps({"hello": {"tab": "slow-tab", "page": "connect"}}))
        ws.send(json.dumps({"command": f"CON,{NET}.10"}))
        self.assertEqual(messages_until(ws, "load")["load"], "/main")
        ws.close()
        time.sleep(0.5)
        without_tab = len(os.listdir(f"/proc/{pid}/fd"))
        # The main page of that tab, which then stops reading what it is sent.
        slow = tab_socket(f"{NET}.4")
        self.addCleanup(slow.close)
        slow.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.send(json.dumps({"hello": {"tab": "slow-tab", "page": "main"}}))
        time.sleep(1)
        memory_before = status_value(pid, "VmRSS")
        # Questions whose answers come back to this tab alone, until the server stops taking
        # them: it answers while it can, then lets the tab go.
        askings = [json.dumps({"command": f"NCX,$NX,REL,{1 + i % 2},{i % 2}"}) for i in range(4)]
        slow.settimeout(3)
        cut_off = False
        try:
            for i in range(300000):
                slow.send(askings[i % 4])
        except (websocket.WebSocketException, ConnectionError, OSError):
            cut_off = True
        self.assertTrue(cut_off, "the server took 300 000 questions it could not answer")
        time.sleep(1)
        grown = status_value(pid, "VmRSS") - memory_before
        self.assertLess(grown, 5 * 1024, f"the server grew by {grown} kB")
        # Everyone else is served as before.
        response, _ = get(f"{NET}.4")
        self.assertEqual(response.status, 200)


class LoginServer(unittest.TestCase):
    """Logins on loopback: throttled without holding connections, and ending their sockets."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tavro-limits-users-")
        cls.users = os.path.join(cls.folder, "users")
        for (name, password), role in ((OPERATOR, "operator"), (VIEWER, "viewer")):
            subprocess.run(TAVROCTL + ["passwd", cls.users, name, "--role", role],
                           input=password.encode() + b"\n", check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def started(self, address):
        server = serve(address, ["--users", self.users, "--module", f"{NET}.10"])
        self.addCleanup(shutil.rmtree, server.folder, True)
        self.addCleanup(server.stop)
        return server

    def log_in(self, address, who, source=None):
        body = f"name={who[0]}&password={who[1].replace(' ', '+')}"
        response, _ = get(address, "/login", source=source, method="POST", body=body, timeout=60,
                          headers={"Origin": f"http://{address}:8424",
                                   "Content-Type": "application/x-www-form-urlencoded"})
        cookie = (response.getheader("Set-Cookie") or "").split(";")[0]
        return response, cookie

    def test_a_burst_of_wrong_passwords_logs_nobody_in_and_holds_up_nobody_else(self):
        address = f"{NET}.5"
        server = self.started(address)
        statuses = []
        lock = threading.Lock()

        def attempt(password):
            try:
                response, _ = self.log_in(address, (OPERATOR[0], password), source=f"{NET}.60")
                status = response.status
            except OSError as error:
                status = str(error)
            with lock:
                statuses.append(status)

        # One wrong password first: its address and name wait a second from now.
        first, _ = self.log_in(address, (OPERATOR[0], "wrong"), source=f"{NET}.60")
        self.assertEqual(first.status, 401)
        burst = [threading.Thread(target=attempt, args=(f"wrong {i}",)) for i in range(200)]
        for thread in burst:
            thread.start()
        # The right password from the same address, in the middle of the burst.
        right, _ = self.log_in(address, OPERATOR, source=f"{NET}.60")
        # Another address (another user) meanwhile: answered within a second.
        started = time.monotonic()
        other, cookie = self.log_in(address, VIEWER, source=f"{NET}.61")
        took = time.monotonic() - started
        for thread in burst:
            thread.join(60)
        self.assertEqual(right.status, 429)
        self.assertEqual(other.status, 303)
        self.assertTrue(cookie.startswith("tavro_login="))
        self.assertLess(took, 1.0)
        self.assertEqual(len(statuses), 200)
        self.assertNotIn(303, statuses)
        checked = statuses.count(401)
        self.assertLessEqual(checked, 5, statuses)  # one check a second or slower, not 200
        self.assertEqual(statuses.count(429), 200 - checked, statuses)
        self.assertIsNone(server.process.poll())

    def test_a_viewers_connect_page_knocks_on_nothing(self):
        address = f"{NET}.8"
        self.started(address)
        stranger = Listener(f"{NET}.21", 6001)
        self.addCleanup(stranger.close)
        _, cookie = self.log_in(address, VIEWER)
        ws = tab_socket(address, cookie)
        self.addCleanup(ws.close)
        ws.send(json.dumps({"hello": {"tab": "viewer-scan", "page": "connect"}}))
        for target in (f"{NET}.21:6001", "localhost:6001"):
            ws.send(json.dumps({"command": "CON," + target}))
            self.assertIn("reaches only the modules", messages_until(ws, "alert")["alert"])
        time.sleep(0.5)
        self.assertEqual(stranger.accepted, 0)

    def test_logging_out_closes_the_logins_open_socket_at_once(self):
        address = f"{NET}.6"
        self.started(address)
        _, cookie = self.log_in(address, OPERATOR)
        ws = tab_socket(address, cookie)
        self.addCleanup(ws.close)
        ws.send(json.dumps({"hello": {"tab": "leaving-tab", "page": "connect"}}))
        time.sleep(0.3)
        response, _ = get(address, "/logout", method="POST",
                          headers={"Origin": f"http://{address}:8424", "Cookie": cookie})
        self.assertEqual(response.status, 303)
        self.assertTrue(closed_within(ws, 1.0))

    def test_a_user_removed_from_the_users_file_loses_the_open_socket(self):
        address = f"{NET}.7"
        users = os.path.join(self.folder, "users-removed")
        shutil.copy(self.users, users)
        os.chmod(users, 0o600)
        server = serve(address, ["--users", users, "--module", f"{NET}.10"])
        self.addCleanup(shutil.rmtree, server.folder, True)
        self.addCleanup(server.stop)
        _, viewer = self.log_in(address, VIEWER)
        _, operator = self.log_in(address, OPERATOR)
        viewer_ws, operator_ws = tab_socket(address, viewer), tab_socket(address, operator)
        self.addCleanup(viewer_ws.close)
        self.addCleanup(operator_ws.close)
        subprocess.run(TAVROCTL + ["passwd", users, VIEWER[0], "--delete"], check=True,
                       capture_output=True)
        server.process.send_signal(signal.SIGHUP)
        self.assertTrue(closed_within(viewer_ws, 1.0))
        self.assertFalse(closed_within(operator_ws, 0.5))
        self.assertTrue(server.wait_for("read again", 5), server.transcript())
        # The next login of the removed user is refused.
        response, _ = self.log_in(address, VIEWER)
        self.assertEqual(response.status, 401)


if __name__ == "__main__":
    unittest.main()
