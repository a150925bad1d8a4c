#!/usr/bin/env python3
"""What the fleet page costs with many modules: 100 nxsim modules (each its own loopback address),
one `tavroctl serve --fleet` holding a session for each, one fleet page open in Debian's Chromium.
With --bridge the page is served by `tavroctl bridge` (its [web] section) instead, which publishes
every module to a mosquitto on loopback as well, on the same sessions.

    bench/fleet_bench.py [BUILD_DIR] [--modules N] [--seconds N] [--bridge]

Measures, over the run:
- the server's CPU (share of one core) and memory (RSS), in all and per module;
- the page's update latency: from a module writing its clock line to that clock text appearing in
  the module's row of the fleet page (the page's own MutationObserver, the same wall clock),
  p50/p95/max, against the goal p95 <= 1 s.

On loopback without a users file: the cost measured is the fleet's, not TLS's.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))

from chromium import Chromium, end_process, wait_until  # noqa: E402
from process_usage import cpu_seconds, rss_kib, threads as thread_count  # noqa: E402
from served import Child, command_of  # noqa: E402

NET = "127.0.42"
SERVER = "127.0.43.1"
PORT = 8426
BROKER_PORT = 18835


class ClockLines:
    """One nxsim, --verbose, its clock lines stamped with the wall clock as they arrive."""

    def __init__(self, address):
        self.address = address
        self.sent = []  # (ms, payload)
        self.ready = threading.Event()
        self.process = subprocess.Popen(command_of("NXSIM", "nxsim") +
                                        ["--listen", address, "--verbose"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("cp1251", "replace").rstrip("\r\n")
            if line.startswith(">> #T,"):
                self.sent.append((time.time() * 1000.0, line[len(">> #T,"):]))
            elif "listening on" in line:
                self.ready.set()

    def stop(self):
        end_process(self.process)


def option(name, default):
    return int(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


def main():
    arguments = [a for i, a in enumerate(sys.argv[1:], 1)
                 if not a.startswith("--") and not sys.argv[i - 1].startswith("--")]
    build = os.path.abspath(arguments[0] if arguments else os.path.join(here, "..", "build"))
    count, seconds = option("--modules", 100), option("--seconds", 30)
    os.environ.setdefault("NXSIM", os.path.join(build, "nxsim"))
    os.environ.setdefault("TAVROCTL", os.path.join(build, "tavroctl", "tavroctl"))

    folder = tempfile.mkdtemp(prefix="tavro-fleet-bench-")
    modules = [ClockLines(f"{NET}.{i + 1}") for i in range(count)]
    for module in modules:
        module.ready.wait(20)
    bridge = "--bridge" in sys.argv
    config = os.path.join(folder, "fleet.conf")
    with open(config, "w") as f:
        if bridge:
            f.write(f"[broker]\nhost = {SERVER}\nport = {BROKER_PORT}\n")
        f.write(f"[web]\nlisten = {SERVER}:{PORT}\n")
        for i, module in enumerate(modules):
            f.write(f"[module m{i}]\naddress = {module.address}\n")
    broker = None
    if bridge:
        with open(os.path.join(folder, "mosquitto.conf"), "w") as f:
            f.write(f"listener {BROKER_PORT} {SERVER}\nallow_anonymous true\npersistence false\n")
        broker = Child(["/usr/sbin/mosquitto", "-c", os.path.join(folder, "mosquitto.conf")])
        server = Child(command_of("TAVROCTL", "tavroctl") + ["bridge", config], cwd=folder,
                       env=dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data")))
        started = f"bridging {count} module(s)"
    else:
        server = Child(command_of("TAVROCTL", "tavroctl") +
                       ["serve", "--fleet", config, "--log-dir", folder], cwd=folder)
        started = "Tavro in a browser:"
    browser = None
    try:
        if not server.wait_for(started, 30):
            raise RuntimeError("the server did not start:\n" + server.transcript())
        pid = server.process.pid
        browser = Chromium()
        tab = browser.open_tab(f"http://{SERVER}:{PORT}/fleet")
        if not wait_until(lambda: tab.eval(
                f"document.querySelectorAll('#rows tr.online').length==={count}"), 60):
            raise RuntimeError("not every module came online")
        # Every clock text each row shows, with the wall clock of its first appearance.
        tab.eval("window.benchSeen={};new MutationObserver(function(){var now=Date.now();"
                 "document.querySelectorAll('#rows tr').forEach(function(r){"
                 "var c=r.querySelector('td[data-key=clock]');if(!c)return;"
                 "var k=r.id+'|'+c.textContent;if(!(k in benchSeen))benchSeen[k]=now;});"
                 "}).observe(document.getElementById('rows'),{childList:true,subtree:true});0")
        time.sleep(2)
        start_cpu, start = cpu_seconds(pid), time.monotonic()
        marks = [len(m.sent) for m in modules]
        time.sleep(seconds)
        cpu = 100.0 * (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)
        rss = rss_kib(pid)
        threads = thread_count(pid)
        seen = tab.eval("benchSeen") or {}
    finally:
        if browser:
            browser.close()
        server.stop()
        if broker:
            broker.stop()
        for module in modules:
            module.stop()

    # The page shows the clock as the module's line ends: "0 12.16 18:34:21" → "12.16 18:34:21".
    shown = {}
    for key, shown_at in seen.items():
        name, text = key.split("|", 1)
        shown[(name, text)] = shown_at
    latencies = []
    for i, module in enumerate(modules):
        for sent_at, payload in module.sent[marks[i]:]:
            text = payload.split(" ", 1)[1] if " " in payload else payload
            shown_at = shown.get((f"row-m{i}", text))
            if shown_at is not None and shown_at >= sent_at:
                latencies.append(shown_at - sent_at)
    if not latencies:
        print("no report reached the page; shown:", list(seen)[:3], "sent:",
              modules[0].sent[-2:])
        return 1
    latencies.sort()
    p50 = statistics.median(latencies)
    p95 = latencies[min(len(latencies) - 1, int(round(0.95 * (len(latencies) - 1))))]
    print(f"modules                     {count}, one fleet page, {seconds} s, served by "
          f"{'tavroctl bridge (and published to MQTT)' if bridge else 'tavroctl serve --fleet'}")
    print(f"reports matched on the page {len(latencies)}")
    print(f"report -> fleet page        p50 {p50:.0f} ms   p95 {p95:.0f} ms   max "
          f"{latencies[-1]:.0f} ms   (goal p95 <= 1000 ms: "
          f"{'met' if p95 <= 1000 else 'NOT met'})")
    print(f"process threads             {threads}")
    print(f"server CPU                  {cpu:.1f} % of a core, {cpu / count:.3f} % per module")
    print(f"server RSS                  {rss / 1024:.1f} MiB, {rss / count:.0f} KiB per module")
    return 0


if __name__ == "__main__":
    sys.exit(main())
