#!/usr/bin/env python3
"""What `tavroctl serve` costs and how fast it shows a report, side by side in one run.

    bench/serve_bench.py [BUILD_DIR] [--seconds N]

Starts nxsim (status every second) and `tavroctl serve` on loopback, and Debian's Chromium
headless with one tab on the main page. Measures:
- report -> screen: from nxsim writing its clock line to the tab's clock display changing
  (the page's own MutationObserver, the same wall clock), p50/p95/max, against the floor the
  refresh tick sets (one tick, 450 ms) and the goal (a tick + 50 ms);
- the server's CPU, as a share of one core, over the run: no tab, one idle tab on the connect
  page, one tab on the main page of a live module;
- memory: the server's RSS with one tab and with five tabs on the same module (per extra tab).
"""

import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))

from chromium import Chromium, wait_until  # noqa: E402
from process_usage import cpu_seconds, rss_kib  # noqa: E402
from served import Module, Server  # noqa: E402

ADDRESS = "127.0.35.40"
PORT = 8425
TICK_MS = 450


def cpu_share(pid, seconds):
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def connect(browser, server, address):
    tab = browser.open_tab(server.url + "/")
    wait_until(lambda: tab.eval("document.readyState==='complete' && !!window.SendPageCommand"),
               15)
    tab.eval(f"document.getElementById('con_ip').value='{address}';"
             "document.getElementById('con_button').click();0")
    if not wait_until(lambda: tab.path() == "/main", 15):
        raise RuntimeError("the tab did not reach the main page")
    wait_until(lambda: tab.text("SysTime") not in (None, "—"), 15)
    return tab


def main():
    build = next((a for a in sys.argv[1:] if not a.startswith("--")),
                 os.path.join(here, "..", "build"))
    seconds = 30
    if "--seconds" in sys.argv:
        seconds = int(sys.argv[sys.argv.index("--seconds") + 1])
    build = os.path.abspath(build)
    os.environ.setdefault("NXSIM", os.path.join(build, "nxsim"))
    os.environ.setdefault("TAVROCTL", os.path.join(build, "tavroctl", "tavroctl"))

    module = Module(ADDRESS)
    server = Server(ADDRESS, PORT)
    browser = Chromium()
    pid = server.process.pid
    try:
        time.sleep(2)
        cpu_none = cpu_share(pid, min(seconds, 10))

        idle = browser.open_tab(server.url + "/")
        wait_until(lambda: idle.eval("document.readyState==='complete'"), 10)
        cpu_connect_page = cpu_share(pid, min(seconds, 10))
        browser.close_tab(idle)

        tab = connect(browser, server, ADDRESS)
        # Every change of the clock display, with the wall clock of the change.
        tab.eval("window.benchChanges=[];new MutationObserver(function(){"
                 "benchChanges.push([Date.now(),document.getElementById('SysTime').textContent]);"
                 "}).observe(document.getElementById('SysTime'),"
                 "{childList:true,characterData:true,subtree:true});0")
        sent = []  # wall-clock times of nxsim's clock lines
        first_line = len(module.lines)
        start_cpu, start = cpu_seconds(pid), time.monotonic()
        # nxsim's clock lines as they come, stamped on arrival (its output is flushed per line).
        deadline = time.monotonic() + seconds
        seen = first_line
        while time.monotonic() < deadline:
            lines = module.lines
            while seen < len(lines):
                if lines[seen].startswith(">> #T,"):
                    sent.append(time.time() * 1000.0)
                seen += 1
            time.sleep(0.005)
        cpu_main_page = 100.0 * (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)
        changes = tab.eval("benchChanges") or []

        latencies = []
        for changed_at, _ in changes:
            before = [s for s in sent if s <= changed_at]
            if before:
                latencies.append(changed_at - before[-1])
        latencies.sort()

        rss_one = rss_kib(pid)
        extra = [connect(browser, server, ADDRESS) for _ in range(4)]
        time.sleep(3)
        rss_five = rss_kib(pid)
        for t in extra:
            browser.close_tab(t)
    finally:
        browser.close()
        server.stop()
        module.stop()

    if not latencies:
        print("no report reached the screen")
        return 1
    p50 = statistics.median(latencies)
    p95 = latencies[min(len(latencies) - 1, int(round(0.95 * (len(latencies) - 1))))]
    print(f"reports measured            {len(latencies)} over {seconds} s")
    print(f"report -> screen            p50 {p50:.0f} ms   p95 {p95:.0f} ms   max "
          f"{latencies[-1]:.0f} ms")
    print(f"  floor (one tick)          {TICK_MS} ms; p95 / floor = {p95 / TICK_MS:.2f}; "
          f"goal p95 <= {TICK_MS + 50} ms: {'met' if p95 <= TICK_MS + 50 else 'NOT met'}")
    print(f"server CPU, no tab          {cpu_none:.3f} % of a core")
    print(f"server CPU, connect page    {cpu_connect_page:.3f} % of a core")
    print(f"server CPU, main page, live {cpu_main_page:.3f} % of a core (goal <= 0.3 %)")
    print(f"server RSS, one tab         {rss_one / 1024:.1f} MiB")
    print(f"server RSS, five tabs       {rss_five / 1024:.1f} MiB "
          f"({(rss_five - rss_one) / 4:.0f} KiB per extra tab)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
