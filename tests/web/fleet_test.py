"""The fleet page and access beyond loopback in a real browser: `tavroctl serve --fleet` over TLS
with logins, ten real nxsim modules behind it, Debian's Chromium in front, one start-up for all;
then the same page served by `tavroctl bridge` itself, beside a real mosquitto, on the sessions
that publish its modules.

    fleet_test.py [-k NAME]     (NXSIM and TAVROCTL name the programs)

The test makes its own certificate authority and server certificate with the openssl command.
Chromium trusts the server's key by its SPKI hash (--ignore-certificate-errors-spki-list), which
needs no certificate database; the test's own HTTPS and WebSocket clients trust the CA itself.
Every address is on the test's own loopback network (TAVRO_FLEET_NET, default 127.0.41).
"""

import base64
import hashlib
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

import websocket  # Debian's python3-websocket

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from chromium import Chromium, wait_until  # noqa: E402
from served import Child, Module, command_of  # noqa: E402

NET = os.environ.get("TAVRO_FLEET_NET", "127.0.41")
SERVER = f"{NET}.1"
PORT = 8443
ORIGIN = f"https://{SERVER}:{PORT}"
MODULES = 10
OPERATOR = ("olga", "operator password 1")
VIEWER = ("viktor", "viewer password 2")


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options)


