"""The real programs behind the browser tests: nxsim as the module and `tavroctl serve`, each a
child process whose output is kept, on the loopback address the test gives it."""

import os
import shlex
import subprocess
import tempfile
import threading
import time

from chromium import end_process, wait_until


class Child:
    def __init__(self, command, cwd=None, env=None, preexec_fn=None):
        self.lines = []
        self._lock = threading.Lock()
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        preexec_fn=preexec_fn)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            with self._lock:
                self.lines.append(raw.decode("cp1251", "replace").rstrip("\r\n"))

    def transcript(self):
        with self._lock:
            return "\n".join(self.lines)

    def saw(self, text):
        with self._lock:
            return any(text in line for line in self.lines)

    def count(self, text):
        with self._lock:
            return sum(1 for line in self.lines if text in line)

    def wait_for(self, text, timeout=10.0):
        return wait_until(lambda: self.saw(text), timeout)

    def stop(self):
        end_process(self.process)
        self._reader.join(timeout=5)
        self.process.stdout.close()


def command_of(variable, fallback):
    """A program named by the environment, which may carry a runner in front (wine64 X.exe)."""
    return shlex.split(os.environ.get(variable, fallback))


class Module(Child):
    """nxsim on `address`, port 2424."""

    def __init__(self, address, *options):
        super().__init__(command_of("NXSIM", "nxsim") + ["--listen", address, "--verbose", *options])
        self.address = address
        if not self.wait_for("nxsim: listening on", 20):
            raise RuntimeError("nxsim did not start:\n" + self.transcript())

    def received(self, line, timeout=10.0):
        return self.wait_for("<< " + line, timeout)


class Server(Child):
    """`tavroctl serve` on `address:port`, writing its logs into a folder of its own; its connect
    page reaches any address unless `options` say which modules it may."""

    def __init__(self, address, port, *options):
        self.folder = tempfile.mkdtemp(prefix="tavro-serve-")
        self.url = f"http://{address}:{port}"
        super().__init__(command_of("TAVROCTL", "tavroctl") +
                         ["serve", "--listen", f"{address}:{port}",
                          *(options or ("--any-module",))],
                         cwd=self.folder,
                         # Settings snapshots go to the test's folder, never the user's.
                         env=dict(os.environ, XDG_DATA_HOME=os.path.join(self.folder, "data")))
        if not self.wait_for("Tavro in a browser:", 30):
            raise RuntimeError("tavroctl serve did not start:\n" + self.transcript())

    def files(self):
        return sorted(os.listdir(self.folder))

    def file_text(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read().decode("cp1251", "replace")


def pause(seconds):
    time.sleep(seconds)
