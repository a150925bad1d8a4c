#!/usr/bin/env python3
"""The MQTT bridge's cost per module and its report-to-publish time, at 10 to 1 000 modules.

One `tavroctl bridge` against N substitute modules served by one nxsim process (`--count N`,
addresses 127.10.0.1 upwards, counted through 127.0.0.0/8 without wrapping, a status round every
second each) and a local mosquitto (127.10.200.1:1883). Each module's analogue line is
time-stamped when nxsim prints it (--verbose prints a line as it queues it for sending) and again
when mosquitto_sub receives the bridge's publish of that voltage on tavro/<name>/voltage; the
difference is the report-to-publish time (it includes the broker and the subscriber). A module
counts as heard from when its voltage or first temperature was published in the window. CPU,
resident memory and threads of the bridge come from /proc over the measuring window.

Nothing is divided by the count asked for without checking it: the bench says how many modules
came online (and how long after the start the last one did), and how many were heard from
during the measured window; a module that was not is a failure of the run.

    bench/bridge_bench.py [BUILD_DIR] [--seconds S] [--counts 10,100,1000]
                          [--before OTHER_TAVROCTL]

--before runs another tavroctl (an older build) the same way right after each count, for a
before/after comparison in one run.

Goals at 1 000 modules: <= 10 % of a core, <= 150 MiB, <= 16 threads, p99 <= 100 ms, every
module online within 30 s of the start.
"""
import ipaddress
import os
import selectors
import signal
import struct
import subprocess
import sys
import tempfile
import time

from process_usage import cpu_seconds, rss_kib, threads

args = sys.argv[1:]
seconds = 30.0
counts = [10, 100, 1000]
before = None
build = "build"
i = 0
while i < len(args):
    a = args[i]
    if a == "--seconds":
        seconds = float(args[i + 1])
        i += 1
    elif a == "--counts":
        counts = [int(c) for c in args[i + 1].split(",")]
        i += 1
    elif a == "--before":
        before = args[i + 1]
        i += 1
    else:
        build = a
    i += 1

