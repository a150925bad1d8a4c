#!/usr/bin/env python3
"""What Tavro costs while it sits connected and nothing happens, beside a bare engine window.

Starts, under a private Xvfb display: nxsim on a loopback address, Tavro (build/tavro) and a bare
Qt WebEngine window (build/bare_view) side by side. Connects Tavro to nxsim by typing the address
into the connect page over the DevTools port, lets the session settle, and then measures for
--seconds (default 60), --runs times:
  - CPU of each whole process tree (the program and every engine process under it), % of a core;
  - resident memory of each tree: RSS and PSS summed over its processes (median of samples);
  - page calls and script tasks per tick, DOM mutation records per tick;
  - reply-to-screen latency: from nxsim writing a clock line to the first frame that shows it.

  bench/idle_bench.py [--runs 3] [--scene-graph auto|software|opengl]
  bench/idle_bench.py --soak-minutes 10      # nxsim replying every 100 ms; memory every 30 s

Only loopback: nxsim listens on --address (default 127.0.0.120), DevTools on 127.0.0.1.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CLOCK_TICK = os.sysconf("SC_CLK_TCK")


# --------------------------------------------------------------------------------------------
# Processes
# --------------------------------------------------------------------------------------------
def process_tree(root):
    """The pid and every descendant of it that is alive now."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(name))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def cpu_ticks(pids):
    """User and system clock ticks of each process, by pid."""
    ticks = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks[pid] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks


def thread_ticks(pids):
    """Clock ticks of every thread, keyed by (pid, thread name)."""
    ticks = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    head, tail = f.read().rsplit(")", 1)
                fields = tail.split()
                key = (pid, head.split("(", 1)[1])
                ticks[key] = ticks.get(key, 0) + int(fields[11]) + int(fields[12])
            except (OSError, IndexError):
                pass
    return ticks


def process_roles(root):
    """A name for each process of the tree: the program, the engine's zygotes, the pages."""
    tree = process_tree(root)
    parent = {}
    for pid in tree:
        try:
            with open(f"/proc/{pid}/stat") as f:
                parent[pid] = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            pass
    roles = {}
    for pid in tree:
        depth, up = 0, pid
        while up != root and up in parent:
            up, depth = parent[up], depth + 1
        roles[pid] = {0: "main", 1: "zygote"}.get(depth, "renderer")
    return roles


def memory_kb(pids):
    """(RSS, PSS) summed over the processes, in kB."""
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_display():
    for number in range(121, 200):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(
                f"/tmp/.X11-unix/X{number}"):
            return number
    raise RuntimeError("no free X display number")


def wait_for(what, check, timeout):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = check()
            if value:
                return value
        except (OSError, ValueError, KeyError, StopIteration):
            pass
        time.sleep(0.25)
    raise RuntimeError(f"timed out waiting for {what}")


# --------------------------------------------------------------------------------------------
# DevTools: one Runtime.evaluate over a minimal WebSocket client (the standard library has none)
# --------------------------------------------------------------------------------------------
def _read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise OSError("DevTools connection closed")
        data += chunk
    return data


