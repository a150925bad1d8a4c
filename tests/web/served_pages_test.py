"""The window's journeys in a real browser: `tavroctl serve` with a real nxsim behind it, driven
through Debian's Chromium, headless, over the DevTools protocol.

    served_pages_test.py [-k NAME]     (NXSIM and TAVROCTL name the programs; either may carry a
                                        runner in front, such as wine64 for the Windows build)

Each test has its own loopback address for its module and its server.
"""

import http.server
import json
import os
import socket
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from chromium import Chromium, read_text, wait_until  # noqa: E402
from served import Module, Server  # noqa: E402

PORT = 8424
# The tests' own loopback network; the Windows run takes another (TAVRO_TEST_NET=127.0.36).
NET = os.environ.get("TAVRO_TEST_NET", "127.0.35")


def shown(element_id):
    return (f"(function(){{var e=document.getElementById({json.dumps(element_id)});"
            f"return !!e && getComputedStyle(e).display!=='none';}})()")


def src(tab, element_id):
    return tab.eval(f"document.getElementById({json.dumps(element_id)}).getAttribute('src')")


class ServedPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Chromium()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def start(self, address, *module_options):
        self.module = Module(address, *module_options)
        self.addCleanup(self.module.stop)
        self.server = Server(address, PORT)
        self.addCleanup(self.server.stop)

    def context(self):
        return ("\n--- module ---\n" + self.module.transcript()[-3000:] +
                "\n--- server ---\n" + self.server.transcript()[-2000:])

    def open_connect_page(self):
        tab = self.browser.open_tab(self.server.url + "/")
        self.addCleanup(lambda: tab in self.browser.tabs and self.browser.close_tab(tab))
        self.assertTrue(tab.wait("document.readyState==='complete' && !!document.getElementById"
                                 "('con_ip') && !!window.SendPageCommand"), self.context())
        return tab

    def connect(self, tab, address):
        tab.eval(f"document.getElementById('con_ip').value={json.dumps(address)};0")
        self.assertTrue(tab.click("con_button"))
        self.assertTrue(wait_until(lambda: tab.path() == "/main", 15),
                        f"{tab.dialogs} {tab.console}" + self.context())

    def wait_for_values(self, tab):
        self.assertTrue(wait_until(lambda: tab.text("TempSensor1") not in (None, "—"), 15),
                        self.context())

    def test_connect_live_values_relay_terminal_and_the_logs(self):
        self.start(f"{NET}.1")
        tab = self.open_connect_page()
        # A wrong address is the page's own alert, as in the window.
        tab.eval("document.getElementById('con_ip').value='300.1.1.1';0")
        tab.click("con_button")
        self.assertTrue(wait_until(lambda: len(tab.dialogs) == 1))
        self.assertEqual(tab.dialogs[0][0], "alert")
        # Nobody listens on that port: the connect page's failure alert, and the form is back.
        tab.eval("document.getElementById('con_ip').value='" + NET + ".1:2425';0")
        tab.click("con_button")
        self.assertTrue(wait_until(lambda: len(tab.dialogs) == 2, 10), self.context())
        self.assertEqual(tab.dialogs[1][0], "alert")
        # With its reason, as the window says it.
        self.assertTrue(tab.dialogs[1][1].startswith("Невозможно подключиться к модулю:\n"
                                                     "соединение отклонено"), tab.dialogs[1])
        self.assertTrue(tab.wait("!document.getElementById('con_button').disabled"))

        self.connect(tab, f"{NET}.1:2424")
        # Before the first report the displays show their dash; then the module's values.
        self.wait_for_values(tab)
        self.assertTrue(wait_until(lambda: (tab.text("SysTime") or "—") != "—"))
        self.assertTrue(self.module.received("$NX,CAT,GET"), self.context())

        self.assertEqual(src(tab, "Rele_Pic1"), "Rele_Gray.jpg")
        tab.click("Rele_Pic1")
        self.assertTrue(self.module.received("$NX,REL,1,1"), self.context())
        self.assertTrue(wait_until(lambda: src(tab, "Rele_Pic1") == "Rele_Green.jpg"))

        tab.eval("OpenCloseSettings();SelectSettingsType('SRV');0")
        self.assertTrue(tab.wait(shown("NX_TEXT_TO_BE_SENT")))
        tab.eval("document.getElementById('NX_TEXT_TO_BE_SENT').value='$NX,REL,2,1';0")
        tab.click("BUT_SendNxCommand")
        self.assertTrue(self.module.received("$NX,REL,2,1"), self.context())
        self.assertTrue(wait_until(lambda: src(tab, "Rele_Pic2") == "Rele_Green.jpg"))
        # The module's answer shows under the terminal, as text; its periodic status does not.
        tab.eval("document.getElementById('NX_TEXT_TO_BE_SENT').value='$NX,CAC,GET';0")
        tab.click("BUT_SendNxCommand")
        self.assertTrue(wait_until(lambda: "#CAC," in (tab.text("tavro_terminal_answers") or "")),
                        self.context())
        self.assertNotIn("#T,", tab.text("tavro_terminal_answers"))
        tab.eval("JsUpdateRTC();0")
        self.assertTrue(self.module.received("$NX,CLK,"), self.context())
        self.assertEqual(tab.dialogs[2:], [])

        # The session's debug log in the folder serve was started from; back at the connect
        # page the address is remembered by this browser.
        self.assertTrue(any(name.startswith("tavro_dbg_") for name in self.server.files()),
                        self.server.files())
        # The parameters come a few reports into the session, with the serial number.
        self.assertTrue(wait_until(lambda: (tab.text("SN_web") or "").strip() == "CL40-100482",
                                   10), self.context())
        tab.eval("JsNavigatePage(1);0")
        self.assertTrue(wait_until(lambda: tab.path() == "/", 10))
        self.assertTrue(wait_until(
            lambda: tab.eval("document.getElementById('con_ip').value") == f"{NET}.1:2424"))
        self.assertTrue(wait_until(lambda: f"{NET}.1:2424 (CL40-100482)" in
                                   (tab.text("recent_list") or "")),
                        str(tab.eval("localStorage.getItem('tavro.serials')")))

    def test_a_settings_batch_shows_its_progress_and_offers_the_reset(self):
        self.start(f"{NET}.2")
        tab = self.open_connect_page()
        self.connect(tab, f"{NET}.2")
        self.assertTrue(wait_until(
            lambda: tab.eval("document.getElementById('GPRS_ANP').value") ==
            "internet.example.net", 15), self.context())
        tab.eval("OpenCloseSettings();SelectSettingsType('GSM');0")
        self.assertTrue(wait_until(lambda: tab.eval("SettingsUnderEdit") or
                                   (tab.click("BUT_ChangeSettings") and False), 10))
        tab.eval("document.getElementById('SIM_PIN').value='4321';"
                 "document.getElementById('GPRS_ANP').value='apn.example.org';0")
        tab.confirm_answers = [True, False]  # the batch's question, then the reset: declined
        tab.click("BUT_ApplySettings")
        self.assertTrue(wait_until(lambda: (tab.text("SET_UPDATE_PROGRESS") or "")
                                   .startswith("Строка "), 10), self.context())
        self.assertTrue(self.module.received("$NX,PIN,SET,****"), self.context())
        self.assertTrue(self.module.received("$NX,GPRS,SET,apn.example.org"))
        self.assertTrue(wait_until(lambda: (tab.text("SET_RESULT") or "").startswith(
            "Настройки записаны"), 15), self.context())
        self.assertTrue(wait_until(lambda: len(tab.dialogs) == 2))
        self.assertEqual([kind for kind, _ in tab.dialogs], ["confirm", "confirm"])
        self.assertTrue(wait_until(
            lambda: tab.eval("document.getElementById('GPRS_ANP').value") == "apn.example.org"))
        # The send log, secrets masked, beside the debug log.
        log = self.server.file_text("NX_SEND.txt")
        self.assertIn("$NX,GPRS,SET,apn.example.org", log)
        self.assertNotIn("4321", log)
        # Before the batch the settings as read were kept, for an undo; the forms' PIN never.
        kept = os.path.join(self.server.folder, "data", "tavro", "snapshots", "CL40-100482")
        snapshots = os.listdir(kept) if os.path.isdir(kept) else []
        self.assertEqual(len(snapshots), 1, self.context())
        with open(os.path.join(kept, snapshots[0]), encoding="utf-8") as f:
            snapshot = f.read()
        self.assertIn("internet.example.net", snapshot)
        self.assertNotIn("4321", snapshot)

        # A tab closed in the middle of a batch: the batch still goes out whole, then the
        # session ends.
        self.assertTrue(wait_until(lambda: tab.eval("SettingsUnderEdit") or
                                   (tab.click("BUT_ChangeSettings") and False), 10))
        tab.eval("document.getElementById('BAS_PHN2').value='+79005550000';"
                 "document.getElementById('GPRS_ANP').value='last.example.org';0")
        tab.confirm_answers = [True, False]
        tab.click("BUT_ApplySettings")
        self.assertTrue(self.module.received("$NX,PHN,2,SET,+79005550000", 5),
                        f"{tab.dialogs}" + self.context())
        self.browser.close_tab(tab)
        self.assertTrue(self.module.received("$NX,GPRS,SET,last.example.org", 10),
                        self.context())
        self.assertTrue(self.module.wait_for("connection closed", 15), self.context())
        self.assertLess(self.module.transcript().rfind("<< $NX,GPRS,SET,last.example.org"),
                        self.module.transcript().rfind("connection closed"))

    def test_the_event_table_switches_and_deletes(self):
        self.start(f"{NET}.3")
        tab = self.open_connect_page()
        self.connect(tab, f"{NET}.3")
        self.assertTrue(wait_until(lambda: tab.text("CAT_TD_STS_5") == "ON", 15), self.context())
        tab.eval("BlinkDIV('CAT_SYSTEM_DIV');0")
        tab.confirm_answers = [True, True, True]
        tab.click("CAT_ONOFF_5")
        self.assertTrue(self.module.received("$NX,CAT,5,OFF"), self.context())
        self.assertTrue(wait_until(lambda: tab.text("CAT_TD_STS_5") == "OFF", 10))
        # The new-event form on an id in use asks first.
        # The form's phone list is filled once the module's phones have arrived.
        self.assertTrue(wait_until(lambda: tab.text("CAT_TD_GSM_ACT_1") == " +79001234567", 10))
        tab.click("CAT_ADD_BUTTON")
        self.assertTrue(tab.wait(shown("DIV_NCAT")))
        tab.eval("document.querySelector('input[name=FORM_CAT_TYPE][value=\"3\"]').click();"
                 "document.getElementById('FORM_CAT_ID').value='5';"
                 "document.getElementById('FORM_CAT_TEMPSENS_LINE').value='2';"
                 "document.getElementById('FORM_CAT_TEMPSENS_COND').value='-1';"
                 "document.getElementById('FORM_CAT_TEMPSENS_VAL').value='12.5';"
                 "document.getElementById('FORM_CAT_OUT_LINE').value='202';"
                 "document.getElementById('FORM_CAT_GSM_PHN').value='1';"
                 "document.querySelector('input[name=FORM_CAT_OUT_TRANZ][value=\"1\"]').click();0")
        tab.click("NCAT_ADD_BUTTON")
        self.assertTrue(self.module.received("$NX,CAT,5,SET,K,2,<,12.5,202,1,1,1"),
                        f"{tab.dialogs}" + self.context())
        self.assertTrue(tab.dialogs[-1][1].startswith("CAT событие ID:5 уже задано"),
                        tab.dialogs)
        self.assertTrue(wait_until(lambda: (tab.text("CAT_TD_EVT_5") or "").startswith(" TMP_2"),
                                   10), tab.text("CAT_TD_EVT_5"))
        tab.click("CAT_DEL_5")
        self.assertTrue(self.module.received("$NX,CAT,5,DEL"), self.context())
        self.assertTrue(wait_until(lambda: tab.text("CAT_TD_EVT_5") == "", 10))
        self.assertEqual([kind for kind, _ in tab.dialogs], ["confirm"] * 3)

    def test_a_lost_module_covers_the_page_and_the_way_back_reconnects(self):
        self.start(f"{NET}.4")
        tab = self.open_connect_page()
        self.connect(tab, f"{NET}.4")
        self.wait_for_values(tab)
        self.module.stop()
        self.assertTrue(tab.wait(shown("FonPic"), 15), self.context())
        self.module = Module(f"{NET}.4")
        self.addCleanup(self.module.stop)
        # One click on the cover reconnects to the same module.
        tab.click("LINK_RECONNECT")
        self.assertTrue(wait_until(lambda: self.module.saw("connection from"), 10),
                        self.context())
        self.assertTrue(wait_until(lambda: tab.path() == "/main" and
                                   not tab.eval(shown("FonPic")), 15), self.context())
        self.wait_for_values(tab)
        # Remembered with its serial number in this browser, as the window remembers it.
        self.assertTrue(wait_until(lambda: tab.eval(
            "JSON.parse(localStorage.getItem('tavro.serials')||'{}')[%s]" %
            json.dumps(f"{NET}.4")) == "CL40-100482"), self.context())
        # A reset ends the session as in the window: the module restarts, the tab is back at the
        # connect page.
        tab.confirm_answers = [True]
        tab.eval("JsUpdateReset();0")
        self.assertTrue(self.module.received("$NX,RST"), self.context())
        self.assertTrue(wait_until(lambda: tab.path() == "/", 10))

    def test_a_silent_module_is_given_up_with_the_windows_box_and_cover(self):
        self.start(f"{NET}.8", "--silent")
        tab = self.open_connect_page()
        self.connect(tab, f"{NET}.8")
        self.assertTrue(wait_until(lambda: tab.dialogs, 20), self.context())
        self.assertEqual(tab.dialogs, [("alert", "Разрыв соединения с модулем (timer)")])
        self.assertTrue(tab.wait(shown("FonPic")))
        self.assertEqual(tab.text("TempSensor1"), "—")

    def test_two_tabs_share_one_connection_and_the_last_one_ends_it(self):
        self.start(f"{NET}.5")
        first = self.open_connect_page()
        self.connect(first, f"{NET}.5")
        self.wait_for_values(first)
        second = self.open_connect_page()
        self.connect(second, f"{NET}.5")
        self.wait_for_values(second)
        self.assertEqual(self.module.count("connection from"), 1, self.context())
        # A relay switched in one tab shows in both.
        second.click("Rele_Pic2")
        self.assertTrue(self.module.received("$NX,REL,2,1"), self.context())
        self.assertTrue(wait_until(lambda: src(first, "Rele_Pic2") == "Rele_Green.jpg"))
        # A line typed into one tab's terminal is told in words under its field, in that tab
        # only, and nothing goes to the module.
        second.eval("OpenCloseSettings();SelectSettingsType('SRV');"
                    "document.getElementById('NX_TEXT_TO_BE_SENT').value='$NX,REL,1,1';"
                    "JsTerminalInput();0")
        self.assertTrue(wait_until(lambda: second.text("NX_TEXT_WORDS") == "switch relay 1 on", 5),
                        second.text("NX_TEXT_WORDS"))
        self.assertFalse(first.text("NX_TEXT_WORDS"))
        self.assertFalse(self.module.saw("$NX,REL,1,1"))
        # One tab closed: the session goes on; the last closed: it ends.
        self.browser.close_tab(first)
        second.click("Rele_Pic2")
        self.assertTrue(self.module.received("$NX,REL,2,0"), self.context())
        self.browser.close_tab(second)
        self.assertTrue(self.module.wait_for("connection closed", 15), self.context())

    def test_a_tab_that_joins_is_shown_what_the_module_holds_and_applies_only_its_change(self):
        self.start(f"{NET}.10")
        first = self.open_connect_page()
        self.connect(first, f"{NET}.10")
        self.assertTrue(wait_until(lambda: first.eval(
            "document.getElementById('GPRS_ANP').value") == "internet.example.net", 15),
            self.context())
        asked = self.module.count("<< $NX,PAR")
        second = self.open_connect_page()
        self.connect(second, f"{NET}.10")
        # Settings, identity and the table's phone numbers, from the session's own knowledge:
        # nothing is asked of the module again for them.
        values = ("[document.getElementById('GPRS_ANP').value,"
                  "document.getElementById('BAS_PHN1').value,"
                  "document.getElementById('SN_web').textContent.trim(),"
                  "document.getElementById('CAT_TD_GSM_ACT_1').textContent,"
                  "document.getElementById('BUT_ChangeSettings').disabled]")
        self.assertTrue(wait_until(lambda: second.eval(values) == [
            "internet.example.net", "+79001234567", "CL40-100482", " +79001234567", False], 10),
            f"{second.eval(values)}" + self.context())
        self.assertEqual(self.module.count("<< $NX,PAR"), asked, self.context())
        # One field changed and applied: the module receives that one line and nothing else
        # that sets anything.
        mark = len(self.module.transcript())
        second.eval("OpenCloseSettings();SelectSettingsType('GSM');0")
        second.click("BUT_ChangeSettings")
        self.assertTrue(second.wait("SettingsUnderEdit", 5))
        second.eval("document.getElementById('BAS_PHN2').value='+79005551111';0")
        second.confirm_answers = [True]
        second.click("BUT_ApplySettings")
        self.assertTrue(wait_until(lambda: (second.text("SET_RESULT") or "").startswith(
            "Настройки записаны"), 15), f"{second.dialogs}" + self.context())
        received = [line[3:] for line in self.module.transcript()[mark:].splitlines()
                    if line.startswith("<< ") and ",SET," in line]
        self.assertEqual(received, ["$NX,PHN,2,SET,+79005551111"], self.context())
        self.assertEqual(second.dialogs[0], ("confirm", "Применить новые настройки модуля?\n"
                                             "PHN2: +79005551111\n"), second.dialogs)

    def test_a_form_waits_for_the_modules_settings_before_it_can_be_changed(self):
        # The parameters come with the session's fourth tick: until then the form says it is
        # reading and cannot be opened for editing.
        self.start(f"{NET}.11")
        tab = self.open_connect_page()
        self.connect(tab, f"{NET}.11")
        self.assertTrue(tab.eval("document.getElementById('BUT_ChangeSettings').disabled"))
        self.assertTrue(tab.eval(shown("SETTINGS_READING_GSM")))
        tab.eval("ChangeSettingsButton();0")
        self.assertFalse(tab.eval("SettingsUnderEdit"))
        self.assertTrue(wait_until(lambda: not tab.eval(
            "document.getElementById('BUT_ChangeSettings').disabled"), 15), self.context())
        self.assertFalse(tab.eval(shown("SETTINGS_READING_GSM")))
        # "Обновить данные" empties the forms and they wait again, until the fresh values come.
        tab.eval("JsUpdateSettings();0")
        self.assertTrue(tab.eval("document.getElementById('BUT_ChangeSettings').disabled"))
        self.assertTrue(wait_until(lambda: tab.eval(
            "document.getElementById('GPRS_ANP').value") == "internet.example.net" and not
            tab.eval("document.getElementById('BUT_ChangeSettings').disabled"), 15))

    def test_a_tab_tells_a_lost_server_from_a_lost_module_and_comes_back_with_it(self):
        self.start(f"{NET}.12")
        tab = self.open_connect_page()
        self.connect(tab, f"{NET}.12")
        self.wait_for_values(tab)
        self.assertTrue(wait_until(lambda: tab.eval(
            "document.getElementById('GPRS_ANP').value") == "internet.example.net", 15),
            self.context())
        # A mark that a new document would not have, and a form value the new session must
        # replace with what it reads.
        tab.eval("window.sameDocument = true;"
                 "document.getElementById('GPRS_ANP').value='stale.example';0")
        self.server.stop()
        self.assertTrue(tab.wait(shown("tavro_server_note"), 10), tab.console)
        self.assertIn("сервером", tab.text("tavro_server_note"))
        # The module is not blamed: no cover, no box.
        self.assertFalse(tab.eval(shown("FonPic")))
        self.assertEqual(tab.dialogs, [])
        self.server = Server(f"{NET}.12", PORT)
        self.addCleanup(self.server.stop)
        # Back by itself, on the same module, without the user doing anything.
        self.assertTrue(wait_until(lambda: self.module.count("connection from") == 2, 20),
                        self.context())
        self.assertTrue(wait_until(lambda: tab.path() == "/main" and not tab.eval(
            "!!document.getElementById('tavro_server_note')") and not tab.eval(
            shown("FonPic")) and tab.text("TempSensor1") not in (None, "—"), 20),
            f"{tab.console}" + self.context())
        # In the same document, without a reload: the new session's settings and table fill it.
        self.assertTrue(tab.eval("window.sameDocument === true"), tab.console)
        values = ("[document.getElementById('GPRS_ANP').value,"
                  "document.getElementById('CAT_TD_GSM_ACT_1').textContent,"
                  "document.getElementById('BUT_ChangeSettings').disabled]")
        self.assertTrue(wait_until(lambda: tab.eval(values) == [
            "internet.example.net", " +79001234567", False], 15),
            f"{tab.eval(values)}" + self.context())
        self.assertTrue(wait_until(lambda: self.module.count("<< $NX,CAT,GET") == 2, 10),
                        self.context())
        self.assertEqual(tab.dialogs, [])

    def test_a_tab_whose_module_went_with_the_server_shows_the_modules_cover(self):
        self.start(f"{NET}.13")
        tab = self.open_connect_page()
        self.connect(tab, f"{NET}.13")
        self.wait_for_values(tab)
        tab.eval("window.sameDocument = true;0")
        self.server.stop()
        self.module.stop()
        self.assertTrue(tab.wait(shown("tavro_server_note"), 10), tab.console)
        self.server = Server(f"{NET}.13", PORT)
        self.addCleanup(self.server.stop)
        # The server is back, the module is not: the same page, under the module's cover with
        # its way back, and why, as after the cover's own reconnect.
        self.assertTrue(wait_until(lambda: tab.eval(shown("FonPic")) and not tab.eval(
            "!!document.getElementById('tavro_server_note')") and len(tab.dialogs) == 1, 20),
            f"{tab.console} {tab.dialogs}" + self.context())
        self.assertTrue(tab.eval("window.sameDocument === true"), tab.console)
        self.assertTrue(tab.dialogs[0][1].startswith("Невозможно подключиться к модулю"),
                        tab.dialogs)
        self.assertTrue(tab.eval(shown("RECONNECT_LINKS")), tab.console)

    def test_pages_of_other_sites_and_rebound_names_are_refused(self):
        self.start(f"{NET}.6")
        # Another site's page, in the same browser, tries to drive the module.
        foreign = ForeignSite(f"{NET}.7", self.server.url.replace("http", "ws") + "/ws",
                              f"{NET}.6")
        self.addCleanup(foreign.stop)
        tab = self.browser.open_tab(foreign.url)
        self.addCleanup(lambda: tab in self.browser.tabs and self.browser.close_tab(tab))
        self.assertTrue(tab.wait("window.socketState==='closed'", 10), tab.console)
        # The same by hand: a foreign Origin, a rebound Host, each refused.
        for headers in (["Origin: http://evil.example", f"Host: {NET}.6:{PORT}"],
                        [f"Origin: http://rebound.example:{PORT}",
                         f"Host: rebound.example:{PORT}"],
                        [f"Host: {NET}.6:{PORT}"]):
            self.assertTrue(upgrade_refused(f"{NET}.6", PORT, headers), headers)
        self.assertIn(" 403 ", http_status(f"{NET}.6", PORT, f"Host: rebound.example:{PORT}"))
        self.assertIn(" 200 ", http_status(f"{NET}.6", PORT, f"Host: {NET}.6:{PORT}"))
        self.assertFalse(self.module.saw("connection from"), self.context())

        # The served page runs its own scripts and nothing put into it.
        page = self.open_connect_page()
        page.eval("var s=document.createElement('script');s.textContent='window.injected=1';"
                  "document.head.appendChild(s);0")
        self.assertIsNone(page.eval("window.injected"))