def make_certificates(folder):
    """A CA, and a certificate it signs for the server's address; the key's SPKI hash."""
    ca_key, ca_cert = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, request = os.path.join(folder, "web.key"), os.path.join(folder, "web.csr")
    cert, extensions = os.path.join(folder, "web.pem"), os.path.join(folder, "san.ext")
    run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-keyout", ca_key, "-out", ca_cert, "-days", "2", "-subj", "/CN=Tavro test CA"])
    run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", key, "-out", request, "-subj", f"/CN={SERVER}"])
    with open(extensions, "w") as f:
        f.write(f"subjectAltName = IP:{SERVER}\nbasicConstraints = CA:FALSE\n"
                "extendedKeyUsage = serverAuth\n")
    run(["openssl", "x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
         "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions])
    public = run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"]).stdout
    spki = base64.b64encode(hashlib.sha256(public).digest()).decode("ascii")
    return ca_cert, cert, key, spki


# One certificate authority, users file and browser for both servers.
shared = {}


def setUpModule():
    folder = tempfile.mkdtemp(prefix="tavro-fleet-")
    ca, cert, key, spki = make_certificates(folder)
    users = os.path.join(folder, "users")
    for (name, password), role in ((OPERATOR, "operator"), (VIEWER, "viewer")):
        run(command_of("TAVROCTL", "tavroctl") + ["passwd", users, name, "--role", role],
            input=password.encode() + b"\n")
    shared.update(folder=folder, ca=ca, cert=cert, key=key, users=users, spki=spki,
                  browser=Chromium([f"--ignore-certificate-errors-spki-list={spki}"]))


def tearDownModule():
    shared["browser"].close()
    shutil.rmtree(shared["folder"], ignore_errors=True)


def log_in_tab(test, browser, origin, context, who=OPERATOR):
    """A page of `origin` as `who`, at the fleet page; the browser keeps its cookie."""
    tab = browser.open_tab(origin + "/")
    test.addCleanup(lambda: tab in browser.tabs and browser.close_tab(tab))
    test.assertTrue(tab.wait("document.readyState==='complete' && "
                             "(location.pathname==='/login' || location.pathname==='/fleet')",
                             20), context())
    if tab.path() == "/login":
        tab.eval(f"document.getElementById('name').value={json.dumps(who[0])};"
                 f"document.getElementById('password').value={json.dumps(who[1])};"
                 "document.getElementById('log_in').click(); true")
    test.assertTrue(tab.wait("location.pathname==='/fleet' && document.readyState==="
                             "'complete'", 20), context())
    return tab


def write_config(path, port, modules, prefix, head=""):
    """A bridge configuration: `head`, [web] over TLS with the shared users, a module section each."""
    with open(path, "w") as f:
        f.write(f"{head}[web]\nlisten = {SERVER}:{port}\ncertificate = {shared['cert']}\n"
                f"key = {shared['key']}\nusers = {shared['users']}\n")
        for i, module in enumerate(modules):
            f.write(f"[module {prefix}{i}]\naddress = {module.address}\n")


def started(command, text, what, **options):
    """A child that has said `text` within 30 s."""
    child = Child(command, **options)
    if not child.wait_for(text, 30):
        raise RuntimeError(f"{what} did not start:\n" + child.transcript())
    return child


def fleet_row(tab, name):
    return tab.eval(f"(function(){{var r=document.getElementById('row-{name}');if(!r)return null;"
                    "var o={state:r.className};r.querySelectorAll('td').forEach(function(td){"
                    "o[td.dataset.key]=td.textContent;});return o;})()")


class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = shared["folder"]
        cls.ca, users = shared["ca"], shared["users"]
        cls.tls = ssl.create_default_context(cafile=cls.ca)
        tavroctl = command_of("TAVROCTL", "tavroctl")
        cls.modules = [Module(f"{NET}.{10 + i}") for i in range(MODULES)]
        config = os.path.join(cls.folder, "fleet.conf")
        write_config(config, PORT, cls.modules, "m")
        cls.users, cls.config = users, config
        cls.server = started(tavroctl + ["serve", "--fleet", config, "--log-dir", cls.folder],
                             "Tavro in a browser: https://", "tavroctl serve")
        cls.browser = shared["browser"]

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        for module in cls.modules:
            module.stop()

    def context(self):
        return "\n--- server ---\n" + self.server.transcript()[-3000:]

    # ---- helpers -------------------------------------------------------------------------------

    def https(self, method, path, body=None, headers=None):
        connection = http.client.HTTPSConnection(SERVER, PORT, context=self.tls, timeout=60)
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response, data

    def log_in(self, who):
        started = time.monotonic()
        response, _ = self.https("POST", "/login",
                                 body=f"name={who[0]}&password={who[1].replace(' ', '+')}",
                                 headers={"Origin": ORIGIN,
                                          "Content-Type": "application/x-www-form-urlencoded"})
        cookie = response.getheader("Set-Cookie") or ""
        return response, cookie.split(";")[0], time.monotonic() - started

    def socket(self, cookie=None, origin=ORIGIN):
        headers = [f"Cookie: {cookie}"] if cookie else []
        return websocket.create_connection(f"wss://{SERVER}:{PORT}/ws", origin=origin,
                                           header=headers, sslopt={"ca_certs": self.ca},
                                           timeout=10)

    def relay_lines(self):
        return sum(module.count("<< $NX,REL,") for module in self.modules)

    def connections(self, module):
        return module.count("connection from")

    def fleet_tab(self):
        """The fleet page as the operator; the browser logs in once and keeps its cookie."""
        return log_in_tab(self, self.browser, ORIGIN, self.context)

    def row(self, tab, name):
        return fleet_row(tab, name)

    # ---- journeys ------------------------------------------------------------------------------

    def test_1_fleet_page_shows_every_module_and_its_changes_live(self):
        tab = self.fleet_tab()
        every_online = ("document.querySelectorAll('#rows tr.online').length===%d && "
                        "Array.prototype.every.call(document.querySelectorAll("
                        "'#rows td[data-key=clock]'),function(td){return td.textContent!=='—';})"
                        % MODULES)
        self.assertTrue(tab.wait(every_online, 20), self.context())
        for i in range(MODULES):
            row = self.row(tab, f"m{i}")
            self.assertEqual(row["address"], self.modules[i].address)
            self.assertEqual(row["state"], "online")
            self.assertRegex(row["t1"], r"^(-?\d+\.\d °C|n/a)$")
            self.assertRegex(row["relays"], r"1: (on|off)2: (on|off)")
        # The module's clock moves each second: the page follows without a reload, each second
        # within a tick of the module's report.
        tab.eval("window.__kept = true; true")
        seen = [self.row(tab, "m4")["clock"]]
        deadline = time.monotonic() + 3.2
        while time.monotonic() < deadline:
            clock = self.row(tab, "m4")["clock"]
            if clock != seen[-1]:
                seen.append(clock)
            time.sleep(0.05)
        self.assertGreaterEqual(len(seen), 3, seen)  # at least two changes in 3 s
        self.assertTrue(tab.eval("window.__kept === true"))  # the same document all along

        # Filter and sort are the page's own.
        tab.eval("var f=document.getElementById('filter');f.value='m7';"
                 "f.dispatchEvent(new Event('input')); true")
        self.assertEqual(tab.eval("Array.prototype.filter.call(document.querySelectorAll("
                                  "'#rows tr'),function(r){return !r.hidden;}).length"), 1)
        tab.eval("var f=document.getElementById('filter');f.value='';"
                 "f.dispatchEvent(new Event('input'));"
                 "document.querySelector('th[data-key=name]').click(); true")
        self.assertEqual(tab.eval("document.querySelector('#rows tr').id"), f"row-m{MODULES - 1}")

    def test_2_relay_from_the_fleet_page_reaches_its_module_at_once(self):
        tab = self.fleet_tab()
        self.assertTrue(tab.wait("!!document.getElementById('relay-m3-1') && "
                                 "!document.getElementById('relay-m3-1').disabled", 20))
        was_on = tab.eval("document.getElementById('relay-m3-1').classList.contains('on')")
        started = time.monotonic()
        tab.click("relay-m3-1")
        self.assertTrue(self.modules[3].received(f"$NX,REL,1,{0 if was_on else 1}", 5),
                        self.modules[3].transcript()[-2000:])
        shown = "on" if not was_on else "off"
        self.assertTrue(tab.wait(f"document.getElementById('relay-m3-1').textContent==='1: {shown}'",
                                 5))
        self.assertLess(time.monotonic() - started, 1.5)
        for i, module in enumerate(self.modules):
            if i != 3:
                self.assertFalse(module.saw("<< $NX,REL,"), f"m{i}")

    def test_3_a_module_opens_on_the_fleets_own_session(self):
        tab = self.fleet_tab()
        self.assertTrue(tab.wait("!!document.getElementById('open-m5') && "
                                 "document.getElementById('row-m5').className==='online'", 20))
        connections = self.connections(self.modules[5])
        tab.click("open-m5")
        self.assertTrue(tab.wait("location.pathname==='/main' && document.readyState==='complete'",
                                 10), self.context())
        # The page joins a live session: the module's identity, settings and table are there at
        # once, without asking the module for its parameters again.
        asked = self.modules[5].count("<< $NX,PAR")
        self.assertTrue(tab.wait("document.getElementById('SN_web').textContent.trim()==="
                                 "'CL40-100482' && document.getElementById('GPRS_ANP').value==="
                                 "'internet.example.net' && document.getElementById("
                                 "'CAT_TD_GSM_ACT_1').textContent===' +79001234567'", 10),
                        self.context())
        self.assertEqual(self.modules[5].count("<< $NX,PAR"), asked)
        self.assertEqual(self.connections(self.modules[5]), connections)
        self.assertEqual(connections, 1)
        # Leaving the module leads back to the fleet page; the module keeps its session.
        tab.eval("SendPageCommand('NAV,1'); true")
        self.assertTrue(tab.wait("location.pathname==='/fleet'", 10))
        time.sleep(0.5)
        self.assertFalse(self.modules[5].saw("connection closed by the client"))

    def test_4_a_stopped_module_goes_offline_and_comes_back(self):
        tab = self.fleet_tab()
        self.assertTrue(tab.wait("document.getElementById('row-m9') && "
                                 "document.getElementById('row-m9').className==='online'", 20))
        address = self.modules[9].address
        self.modules[9].stop()
        self.assertTrue(tab.wait("document.getElementById('row-m9').className==='offline'", 15),
                        self.context())
        self.assertNotEqual(self.row(tab, "m9")["last_seen"], "never")
        self.modules[9] = Module(address)
        self.assertTrue(tab.wait("document.getElementById('row-m9').className==='online'", 20),
                        self.context())

    def test_5_a_wrong_password_is_refused_and_slowed(self):
        response, cookie, _ = self.log_in((OPERATOR[0], "wrong"))
        self.assertEqual(response.status, 401)
        self.assertEqual(cookie, "")
        # At once again: refused without a check, saying how long to wait.
        response, cookie, took = self.log_in((OPERATOR[0], "wrong again"))
        self.assertEqual(response.status, 429)
        self.assertEqual(response.getheader("Retry-After"), "1")
        self.assertLess(took, 1.0)
        self.assertEqual(cookie, "")
        # The right password after the wait logs in, with a host cookie.
        time.sleep(1.1)
        response, cookie, took = self.log_in(OPERATOR)
        self.assertEqual(response.status, 303)
        self.assertEqual(response.getheader("Location"), "/fleet")
        set_cookie = response.getheader("Set-Cookie")
        self.assertTrue(set_cookie.startswith("__Host-tavro_login="), set_cookie)
        for attribute in ("HttpOnly", "SameSite=Strict", "Secure", "Path=/"):
            self.assertIn(attribute, set_cookie)

    def test_6_refused_requests_send_nothing_to_any_module(self):
        _, operator, _ = self.log_in(OPERATOR)
        _, viewer, _ = self.log_in(VIEWER)
        self.assertTrue(operator and viewer)
        before = self.relay_lines()
        # No cookie: no page, no socket.
        response, _ = self.https("GET", "/fleet")
        self.assertEqual(response.status, 303)
        self.assertEqual(response.getheader("Location"), "/login")
        for header in ("Strict-Transport-Security", "Content-Security-Policy",
                       "X-Content-Type-Options"):
            self.assertTrue(response.getheader(header), header)
        self.assertIn("frame-ancestors 'none'", response.getheader("Content-Security-Policy"))
        with self.assertRaises(websocket.WebSocketBadStatusException):
            self.socket()
        # A foreign Origin, even with a good cookie.
        with self.assertRaises(websocket.WebSocketBadStatusException):
            self.socket(operator, origin="https://evil.example:8443")
        # A viewer's relay, on the fleet page's socket and as a main page's command.
        viewer_socket = self.socket(viewer)
        viewer_socket.send(json.dumps({"hello": {"tab": "viewer-tab-1", "page": "fleet"}}))
        first = json.loads(viewer_socket.recv())
        self.assertEqual(first["role"], "viewer")
        viewer_socket.send(json.dumps({"relay": {"module": "m1", "relay": 1, "on": True}}))
        self.assertIn("Refused", self.next_alert(viewer_socket))
        viewer_socket.send(json.dumps({"open": "m1"}))
        self.assertEqual(self.next_message(viewer_socket, "load")["load"], "/main")
        viewer_socket.close()
        main = self.socket(viewer)
        main.send(json.dumps({"hello": {"tab": "viewer-tab-1", "page": "main"}}))
        main.send(json.dumps({"command": "REL,1,0"}))
        self.assertIn("Refused", self.next_alert(main))
        # What the viewer is shown holds no SIM PIN and no GSM password.
        main.send(json.dumps({"command": "UPS"}))
        settings = self.next_call(main, "OLE_UpdateGSM_SET")
        self.assertEqual(settings[0], "")
        self.assertEqual(settings[3], "")
        main.close()
        # Plain HTTP to the TLS port.
        with socket.create_connection((SERVER, PORT), timeout=5) as plain:
            plain.sendall(f"GET /fleet HTTP/1.1\r\nHost: {SERVER}:{PORT}\r\n\r\n".encode())
            answer = plain.recv(4096).decode("ascii", "replace")
        self.assertIn("400", answer.split("\r\n")[0])
        self.assertIn("HTTPS only", answer)
        # An operator's socket outlives its login: after the log-out it drives nothing.
        _, leaving, _ = self.log_in(OPERATOR)
        late = self.socket(leaving)
        late.send(json.dumps({"hello": {"tab": "leaving-tab-1", "page": "fleet"}}))
        self.next_message(late, "fleet")
        response, _ = self.https("POST", "/logout", headers={"Origin": ORIGIN, "Cookie": leaving})
        self.assertEqual(response.status, 303)
        self.assertIn("Max-Age=0", response.getheader("Set-Cookie"))
        late.send(json.dumps({"relay": {"module": "m2", "relay": 2, "on": True}}))
        with self.assertRaises(websocket.WebSocketConnectionClosedException):
            while True:
                late.recv()
        time.sleep(0.5)
        self.assertEqual(self.relay_lines(), before)
        # The operator is shown the module's secrets as the window shows them.
        operator_socket = self.socket(operator)
        operator_socket.send(json.dumps({"hello": {"tab": "operator-tab-1", "page": "fleet"}}))
        operator_socket.send(json.dumps({"open": "m1"}))
        self.next_message(operator_socket, "load")
        operator_socket.close()
        main = self.socket(operator)
        main.send(json.dumps({"hello": {"tab": "operator-tab-1", "page": "main"}}))
        main.send(json.dumps({"command": "UPS"}))
        settings = self.next_call(main, "OLE_UpdateGSM_SET")
        self.assertEqual((settings[0], settings[3]), ("0000", "nx1234"))
        # The terminal's raw lines reach only a module whose section allows them (none here).
        relays_now = self.relay_lines()
        main.send(json.dumps({"command": "NCS,$NX,REL,2,1"}))
        self.assertIn("raw commands are not allowed", self.next_alert(main))
        time.sleep(0.5)
        self.assertEqual(self.relay_lines(), relays_now)
        main.close()

    def test_9_a_viewer_is_offered_nothing_that_changes_a_module(self):
        # A browser of the viewer's own (the shared one keeps the operator's cookie).
        browser = Chromium([f"--ignore-certificate-errors-spki-list={shared['spki']}"])
        self.addCleanup(browser.close)
        tab = log_in_tab(self, browser, ORIGIN, self.context, VIEWER)
        self.assertTrue(tab.wait("!!document.getElementById('open-m8') && "
                                 "document.getElementById('row-m8').className==='online'", 20))
        tab.click("open-m8")
        self.assertTrue(tab.wait("location.pathname==='/main' && document.readyState==="
                                 "'complete' && document.getElementById('GPRS_ANP').value==="
                                 "'internet.example.net'", 10), self.context())
        # The values, secrets left out; the role said; nothing that would change the module.
        self.assertEqual(tab.eval("document.getElementById('SIM_PIN').value"), "")
        self.assertIn("наблюдатель", tab.text("tavro_viewer_note"))
        hidden = ["BUT_ChangeSettings", "BUT_IP_ChangeSettings", "LINK_RESET", "LINK_DEFAULT",
                  "LINK_RTC", "NX_TEXT_TO_BE_SENT", "BUT_SendNxCommand", "CAT_ADD_BUTTON",
                  "CAT_ALL_OFF_BUTTON", "CAT_ALL_ON_BUTTON"]
        shown = tab.eval("%s.filter(function(id){var e=document.getElementById(id);"
                         "return !e || getComputedStyle(e).display!=='none';})" % json.dumps(hidden))
        self.assertEqual(shown, [])
        # Each row's own switches too, once the table is there.
        rows = ("document.querySelectorAll('[id^=CAT_ONOFF_],[id^=CAT_DEL_],[id^=CAT_EDIT_]')")
        self.assertTrue(tab.wait(f"{rows}.length>0", 10))
        self.assertEqual(tab.eval(f"Array.prototype.filter.call({rows},function(e){{"
                                  "return getComputedStyle(e).display!=='none';}).length"), 0)
        self.assertEqual(tab.eval("getComputedStyle(document.getElementById('Rele_Pic1')"
                                  ".parentNode).pointerEvents"), "none")
        # A change that gets through all the same (a page of before) is refused, and leaves no
        # wait behind: the form is filled again with what the module holds.
        tab.confirm_answers = [True]
        tab.eval("SetSettingsRead(true);ChangeSettingsButton();"
                 "document.getElementById('BAS_PHN2').value='+79009999999';"
                 "ApplySettingsButton(); true")
        self.assertTrue(wait_until(lambda: any(kind == "alert" and text.startswith("Refused")
                                               for kind, text in tab.dialogs), 10), tab.dialogs)
        self.assertTrue(tab.wait("getComputedStyle(document.getElementById('SET_UPDATE_DIV'))"
                                 ".display==='none' && document.getElementById('GPRS_ANP')"
                                 ".value==='internet.example.net'", 10), self.context())
        self.assertFalse(self.modules[8].saw("<< $NX,PHN"))

    def next_message(self, ws, key, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = json.loads(ws.recv())
            if key in message:
                return message
        self.fail(f"no {key} message")

    def next_alert(self, ws):
        return self.next_message(ws, "alert")["alert"]

    def next_call(self, ws, name, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = json.loads(ws.recv())
            for call in message.get("calls", []):
                if call[0] == name:
                    return call[1]
        self.fail(f"no call of {name}")

    def test_8_a_phone_sees_each_module_as_a_card_without_scrolling_sideways(self):
        tab = self.fleet_tab()
        tab.call("Emulation.setDeviceMetricsOverride",
                 {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
        self.assertTrue(tab.wait("innerWidth===390 && !!document.getElementById('relay-m0-2')", 10))
        # Nothing sticks out to the right: the relays, the last of a card's lines too.
        self.assertTrue(tab.eval("document.documentElement.scrollWidth<=innerWidth"))
        self.assertLessEqual(tab.eval("document.getElementById('relay-m0-2')"
                                      ".getBoundingClientRect().right"), 390)
        # Each value is labelled with its column, and the headings still sort.
        self.assertEqual(tab.eval("getComputedStyle(document.querySelector("
                                  "'#row-m0 td[data-key=clock]'),'::before').content"), '"Clock"')
        tab.eval("var h=document.querySelector('th[data-key=address]');h.click();h.click(); true")
        self.assertEqual(tab.eval("document.querySelector('#rows tr').id"), f"row-m{MODULES - 1}")

    def test_7_users_file_must_be_private_and_config_mistakes_name_their_line(self):
        # tavroctl passwd made it owner-only, with hashes, never the passwords themselves.
        self.assertEqual(os.stat(self.users).st_mode & 0o777, 0o600)
        with open(self.users) as f:
            text = f.read()
        self.assertIn("olga:operator:$y$", text)
        self.assertIn("viktor:viewer:$y$", text)
        self.assertNotIn(OPERATOR[1], text)
        tavroctl = command_of("TAVROCTL", "tavroctl")
        bad = os.path.join(self.folder, "bad.conf")
        with open(bad, "w") as f:
            f.write(f"[web]\nlisten = {NET}.2:8443\n[module a]\naddress = {NET}.10\n"
                    f"[web]\n[module b]\n")
        refused = subprocess.run(tavroctl + ["serve", "--fleet", bad], capture_output=True,
                                 text=True, timeout=30)
        self.assertEqual(refused.returncode, 2)
        self.assertIn(f"{bad}:5: [web] appears twice", refused.stderr)
        self.assertIn(f"{bad}:6: module 'b' has no address", refused.stderr)
        lan = os.path.join(self.folder, "lan.conf")
        with open(lan, "w") as f:
            f.write(f"[web]\nlisten = 0.0.0.0:8443\n[module a]\naddress = {NET}.10\n")
        refused = subprocess.run(tavroctl + ["serve", "--fleet", lan], capture_output=True,
                                 text=True, timeout=30)
        self.assertEqual(refused.returncode, 2)
        self.assertIn(f"{lan}:2: listening on 0.0.0.0", refused.stderr)
        os.chmod(self.users, 0o640)
        try:
            refused = subprocess.run(command_of("TAVROCTL", "tavroctl") +
                                     ["serve", "--fleet", self.config], capture_output=True,
                                     text=True, timeout=30)
        finally:
            os.chmod(self.users, 0o600)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("group or others", refused.stderr)


BROKER = f"{NET}.3"
BROKER_PORT = 18832
BRIDGE_ORIGIN = f"https://{SERVER}:8444"


class BridgeFleet(unittest.TestCase):
    """`tavroctl bridge` with [web]: the fleet page on the sessions that publish the modules."""

    @classmethod
    def setUpClass(cls):
        folder = shared["folder"]
        broker_config = os.path.join(folder, "mosquitto.conf")
        with open(broker_config, "w") as f:
            f.write(f"listener {BROKER_PORT} {BROKER}\nallow_anonymous true\npersistence false\n")
        cls.broker = Child(["/usr/sbin/mosquitto", "-c", broker_config])
        cls.modules = [Module(f"{NET}.{30 + i}") for i in range(3)]
        config = os.path.join(folder, "bridge.conf")
        write_config(config, 8444, cls.modules, "b",
                     head=f"[broker]\nhost = {BROKER}\nport = {BROKER_PORT}\n")
        cls.bridge = started(command_of("TAVROCTL", "tavroctl") + ["bridge", config],
                             "bridging 3 module(s)", "tavroctl bridge",
                             env=dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data")))
        cls.browser = shared["browser"]

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()
        for module in cls.modules:
            module.stop()
        cls.broker.stop()

    def context(self):
        return "\n--- bridge ---\n" + self.bridge.transcript()[-3000:]

    def retained(self, topic):
        return subprocess.run(["mosquitto_sub", "-h", BROKER, "-p", str(BROKER_PORT), "-t", topic,
                               "-C", "1", "-W", "3"], capture_output=True, text=True
                              ).stdout.strip()

    def published(self, topic, payload, timeout=10):
        return wait_until(lambda: self.retained(topic) == payload, timeout)

    def test_1_the_page_and_the_broker_share_one_connection_per_module(self):
        tab = log_in_tab(self, self.browser, BRIDGE_ORIGIN, self.context)
        self.assertTrue(tab.wait("document.querySelectorAll('#rows tr.online').length===3", 20),
                        self.context())
        for i, module in enumerate(self.modules):
            self.assertTrue(self.published(f"tavro/b{i}/availability", "online"), self.context())
            self.assertEqual(module.count("connection from"), 1, f"b{i}")
        # A relay switched on the page reaches the module, and the broker hears the new state.
        self.assertTrue(tab.wait("!document.getElementById('relay-b1-1').disabled", 10))
        was_on = tab.eval("document.getElementById('relay-b1-1').classList.contains('on')")
        tab.click("relay-b1-1")
        self.assertTrue(self.modules[1].received(f"$NX,REL,1,{0 if was_on else 1}", 5))
        self.assertTrue(self.published("tavro/b1/relay/1", "OFF" if was_on else "ON"),
                        self.context())
        # A relay switched over MQTT reaches the module, and the page shows it.
        subprocess.run(["mosquitto_pub", "-h", BROKER, "-p", str(BROKER_PORT),
                        "-t", "tavro/b2/relay/2/set", "-m", "ON"], check=True)
        self.assertTrue(self.modules[2].received("$NX,REL,2,1", 5), self.context())
        self.assertTrue(tab.wait("document.getElementById('relay-b2-2').textContent==='2: on'", 5))
        for i, module in enumerate(self.modules):
            self.assertEqual(module.count("connection from"), 1, f"b{i}")

    def test_2_a_lost_module_returns_on_both_and_the_bridge_stops_cleanly(self):
        tab = log_in_tab(self, self.browser, BRIDGE_ORIGIN, self.context)
        self.assertTrue(tab.wait("document.getElementById('row-b0').className==='online'", 20))
        address = self.modules[0].address
        self.modules[0].stop()
        self.assertTrue(tab.wait("document.getElementById('row-b0').className==='offline'", 15),
                        self.context())
        self.assertTrue(self.published("tavro/b0/availability", "offline"), self.context())
        self.modules[0] = Module(address)
        self.assertTrue(tab.wait("document.getElementById('row-b0').className==='online'", 20),
                        self.context())
        self.assertTrue(self.published("tavro/b0/availability", "online"), self.context())
        self.assertEqual(self.modules[0].count("connection from"), 1)
        self.bridge.process.terminate()
        self.assertEqual(self.bridge.process.wait(timeout=10), 0, self.context())
        self.assertTrue(self.bridge.saw("stopping on SIGTERM"))


if __name__ == "__main__":
    unittest.main()