def _send_frame(sock, text):
    payload = text.encode()
    header = bytes([0x81])
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    elif len(payload) < 65536:
        header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    else:
        header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
    mask = os.urandom(4)
    sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def _read_message(sock):
    message = b""
    while True:
        first, second = _read_exact(sock, 2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", _read_exact(sock, 2))[0]
        elif length == 127:
            length = struct.unpack(">Q", _read_exact(sock, 8))[0]
        payload = _read_exact(sock, length)
        opcode = first & 0x0F
        if opcode in (0x1, 0x0):
            message += payload
            if first & 0x80:
                return message.decode()
        elif opcode == 0x8:
            raise OSError("DevTools connection closed")


def devtools_eval(port, expression, timeout=10):
    targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json", timeout=timeout))
    page = next(t for t in targets if t["type"] == "page")
    url = urllib.parse.urlparse(page["webSocketDebuggerUrl"])
    with socket.create_connection((url.hostname, url.port), timeout=timeout) as sock:
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall((f"GET {url.path} HTTP/1.1\r\nHost: {url.netloc}\r\nUpgrade: websocket\r\n"
                      f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += _read_exact(sock, 1)
        if b" 101 " not in answer.split(b"\r\n", 1)[0]:
            raise OSError("DevTools refused the WebSocket")
        _send_frame(sock, json.dumps({"id": 1, "method": "Runtime.evaluate", "params": {
            "expression": expression, "returnByValue": True}}))
        while True:
            reply = json.loads(_read_message(sock))
            if reply.get("id") == 1:
                result = reply.get("result", {}).get("result", {})
                return result.get("value")


# The page's side of the measurement, put into the main page once it is up: every function the
# host calls is wrapped to count calls, and the script tasks they arrive in (a task is over when
# its microtasks run); an observer counts DOM mutation records and stamps each new clock text
# with the time of the first frame that shows it.
INSTRUMENT = r"""(function(){
  if (window.idle_probe) return 'already';
  var s = window.idle_probe = {calls: 0, tasks: 0, records: 0, clock: [], last: null};
  var in_task = false;
  Object.keys(window).forEach(function (name) {
    if (!/^(OLE_Update|UpdateCAT_Table$|DisplayBadConnection$|DisplayUpdateDIV$)/.test(name))
      return;
    var f = window[name];
    if (typeof f !== 'function') return;
    window[name] = function () {
      s.calls++;
      if (!in_task) { in_task = true; s.tasks++; queueMicrotask(function () { in_task = false; }); }
      return f.apply(this, arguments);
    };
  });
  var clock = document.getElementById('SysTime');
  s.last = clock.textContent;
  new MutationObserver(function (records) {
    s.records += records.length;
    var text = clock.textContent;
    if (text === s.last) return;
    s.last = text;
    requestAnimationFrame(function () { s.clock.push([Date.now(), text]); });
  }).observe(document.body, {subtree: true, childList: true, attributes: true,
                             characterData: true});
  return 'ok';
})()"""

READ_PROBE = ("(function(){var s=window.idle_probe;var c=s.clock;s.clock=[];"
              "return {calls:s.calls,tasks:s.tasks,records:s.records,clock:c,now:Date.now()};})()")

# The program's refresh tick. A tick whose values are all on screen already calls nothing on the
# page, so the page cannot count ticks: they are counted by the clock.
TICK_MS = 450


def ticks_between(earlier, later):
    return max(1.0, (later["now"] - earlier["now"]) / TICK_MS)


# --------------------------------------------------------------------------------------------
# The bench
# --------------------------------------------------------------------------------------------
class Bench:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="tavro_idle_")
        self.procs = []
        self.clock_sends = {}  # nxsim clock text (hh:mm:ss) -> first time it was written
        self.lock = threading.Lock()

    def start(self, name, command, env=None, stdout=None):
        log = open(os.path.join(self.work, name + ".log"), "w")
        proc = subprocess.Popen(command, env=env, cwd=self.work, stdout=stdout or log,
                                stderr=log, start_new_session=True)
        self.procs.append((name, proc))
        return proc

    def stop_all(self):
        for name, proc in reversed(self.procs):
            if proc.poll() is not None:
                continue
            tree = process_tree(proc.pid)
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            for pid in tree[1:]:  # engine processes left without their parent
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    def read_nxsim(self, proc):
        for raw in proc.stdout:
            line = raw.decode("latin-1").rstrip("\r\n")
            if line.startswith(">> #T,"):
                shown = line.split()[-1]
                with self.lock:
                    self.clock_sends.setdefault(shown, time.time())

    def run(self):
        a = self.args
        display = free_display()
        xvfb = self.start("xvfb", ["Xvfb", f":{display}", "-screen", "0", "2300x900x24",
                                   "-nolisten", "tcp"])
        wait_for("the X display", lambda: os.path.exists(f"/tmp/.X11-unix/X{display}"), 10)
        if xvfb.poll() is not None:
            raise RuntimeError("Xvfb did not start")

        interval = a.interval if a.interval else (100 if a.soak_minutes else 1000)
        nxsim = self.start("nxsim", [a.nxsim, "--listen", a.address, "--interval", str(interval),
                                     "--verbose"], stdout=subprocess.PIPE)
        threading.Thread(target=self.read_nxsim, args=(nxsim,), daemon=True).start()

        env = dict(os.environ)
        env.update({
            "DISPLAY": f":{display}",
            "QTWEBENGINE_CHROMIUM_FLAGS": a.chromium_flags,
            # The window placement and the engine's files go here, not to the user's.
            "XDG_CONFIG_HOME": self.work,
            "XDG_DATA_HOME": self.work,
            "XDG_CACHE_HOME": self.work,
            "QT_LOGGING_RULES": "tavro.render.info=true",
        })
        for name in ("QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QMLSCENE_DEVICE", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        if a.scene_graph == "software":
            env["QT_QUICK_BACKEND"] = "software"
        elif a.scene_graph == "opengl":
            env["QSG_RHI_BACKEND"] = "opengl"
        tavro_port, bare_port = free_port(), free_port()
        tavro = self.start("tavro", [a.program], dict(
            env, QTWEBENGINE_REMOTE_DEBUGGING=f"127.0.0.1:{tavro_port}"))
        bare_args = ["--early"] * a.bare_early + ["--clock"] * a.bare_clock
        bare = self.start("bare", [a.bare, "1150", "0"] + bare_args, dict(
            env, QTWEBENGINE_REMOTE_DEBUGGING=f"127.0.0.1:{bare_port}"))

        # Connect: the address typed into the connect page, then its own Connect button.
        wait_for("the connect page", lambda: devtools_eval(
            tavro_port, "!!document.getElementById('con_ip')"), 60)
        typed = devtools_eval(tavro_port, (
            "(function(){var ip=document.getElementById('con_ip');ip.value=%s;"
            "document.getElementById('con_button').click();return ip.value;})()")
            % json.dumps(a.address))
        if typed != a.address:
            raise RuntimeError("could not type the address into the connect page")
        wait_for("the main page with a clock", lambda: devtools_eval(
            tavro_port, "(function(){var e=document.getElementById('SysTime');"
                        "return !!e && /[0-9]/.test(e.textContent);})()"), 30)
        wait_for("the bare page", lambda: devtools_eval(bare_port, "document.title") == "bare", 30)
        time.sleep(a.settle)
        if devtools_eval(tavro_port, INSTRUMENT) not in ("ok", "already"):
            raise RuntimeError("could not instrument the main page")
        devtools_eval(tavro_port, READ_PROBE)
        time.sleep(2)  # the DevTools connection's own work is over

        print(f"idle bench: display :{display}, nxsim {a.address} every {interval} ms, "
              f"chromium flags '{a.chromium_flags}', scene graph setting: {a.scene_graph}")
        print(f"  program: {a.program}")
        for name in ("tavro", "bare"):
            print(f"  {name} says: {self.render_line(name)}")
        if a.soak_minutes:
            self.soak(tavro, bare, tavro_port, a.soak_minutes)
        else:
            self.windows(tavro, bare, tavro_port, a.runs, a.seconds)
        if tavro.poll() is not None:
            raise RuntimeError("tavro ended during the measurement")

    def render_line(self, name):
        try:
            with open(os.path.join(self.work, name + ".log"), errors="replace") as f:
                for line in f:
                    if line.startswith("tavro.render:"):
                        return line.split(":", 1)[1].strip()
        except OSError:
            pass
        return "(no scene graph choice reported)"

    def measure(self, tavro, bare, tavro_port, seconds, sample_every):
        trees = {"tavro": tavro.pid, "bare": bare.pid}
        start = {k: cpu_ticks(process_tree(p)) for k, p in trees.items()}
        threads = {k: thread_ticks(process_tree(p)) for k, p in trees.items()}
        detail_start = dict(start)
        begun = time.time()
        samples = {k: [] for k in trees}
        while time.time() - begun < seconds:
            time.sleep(min(sample_every, seconds - (time.time() - begun)))
            for k, p in trees.items():
                samples[k].append(memory_kb(process_tree(p)))
        elapsed = time.time() - begun
        result = {}
        for k, p in trees.items():
            tree = process_tree(p)
            end = cpu_ticks(tree)
            used = sum(t - start[k].get(pid, 0) for pid, t in end.items())
            result[k] = {
                "cpu": 100.0 * used / CLOCK_TICK / elapsed,
                "rss": statistics.median(s[0] for s in samples[k]) / 1024,
                "pss": statistics.median(s[1] for s in samples[k]) / 1024,
                "procs": len(tree),
                "series": samples[k],
            }
        if self.args.detail:
            for k, p in trees.items():
                self.print_detail(k, p, detail_start[k], threads[k], elapsed)
        result["probe"] = devtools_eval(tavro_port, READ_PROBE)
        return result

    @staticmethod
    def print_detail(name, root, ticks_before, threads_before, elapsed):
        roles = process_roles(root)
        ticks_after = cpu_ticks(list(roles))
        parts = []
        for pid, role in sorted(roles.items()):
            used = 100.0 * (ticks_after.get(pid, 0) - ticks_before.get(pid, 0)) / CLOCK_TICK / elapsed
            rss, pss = memory_kb([pid])
            parts.append(f"{role} {used:.2f}% {rss / 1024:.0f}/{pss / 1024:.0f} MB")
        print(f"    {name}: " + ", ".join(parts) + "   (CPU, RSS/PSS)")
        per_thread = {}
        for (pid, thread), ticks in thread_ticks(list(roles)).items():
            # A thread that ended or was renamed meanwhile is left out, never counted negative.
            used = max(0, ticks - threads_before.get((pid, thread), 0))
            key = (roles[pid], thread)
            per_thread[key] = per_thread.get(key, 0) + 100.0 * used / CLOCK_TICK / elapsed
        busiest = sorted(per_thread.items(), key=lambda item: -item[1])[:6]
        print("      threads: " + ", ".join(f"{role}:{thread} {used:.2f}%"
                                           for (role, thread), used in busiest if used > 0))

    def latencies(self, clock_changes):
        with self.lock:
            sends = dict(self.clock_sends)
        out = []
        for shown_at, text in clock_changes:
            sent = sends.get(text.split()[-1]) if text.split() else None
            if sent is not None:
                out.append(shown_at - sent * 1000.0)
        return out

    def windows(self, tavro, bare, tavro_port, runs, seconds):
        rows, previous = [], devtools_eval(tavro_port, READ_PROBE)
        all_latency = []
        time.sleep(2)
        print(f"{'window':>6} {'tavro CPU%':>10} {'bare CPU%':>9} {'tavro RSS':>9} "
              f"{'bare RSS':>8} {'RSS x':>6} {'tavro PSS':>9} {'bare PSS':>8} {'PSS x':>6} "
              f"{'calls/tick':>10} {'tasks/tick':>10} {'DOM rec/tick':>12}")
        for run in range(runs):
            r = self.measure(tavro, bare, tavro_port, seconds, 5)
            p = r["probe"]
            ticks = ticks_between(previous, p)
            row = {
                "tavro_cpu": r["tavro"]["cpu"], "bare_cpu": r["bare"]["cpu"],
                "tavro_rss": r["tavro"]["rss"], "bare_rss": r["bare"]["rss"],
                "tavro_pss": r["tavro"]["pss"], "bare_pss": r["bare"]["pss"],
                "calls": (p["calls"] - previous["calls"]) / ticks,
                "tasks": (p["tasks"] - previous["tasks"]) / ticks,
                "records": (p["records"] - previous["records"]) / ticks,
            }
            previous = p
            all_latency += self.latencies(p["clock"])
            rows.append(row)
            self.print_row(str(run + 1), row)
            time.sleep(2)  # the DevTools read is outside the next window
        if runs > 1:
            self.print_row("median", {k: statistics.median(r[k] for r in rows) for k in rows[0]})
        print(f"processes: tavro tree {r['tavro']['procs']}, bare tree {r['bare']['procs']}; "
              f"RSS and PSS in MB (median of 5 s samples), CPU in % of one core")
        if all_latency:
            all_latency.sort()
            print(f"reply-to-screen latency (nxsim writes the clock line -> first frame showing it): "
                  f"p50 {statistics.median(all_latency):.0f} ms, "
                  f"max {all_latency[-1]:.0f} ms, n={len(all_latency)}")
        else:
            print("reply-to-screen latency: no clock change seen")

    @staticmethod
    def print_row(label, r):
        print(f"{label:>6} {r['tavro_cpu']:10.2f} {r['bare_cpu']:9.2f} {r['tavro_rss']:9.1f} "
              f"{r['bare_rss']:8.1f} {r['tavro_rss'] / r['bare_rss']:6.3f} {r['tavro_pss']:9.1f} "
              f"{r['bare_pss']:8.1f} {r['tavro_pss'] / r['bare_pss']:6.3f} {r['calls']:10.2f} "
              f"{r['tasks']:10.2f} {r['records']:12.2f}")

    def soak(self, tavro, bare, tavro_port, minutes):
        print(f"soak: {minutes} min, memory every 30 s (MB)")
        print(f"{'minute':>6} {'tavro RSS':>9} {'tavro PSS':>9} {'bare RSS':>8} {'bare PSS':>8} "
              f"{'tavro CPU%':>10}")
        start_probe = devtools_eval(tavro_port, READ_PROBE)
        time.sleep(1)
        points = []
        for step in range(int(minutes * 2)):
            r = self.measure(tavro, bare, tavro_port, 30, 30)
            t, b = r["tavro"], r["bare"]
            points.append(((step + 1) / 2, t["rss"], t["pss"]))
            print(f"{(step + 1) / 2:6.1f} {t['rss']:9.1f} {t['pss']:9.1f} {b['rss']:8.1f} "
                  f"{b['pss']:8.1f} {t['cpu']:10.2f}")
        end_probe = r["probe"]
        ticks = ticks_between(start_probe, end_probe)
        first, last = points[:2], points[-2:]
        for index, name in ((1, "RSS"), (2, "PSS")):
            xs = [p[0] for p in points]
            ys = [p[index] for p in points]
            mean_x, mean_y = statistics.fmean(xs), statistics.fmean(ys)
            slope = sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / max(
                1e-9, sum((x - mean_x) ** 2 for x in xs))
            print(f"tavro {name}: first minute {statistics.fmean(p[index] for p in first):.1f} MB, "
                  f"last minute {statistics.fmean(p[index] for p in last):.1f} MB, "
                  f"max {max(ys):.1f} MB, trend {slope:+.2f} MB/min")
        print(f"page calls per tick {(end_probe['calls'] - start_probe['calls']) / ticks:.2f}, "
              f"script tasks per tick {(end_probe['tasks'] - start_probe['tasks']) / ticks:.2f}, "
              f"ticks {ticks:.0f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "tavro"))
    parser.add_argument("--bare", default=os.path.join(ROOT, "build", "bare_view"))
    parser.add_argument("--nxsim", default=os.path.join(ROOT, "build", "nxsim"))
    parser.add_argument("--address", default="127.0.0.120", help="loopback address for nxsim")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--runs", type=int, default=1, help="measurement windows in a row")
    parser.add_argument("--settle", type=float, default=8,
                        help="seconds between the main page's first clock and the first window")
    parser.add_argument("--interval", type=int, default=0,
                        help="nxsim --interval in ms (default 1000; 100 with --soak-minutes)")
    parser.add_argument("--soak-minutes", type=float, default=0,
                        help="instead of the windows: memory every 30 s for this long")
    parser.add_argument("--scene-graph", choices=("auto", "software", "opengl"), default="auto",
                        help="auto: each program chooses; software: QT_QUICK_BACKEND=software; "
                             "opengl: QSG_RHI_BACKEND=opengl (both for both programs)")
    parser.add_argument("--bare-early", action="store_true",
                        help="the bare window chooses its scene graph before its application "
                             "object too, as Tavro does (default: the engine's own start)")
    parser.add_argument("--bare-clock", action="store_true",
                        help="the bare page moves a clock of its own every second, as Tavro's does "
                             "(default: a page where nothing changes)")
    parser.add_argument("--detail", action="store_true",
                        help="also CPU and memory of each process and the busiest threads")
    parser.add_argument("--chromium-flags", default="--no-sandbox --disable-gpu")
    args = parser.parse_args()
    for name in ("program", "bare", "nxsim"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if not args.address.startswith("127."):
        parser.error("--address must be a loopback address")
    for tool in ("Xvfb",):
        if shutil.which(tool) is None:
            parser.error(f"{tool} is needed (apt-get install xvfb)")

    bench = Bench(args)
    try:
        bench.run()
    except RuntimeError as error:
        print(f"idle bench: {error} (logs in {bench.work})", file=sys.stderr)
        bench.stop_all()
        return 1
    finally:
        bench.stop_all()
    shutil.rmtree(bench.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
