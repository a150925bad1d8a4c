#!/usr/bin/env bash
# Floods the running program with junk from nxsim while the Traffic console is open, and prints
# how the window copes:
#   - event-loop latency: a probe inside the program (TAVRO_LOOP_PROBE, shell/event_loop_probe.h)
#     asks the window's event loop to wake it every 20 ms and records how late each wake-up
#     comes; p50/p99/max are printed for the idle minutes before the flood and for the flood;
#   - memory: the program's resident set (VmRSS of the main process, sampled every 100 ms),
#     idle median against the peak during and just after the flood;
#   - the page keeps updating: the main page's module clock, read over DevTools during the flood;
#   - throughput: bytes the program received (its debug log) per second of flood.
# Goals: latency p99 <= 50 ms during the flood, memory <= 25 MB over idle.
#
#   bench/console_flood.sh            (build first: tavro and nxsim in build/)
# Environment: BUILD_DIR, FLOOD_BYTES (10485760), FLOOD_ADDRESS (127.0.0.130),
# DEVTOOLS_PORT (9431), IDLE_SECONDS (6). Loopback only; runs headless.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$here" <<'PY'
import os, re, signal, statistics, subprocess, sys, tempfile, threading, time

here = sys.argv[1]
build = os.environ.get("BUILD_DIR", os.path.join(here, "build"))
address = os.environ.get("FLOOD_ADDRESS", "127.0.0.130")
port = os.environ.get("DEVTOOLS_PORT", "9431")
flood_bytes = int(os.environ.get("FLOOD_BYTES", str(10 * 1024 * 1024)))
idle_seconds = float(os.environ.get("IDLE_SECONDS", "6"))
if not address.startswith("127."):
    sys.exit("FLOOD_ADDRESS must be a loopback address")

work = tempfile.mkdtemp(prefix="tavro_flood_")
probe_path = os.path.join(work, "probe.txt")
# Connect, open the console, settle, then the idle window, then the flood.
settle_seconds = 4.0
flood_after = settle_seconds + idle_seconds

nxsim_lines = []  # (monotonic time, line)
nxsim = subprocess.Popen(
    [os.path.join(build, "nxsim"), "--listen", address, "--interval", "1000",
     "--flood", str(flood_bytes), "--flood-after", str(flood_after)],
    stdout=subprocess.PIPE, text=True)

def read_nxsim():
    for line in nxsim.stdout:
        nxsim_lines.append((time.monotonic(), line.strip()))
threading.Thread(target=read_nxsim, daemon=True).start()

CLOCK_WATCHER = r"""
const port = process.argv[1];
const targets = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
const socket = new WebSocket(targets.find((t) => t.type === 'page').webSocketDebuggerUrl);
await new Promise((resolve) => socket.addEventListener('open', resolve));
let id = 0;
socket.addEventListener('message', (event) => {
  const reply = JSON.parse(event.data);
  const value = reply.result && reply.result.result && reply.result.result.value;
  const now = Number(process.hrtime.bigint() / 1000000n);
  if (typeof value === 'string') console.log(`${now} ${value}`);
});
setInterval(() => socket.send(JSON.stringify({id: ++id, method: 'Runtime.evaluate',
  params: {expression: "document.getElementById('SysTime').textContent", returnByValue: true}})),
  200);
"""

def nxsim_said(prefix):
    for when, line in nxsim_lines:
        if line.startswith(prefix):
            return when, line
    return None

env = dict(os.environ,
           QT_QPA_PLATFORM="offscreen",
           QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu",
           QTWEBENGINE_DISABLE_SANDBOX="1",
           QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:" + port,
           TAVRO_LOOP_PROBE=probe_path,
           XDG_CONFIG_HOME=os.path.join(work, "config"))
tavro = subprocess.Popen([os.path.join(build, "tavro"), "--log-dir", work], cwd=work, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)

def stop_all():
    for process, group in ((tavro, True), (nxsim, False)):
        if process.poll() is None:
            if group:
                os.killpg(process.pid, signal.SIGTERM)
            else:
                process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()