class Command(unittest.TestCase):
    def test_open_starts_the_browser_and_lan_addresses_are_refused(self):
        import subprocess
        import tempfile
        from served import command_of
        tavroctl = command_of("TAVROCTL", "tavroctl")
        refused = subprocess.run(tavroctl + ["serve", "--listen", "192.168.1.2:8424"],
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("LAN access needs TLS and a login", refused.stderr)
        self.assertIn("Fleet page and LAN access", refused.stderr)

        # --open asks the desktop's opener (here one that notes what it was asked).
        folder = tempfile.mkdtemp(prefix="tavro-open-")
        asked = os.path.join(folder, "asked")
        opener = os.path.join(folder, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\necho \"$@\" > {asked}\n")
        os.chmod(opener, 0o755)
        environment = dict(os.environ, PATH=folder + os.pathsep + os.environ.get("PATH", ""))
        server = subprocess.Popen(tavroctl + ["serve", "--listen", f"{NET}.9:{PORT}", "--open"],
                                  env=environment, cwd=folder, stdout=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_until(lambda: os.path.exists(asked) and
                                       read_text(asked).strip(), 10))
            self.assertEqual(read_text(asked).strip(), f"http://{NET}.9:{PORT}/")
        finally:
            server.terminate()
            self.assertEqual(server.wait(timeout=10), 0)


class ForeignSite:
    """A page on another address whose script opens the server's WebSocket and asks to connect."""

    PAGE = """<!doctype html><html><body><script>
var s = new WebSocket(%s);
window.socketState = 'opening';
s.onopen = function () {
  window.socketState = 'open';
  s.send(JSON.stringify({hello: {tab: 'foreign', page: 'connect'}}));
  s.send(JSON.stringify({command: 'CON,' + %s}));
};
s.onclose = function () { window.socketState = 'closed'; };
</script></body></html>"""

    def __init__(self, address, socket_url, module_address):
        page = (self.PAGE % (json.dumps(socket_url), json.dumps(module_address))).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.httpd = http.server.HTTPServer((address, 0), Handler)
        self.url = f"http://{address}:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def exchange(address, port, request):
    with socket.create_connection((address, port), timeout=5) as connection:
        connection.sendall(request.encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = connection.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.decode("latin-1")


def upgrade_refused(address, port, headers):
    answer = exchange(address, port, "GET /ws HTTP/1.1\r\n" + "\r\n".join(headers) +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n")
    return answer.startswith("HTTP/1.1 403")


def http_status(address, port, host_header):
    answer = exchange(address, port, f"GET / HTTP/1.1\r\n{host_header}\r\nConnection: close\r\n\r\n")
    return answer.split("\r\n", 1)[0] + " "


if __name__ == "__main__":
    unittest.main(verbosity=2)
