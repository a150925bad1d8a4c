#!/usr/bin/env python3
"""The MQTT bridge's cost per module and its report-to-publish time, with 10 and 100 modules.

One `tavroctl bridge` against N nxsim modules (127.0.0.101 upwards, a status round every
second) and a local mosquitto (127.0.1.20:1883). Each module's analogue line is time-stamped
when nxsim prints it (--verbose prints a line as it queues it for sending) and again when
mosquitto_sub receives the bridge's publish of that voltage on tavro/<name>/voltage (the bridge
publishes a change only; the clock goes out once a minute); the difference is the
report-to-publish time (it includes the broker and the subscriber). CPU and
resident memory of the bridge come from /proc over the measuring window.

    bench/bridge_bench.py [BUILD_DIR] [--seconds S] [--counts 10,100]

Goals: <= 1 MiB resident and <= 0.05 % of a core per module, p99 <= 100 ms.
"""
import os
import selectors
import struct
import signal
import subprocess
import sys
import tempfile
import time

build = next((a for a in sys.argv[1:] if not a.startswith("--") and not a[0].isdigit()), "build")
seconds = 30.0
counts = [10, 100]
for i, a in enumerate(sys.argv):
    if a == "--seconds":
        seconds = float(sys.argv[i + 1])
    if a == "--counts":
        counts = [int(c) for c in sys.argv[i + 1].split(",")]

NXSIM = os.path.join(build, "nxsim")
TAVROCTL = os.path.join(build, "tavroctl", "tavroctl")
BROKER, PORT = "127.0.1.20", 1883
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def voltage_text(raw):
    """The voltage as the bridge publishes it: the record's float, two decimals."""
    volts = struct.unpack("f", struct.pack("f", int(raw) * 2.5 / 1023 * 10.091))[0]
    return f"{volts:.2f}"


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def run(count, folder):
    sel = selectors.DefaultSelector()
    sent = {}  # (name, voltage) -> time of the newest report of it
    latencies = []
    children = []

    def watch(proc, name):
        os.set_blocking(proc.stdout.fileno(), False)
        sel.register(proc.stdout, selectors.EVENT_READ, (name, proc, bytearray()))

    for k in range(count):
        name = f"m{k + 1}"
        proc = subprocess.Popen([NXSIM, "--listen", f"127.0.0.{101 + k}", "--interval", "1000",
                                 "--verbose", "--serial", f"BENCH-{k + 1}"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        children.append(proc)
        watch(proc, name)
    sub = subprocess.Popen(["stdbuf", "-oL", "mosquitto_sub", "-h", BROKER, "-p", str(PORT), "-v",
                            "-t", "tavro/+/voltage"], stdout=subprocess.PIPE)
    children.append(sub)
    watch(sub, None)
    config = os.path.join(folder, f"bridge{count}.conf")
    with open(config, "w") as f:
        f.write(f"[broker]\nhost = {BROKER}\nport = {PORT}\nclient_id = bench{count}\n")
        f.write("[bridge]\ndiscovery = yes\n")
        for k in range(count):
            f.write(f"[module m{k + 1}]\naddress = 127.0.0.{101 + k}\n")
    time.sleep(0.5)
    bridge = subprocess.Popen([TAVROCTL, "bridge", config], stderr=subprocess.DEVNULL)

    def pump(until, measure):
        while time.monotonic() < until:
            for key, _ in sel.select(timeout=0.1):
                name, proc, pending = key.data
                now = time.monotonic()
                try:
                    chunk = os.read(proc.stdout.fileno(), 65536)
                except BlockingIOError:
                    continue
                if not chunk:
                    sel.unregister(proc.stdout)
                    continue
                pending += chunk
                *lines, rest = pending.split(b"\n")
                pending[:] = rest
                for line in lines:
                    text = line.decode("latin-1")
                    if name is not None and text.startswith(">> #A,"):
                        sent[(name, voltage_text(text[6:].split(",")[0]))] = now
                    elif name is None and " " in text:
                        topic, voltage = text.split(" ", 1)
                        t = sent.pop((topic.split("/")[1], voltage), None)
                        if t is not None and measure:
                            latencies.append(now - t)

    pump(time.monotonic() + 10, False)  # connect, first reports, discovery
    cpu0, t0 = cpu_seconds(bridge.pid), time.monotonic()
    pump(time.monotonic() + seconds, True)
    cpu = (cpu_seconds(bridge.pid) - cpu0) / (time.monotonic() - t0)
    rss, nthreads = rss_kib(bridge.pid), threads(bridge.pid)
    bridge.send_signal(signal.SIGTERM)
    bridge.wait(timeout=20)
    for proc in children:
        proc.terminate()
    for proc in children:
        proc.wait()
    return cpu, rss, nthreads, latencies


def main():
    for path in (NXSIM, TAVROCTL):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build the nxsim and tavroctl targets first")
    broker_folder = tempfile.mkdtemp(prefix="tavro_bench_")
    with open(os.path.join(broker_folder, "mosquitto.conf"), "w") as f:
        f.write(f"listener {PORT} {BROKER}\nallow_anonymous true\npersistence false\n")
    broker = subprocess.Popen(["/usr/sbin/mosquitto", "-c", f"{broker_folder}/mosquitto.conf"],
                              stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    print(f"bridge bench: {seconds:.0f} s measured per run, status round every 1 s per module")
    print(f"{'modules':>7} {'CPU %core':>10} {'%/module':>9} {'RSS MiB':>8} {'KiB/module':>10} "
          f"{'threads':>7} {'samples':>7} {'p50 ms':>7} {'p99 ms':>7} {'max ms':>7}")
    rows = []
    try:
        for count in counts:
            cpu, rss, nthreads, lat = run(count, broker_folder)
            rows.append((count, cpu, rss))
            ms = [x * 1000 for x in lat] or [float("nan")]
            print(f"{count:>7} {cpu * 100:>10.3f} {cpu * 100 / count:>9.4f} {rss / 1024:>8.1f} "
                  f"{rss / count:>10.0f} {nthreads:>7} {len(lat):>7} {percentile(ms, 50):>7.1f} "
                  f"{percentile(ms, 99):>7.1f} {max(ms):>7.1f}")
    finally:
        broker.terminate()
        broker.wait()
    if len(rows) >= 2:
        (n0, c0, r0), (n1, c1, r1) = rows[0], rows[-1]
        print(f"growth {n0} -> {n1} modules: CPU {(c1 - c0) * 100 / (n1 - n0):.4f} %core and "
              f"RSS {(r1 - r0) / (n1 - n0):.0f} KiB per added module")


if __name__ == "__main__":
    main()