def evaluate(expression, timeout=10):
    try:
        done = subprocess.run(
            ["node", "--experimental-websocket", os.path.join(here, "scripts/devtools-eval.mjs"),
             port, expression], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    out = done.stdout.strip().splitlines()
    if done.returncode != 0 or not out:
        return None
    import json
    try:
        return json.loads(out[-1])
    except ValueError:
        return None

def wait_for(test, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.2)
    stop_all()
    sys.exit("timed out waiting for " + what)

def rss_kb(field="VmRSS"):
    try:
        with open("/proc/%d/status" % tavro.pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None

def received_bytes():
    total = 0
    for name in os.listdir(work):
        if name.startswith("tavro_dbg_"):
            total += os.path.getsize(os.path.join(work, name))
    return total

try:
    wait_for(lambda: nxsim_said("nxsim: listening"), 10, "nxsim")
    wait_for(lambda: evaluate("!!document.getElementById('con_ip')") is True, 60, "the connect page")
    evaluate("document.getElementById('con_ip').value=%r;"
             "document.getElementById('con_button').click();0" % address)
    wait_for(lambda: nxsim_said("nxsim: connection from"), 20, "the connection")
    wait_for(lambda: (evaluate("(document.getElementById('SysTime')||{}).textContent") or "?")
             not in ("?", ""), 20, "live values on the main page")
    # A terminal command opens the console, as a user would.
    evaluate("DisplayDIV('SETTINGS_MAIN',1);DisplayDIV('SETTINGS_SRV',1);"
             "document.getElementById('NX_TEXT_TO_BE_SENT').value='$NX,PAR';JsSendNxCommand();0")

    connected_at = nxsim_said("nxsim: connection from")[0]
    idle_from = connected_at + settle_seconds
    while time.monotonic() < idle_from:
        time.sleep(0.1)
    rss = []  # (time, kB)
    clocks = []  # (time, module clock on the page)
    # One DevTools connection reads the page's clock every 200 ms, stamped with the monotonic
    # clock (process.hrtime), so its readings line up with the probe's.
    watcher = subprocess.Popen(["node", "--experimental-websocket", "-e", CLOCK_WATCHER, port],
                               stdout=subprocess.PIPE, text=True)
    def read_clocks():
        for line in watcher.stdout:
            when, _, value = line.rstrip("\n").partition(" ")
            clocks.append((int(when) / 1000.0, value))
    clock_thread = threading.Thread(target=read_clocks, daemon=True)
    clock_thread.start()

    flood_end = None
    last_size, last_change = -1, time.monotonic()
    deadline = time.monotonic() + flood_after + 300
    while time.monotonic() < deadline:
        now = time.monotonic()
        rss.append((now, rss_kb()))
        size = received_bytes()
        if size != last_size:
            last_size, last_change = size, now
        sent = nxsim_said("nxsim: flood of")
        # The flood is over for the program once it has read what was sent and its log is quiet.
        if sent and now - last_change > 1.0 and size >= flood_bytes:
            flood_end = last_change
            break
        time.sleep(0.1)
    time.sleep(1.0)  # the console's last batch, and the probe's last write
    rss.append((time.monotonic(), rss_kb()))
    peak_hwm = rss_kb("VmHWM")
    watcher.terminate()
    watcher.wait(10)
    flood_start = nxsim_said("nxsim: flood starts")
    sent = nxsim_said("nxsim: flood of")
    if not flood_start or not sent or flood_end is None:
        stop_all()
        sys.exit("the flood did not finish")
    flood_start = flood_start[0]
    sent_bytes = int(re.search(r"flood of (\d+)", sent[1]).group(1))
    total_received = received_bytes()
finally:
    stop_all()

samples = []
with open(probe_path) as probe:
    for line in probe:
        parts = line.split()
        if len(parts) == 2:
            samples.append((int(parts[0]) / 1000.0, int(parts[1]) / 1000.0))

def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]

idle = [late for when, late in samples if idle_from <= when < flood_start]
flood = [late for when, late in samples if flood_start <= when <= flood_end + 0.5]
idle_rss = [kb for when, kb in rss if when < flood_start and kb]
flood_rss = [kb for when, kb in rss if when >= flood_start and kb]
idle_mb = statistics.median(idle_rss) / 1024.0
peak_mb = max(flood_rss) / 1024.0
duration = flood_end - flood_start
flood_clocks = [value for when, value in clocks if flood_start <= when <= flood_end and value]

print("Traffic console flood: %.1f MB of junk lines from nxsim --flood at full speed" %
      (sent_bytes / 1048576.0))
print("  flood took          %.2f s for the program to read (%.1f MB/s), %d bytes in its debug log"
      % (duration, sent_bytes / 1048576.0 / max(duration, 1e-9), total_received))
print("  event-loop lateness (probe every 20 ms inside the program, TAVRO_LOOP_PROBE):")
print("    idle   n=%-5d p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms" %
      (len(idle), percentile(idle, 50), percentile(idle, 99), max(idle or [float("nan")])))
print("    flood  n=%-5d p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms   (goal p99 <= 50 ms: %s)" %
      (len(flood), percentile(flood, 50), percentile(flood, 99), max(flood or [float("nan")]),
       "met" if percentile(flood, 99) <= 50 else "MISSED"))
print("    flood p99 / idle p99 = %.1f" % (percentile(flood, 99) / max(percentile(idle, 99), 1e-3)))
print("  memory (VmRSS of the main process): idle %.1f MB, peak %.1f MB, over idle %.1f MB"
      "   (goal <= 25 MB: %s); VmHWM at the end %.1f MB" %
      (idle_mb, peak_mb, peak_mb - idle_mb, "met" if peak_mb - idle_mb <= 25 else "MISSED",
       (peak_hwm or 0) / 1024.0))
print("  page: module clock read %d times during the flood, %d different values: %s" %
      (len(flood_clocks), len(set(flood_clocks)),
       ", ".join(sorted(set(flood_clocks)))[:200]))
PY
