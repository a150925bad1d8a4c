"""Debian's Chromium, headless, driven over the DevTools protocol: what the browser tests use to
look at and click the served pages as a user's browser would.

Each Chromium gets a profile folder of its own and resolves no name but through loopback; each
tab is a DevTools connection of its own, which answers the pages' alert and confirm boxes and
keeps what they said.
"""

import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

import websocket  # Debian's python3-websocket

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")


def read_text(path):
    with open(path) as f:
        return f.read()


def end_process(process):
    """Asks a child to stop, and kills it when it has not within 10 s."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_until(condition, timeout=10.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(step)


class Tab:
    """One page target: evaluate script, wait for a condition, answer boxes."""

    def __init__(self, socket_url):
        self._socket = websocket.create_connection(socket_url, suppress_origin=True, timeout=30)
        self._lock = threading.Lock()
        self._next_id = 0
        self._answers = {}
        self._answered = threading.Condition()
        self.dialogs = []           # (type, message) of every alert/confirm the page showed
        self.confirm_answers = []   # answers for the next confirm boxes (False when none is left)
        self.console = []
        self._closed = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.call("Page.enable")
        self.call("Runtime.enable")

    def _read(self):
        while not self._closed:
            try:
                text = self._socket.recv()
            except Exception:
                break
            if not text:
                continue
            message = json.loads(text)
            if "id" in message:
                with self._answered:
                    self._answers[message["id"]] = message
                    self._answered.notify_all()
            elif message.get("method") == "Page.javascriptDialogOpening":
                params = message["params"]
                self.dialogs.append((params["type"], params["message"]))
                accept = True
                if params["type"] == "confirm":
                    accept = self.confirm_answers.pop(0) if self.confirm_answers else False
                self._send("Page.handleJavaScriptDialog", {"accept": accept})
            elif message.get("method") == "Runtime.consoleAPICalled":
                args = message["params"].get("args", [])
                self.console.append(" ".join(str(a.get("value", "")) for a in args))
            elif message.get("method") == "Runtime.exceptionThrown":
                details = message["params"]["exceptionDetails"]
                self.console.append("exception: " + json.dumps(details.get("exception", {})
                                                               .get("description", details)))

    def _send(self, method, params=None):
        with self._lock:
            self._next_id += 1
            number = self._next_id
            self._socket.send(json.dumps({"id": number, "method": method,
                                          "params": params or {}}))
        return number

    def call(self, method, params=None, timeout=15.0):
        number = self._send(method, params)
        with self._answered:
            if not self._answered.wait_for(lambda: number in self._answers, timeout):
                raise TimeoutError(method)
            answer = self._answers.pop(number)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer.get("result", {})

    def eval(self, expression):
        """The value of `expression` in the page, or None when it failed or the page is moving."""
        try:
            result = self.call("Runtime.evaluate",
                               {"expression": expression, "returnByValue": True}, timeout=10)
        except (RuntimeError, TimeoutError):
            return None
        if "exceptionDetails" in result:
            return None
        return result.get("result", {}).get("value")

    def navigate(self, url):
        self.call("Page.navigate", {"url": url})

    def wait(self, expression, timeout=10.0):
        return wait_until(lambda: self.eval(expression), timeout)

    def text(self, element_id):
        return self.eval(f"(function(){{var e=document.getElementById({json.dumps(element_id)});"
                         f"return e?e.textContent:null;}})()")

    def path(self):
        return self.eval("document.readyState==='complete'?location.pathname:''")

    def click(self, element_id):
        return self.eval(f"(function(){{var e=document.getElementById({json.dumps(element_id)});"
                         f"if(!e)return false;e.click();return true;}})()")

    def close(self):
        self._closed = True
        try:
            self._socket.close()
        except Exception:
            pass


class Chromium:
    """A headless Chromium with its own profile; tabs opened over the DevTools protocol."""

    def __init__(self, extra_arguments=()):
        self.profile = tempfile.mkdtemp(prefix="tavro-chromium-")
        arguments = [
            CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu",
            "--remote-debugging-port=0", f"--user-data-dir={self.profile}",
            # Nothing but loopback: no name resolves, nothing is fetched in the background.
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.*",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-default-apps",
            "--disable-features=Translate,MediaRouter,OptimizationHints",
            "--mute-audio", *extra_arguments, "about:blank",
        ]
        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        if not wait_until(lambda: os.path.exists(port_file) and read_text(port_file).strip(),
                          timeout=30):
            self.close()
            raise RuntimeError("Chromium did not open its DevTools port")
        self.port = int(read_text(port_file).split()[0])
        self.tabs = []

    def _endpoint(self, path, method="GET"):
        import urllib.request
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method)
        with urllib.request.urlopen(request, timeout=10) as answer:
            body = answer.read()
        try:
            return json.loads(body)
        except ValueError:
            return body.decode("utf-8", "replace")

    def open_tab(self, url="about:blank"):
        target = self._endpoint("/json/new?about:blank", method="PUT")
        tab = Tab(target["webSocketDebuggerUrl"])
        tab.target_id = target["id"]
        self.tabs.append(tab)
        if url != "about:blank":
            tab.navigate(url)
        return tab

    def close_tab(self, tab):
        tab.close()
        self._endpoint(f"/json/close/{tab.target_id}")
        self.tabs.remove(tab)

    def close(self):
        for tab in list(self.tabs):
            tab.close()
        end_process(self.process)
        shutil.rmtree(self.profile, ignore_errors=True)
