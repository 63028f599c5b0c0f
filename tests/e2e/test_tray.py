"""The tray menu: bringing the window back, locking and quitting."""

import os
import struct
import time
import urllib.request

from zorv_e2e import SERVICE_URL, ZorvTestCase, wait_until


class TrayTest(ZorvTestCase):
    def test_the_menu_has_its_items_and_status_cannot_be_chosen(self):
        items = self.app.tray_items()
        self.assertEqual(list(items), ["Show ZoRV", "Lock Wallet", "Status: Idle", "Quit"])
        self.assertEqual([enabled for _, enabled in items.values()], [True, True, False, True])
        png = self.app.tray_icon_file.read_bytes()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", png[16:24]), (22, 22))

    def test_lock_wallet_reaches_the_page_and_leaves_the_window(self):
        self.app.listen("tray-lock")
        self.app.choose_tray_item("Lock Wallet")
        self.assertEqual(self.app.wait_for("return window.__e2eEvents['tray-lock'].length > 0 &&"
                                           " window.__e2eEvents['tray-lock']"), [None])
        self.assertTrue(self.app.window_shown())
        self.assertTrue(self.app.is_running())

    def test_show_brings_a_hidden_window_back(self):
        self.app.close_window()
        wait_until(lambda: not self.app.window_shown(), message="the window to hide")
        self.app.choose_tray_item("Show ZoRV")
        wait_until(self.app.window_shown, message="the window to come back")
        self.assertTrue(self.app.call("plugin:window|is_visible"))

    def test_quit_tells_the_page_and_ends_the_program_with_status_zero(self):
        # The page's handler posts what it received to the fake service, and
        # does so synchronously, so the trace is there once the handler ran.
        probe = f"tray-quit-{os.getpid()}-{time.monotonic_ns()}"
        self.app.execute("""
            const [url] = arguments;
            window.zorv.listen("tray-quit", (payload) => {
              const request = new XMLHttpRequest();
              request.open("POST", url, false);
              try { request.send(JSON.stringify(payload)); } catch (error) { /* recorded all the same */ }
            });
        """, f"{SERVICE_URL}/_test/probe/{probe}")
        self.assertEqual(self.app.quit(), 0)
        with urllib.request.urlopen(f"{SERVICE_URL}/_test/probe/{probe}", timeout=5) as answer:
            self.assertEqual(answer.read().decode(), "null")

    def test_quit_ends_the_program_while_the_window_is_hidden(self):
        self.app.close_window()
        wait_until(lambda: not self.app.window_shown(), message="the window to hide")
        self.assertEqual(self.app.quit(), 0)