NXSIM = os.path.join(build, "nxsim")
TAVROCTL = os.path.join(build, "tavroctl", "tavroctl")
BROKER, PORT = "127.10.200.1", 1883
FIRST_MODULE = ipaddress.IPv4Address("127.10.0.1")
ONLINE_LIMIT = 30.0
def voltage_text(raw):
    """The voltage as the bridge publishes it: the record's float, two decimals."""
    volts = struct.unpack("f", struct.pack("f", int(raw) * 2.5 / 1023 * 10.091))[0]
    return f"{volts:.2f}"


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def run(count, tavroctl, folder, tag):
    sel = selectors.DefaultSelector()
    name_of = {str(FIRST_MODULE + k): f"m{k + 1}" for k in range(count)}
    sent = {}  # (name, voltage) -> time of the newest report of it
    latencies = []
    heard = set()  # modules with a voltage or temperature published during the measured window
    online_at = {}  # module -> seconds after the bridge's start it was first online
    children = []

    def watch(proc, source):
        os.set_blocking(proc.stdout.fileno(), False)
        sel.register(proc.stdout, selectors.EVENT_READ, (source, proc, bytearray()))

    nxsim = subprocess.Popen([NXSIM, "--listen", str(FIRST_MODULE), "--count", str(count),
                              "--interval", "1000", "--verbose", "--serial", "BENCH"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    children.append(nxsim)
    watch(nxsim, "nxsim")
    sub = subprocess.Popen(["stdbuf", "-oL", "mosquitto_sub", "-h", BROKER, "-p", str(PORT), "-v",
                            "-t", "tavro/+/voltage", "-t", "tavro/+/temperature/1",
                            "-t", "tavro/+/availability"],
                           stdout=subprocess.PIPE)
    children.append(sub)
    watch(sub, "sub")
    config = os.path.join(folder, f"bridge{count}{tag}.conf")
    with open(config, "w") as f:
        f.write(f"[broker]\nhost = {BROKER}\nport = {PORT}\nclient_id = bench{count}{tag}\n")
        f.write("[bridge]\ndiscovery = yes\n")
        for k in range(count):
            f.write(f"[module m{k + 1}]\naddress = {FIRST_MODULE + k}\n")
    # nxsim says when every module listens.
    ready_by = time.monotonic() + 30
    listening = False
    while not listening and time.monotonic() < ready_by:
        for key, _ in sel.select(timeout=0.1):
            source, proc, pending = key.data
            if source == "nxsim":
                try:
                    pending += os.read(proc.stdout.fileno(), 65536)
                except BlockingIOError:
                    pass
                listening = b"nxsim: listening on" in pending
                *_, rest = pending.split(b"\n")
                if not listening:
                    pending[:] = rest
    bridge = subprocess.Popen([tavroctl, "bridge", config], stderr=subprocess.DEVNULL)
    start = time.monotonic()

    def pump(until, measure):
        while time.monotonic() < until:
            for key, _ in sel.select(timeout=0.1):
                source, proc, pending = key.data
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
                    if source == "nxsim":
                        address, _, said = text.partition(" ")
                        if said.startswith(">> #A,"):
                            sent[(name_of.get(address), voltage_text(said[6:].split(",")[0]))] = now
                    elif " " in text:
                        topic, payload = text.split(" ", 1)
                        parts = topic.split("/")
                        if parts[-1] == "availability":
                            if payload == "online" and parts[1] not in online_at:
                                online_at[parts[1]] = now - start
                            continue
                        if measure:
                            heard.add(parts[1])
                        if parts[2] != "voltage":
                            continue
                        t = sent.pop((parts[1], payload), None)
                        if t is not None and measure:
                            latencies.append(now - t)

    # Start-up: until every module is online (at most the limit), then a few seconds to settle.
    while len(online_at) < count and time.monotonic() - start < ONLINE_LIMIT:
        pump(time.monotonic() + 0.5, False)
    pump(time.monotonic() + 5, False)
    cpu0, t0 = cpu_seconds(bridge.pid), time.monotonic()
    pump(time.monotonic() + seconds, True)
    cpu = (cpu_seconds(bridge.pid) - cpu0) / (time.monotonic() - t0)
    rss, nthreads = rss_kib(bridge.pid), threads(bridge.pid)
    bridge.send_signal(signal.SIGTERM)
    bridge.wait(timeout=60)
    for proc in children:
        # Nobody reads their output any more: a full pipe would hold a writer that is asked to stop.
        if proc.stdout in sel.get_map():
            sel.unregister(proc.stdout)
        proc.stdout.close()
        proc.terminate()
    for proc in children:
        proc.wait()
    last_online = max(online_at.values()) if len(online_at) == count else None
    return dict(cpu=cpu, rss=rss, threads=nthreads, latencies=latencies, online=len(online_at),
                last_online=last_online, heard=len(heard))


def main():
    for path in [NXSIM, TAVROCTL] + ([before] if before else []):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build the nxsim and tavroctl targets first")
    broker_folder = tempfile.mkdtemp(prefix="tavro_bench_")
    with open(os.path.join(broker_folder, "mosquitto.conf"), "w") as f:
        f.write(f"listener {PORT} {BROKER}\nallow_anonymous true\npersistence false\n"
                "max_queued_messages 100000\n")
    broker = subprocess.Popen(["/usr/sbin/mosquitto", "-c", f"{broker_folder}/mosquitto.conf"],
                              stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    print(f"bridge bench: {seconds:.0f} s measured per run, status round every 1 s per module")
    print(f"{'build':>6} {'modules':>7} {'online':>7} {'last s':>6} {'heard':>6} "
          f"{'CPU %core':>9} {'%/module':>9} {'RSS MiB':>8} {'KiB/mod':>8} {'threads':>7} "
          f"{'samples':>7} {'p50 ms':>7} {'p99 ms':>7} {'max ms':>7}")
    failures = []
    try:
        programs = [("after", TAVROCTL)] + ([("before", before)] if before else [])
        for count in counts:
            for tag, program in programs:
                r = run(count, program, broker_folder, tag)
                ms = [x * 1000 for x in r["latencies"]] or [float("nan")]
                last = f"{r['last_online']:.1f}" if r["last_online"] is not None else "-"
                print(f"{tag:>6} {count:>7} {r['online']:>7} {last:>6} {r['heard']:>6} "
                      f"{r['cpu'] * 100:>9.3f} {r['cpu'] * 100 / count:>9.4f} "
                      f"{r['rss'] / 1024:>8.1f} {r['rss'] / count:>8.0f} {r['threads']:>7} "
                      f"{len(r['latencies']):>7} {percentile(ms, 50):>7.1f} "
                      f"{percentile(ms, 99):>7.1f} {max(ms):>7.1f}", flush=True)
                if r["online"] < count or r["heard"] < count:
                    failures.append(f"{tag} at {count}: {r['online']} online, {r['heard']} heard "
                                    f"from during the window, of {count}")
    finally:
        broker.terminate()
        broker.wait()
    for failure in failures:
        print("NOT EVERY MODULE COUNTED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
