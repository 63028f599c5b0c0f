"""The app as a desktop app: its title bar shows the window's controls but no
title, its window carries the installed entry's class, and an installed copy
starts at login from where it was installed."""

import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from desktop_steps import capture_screen, capture_window, colour_spread, window_class, window_name
from zorv_e2e import ARTIFACTS, BUILD, ZorvTestCase

APP_ID = "dev.zorv.wallet"


class TitleBarTest(ZorvTestCase):
    def title_bar_of(self, picture):
        """The title bar's rows, without the window's frame around it."""
        page_width, page_height = self.app.execute("return [innerWidth, innerHeight]")
        frame = (picture.width - page_width) // 2
        bottom = picture.height - frame - page_height
        self.assertGreater(bottom - frame, 30, "the window has no title bar above the page")
        return frame, bottom, picture.region(frame, frame, picture.width - frame, bottom)

    def test_the_title_bar_draws_no_title_and_holds_the_window_controls(self):
        picture = capture_window(self.app)
        _, _, bar = self.title_bar_of(picture)
        width = len(bar[0])
        # Away from the bar's edges: where a header bar centres its title.
        middle_rows = bar[4:-4]
        self.assertLessEqual(colour_spread([row[width // 8:width * 3 // 4] for row in middle_rows]), 8,
                             "something is drawn where the title would be")
        # The controls (close, and what the desktop adds) sit at the bar's end.
        self.assertGreater(colour_spread([row[-48:] for row in middle_rows]), 100, "no close button")
        # The title is still the window's name for the desktop.
        self.assertEqual(window_name(self.app), "ZoRV")

    def test_the_window_carries_the_class_of_the_installed_entry(self):
        self.assertEqual(window_class(self.app), (APP_ID, APP_ID))

    @unittest.skipUnless(os.environ.get("ZORV_SCREENSHOTS"), "screenshots are taken on request")
    def test_screenshot_of_the_window(self):
        folder = os.environ.get("ZORV_SCREENSHOTS_DIR", str(ARTIFACTS))
        self.app.find("#auth-username", timeout=30)
        time.sleep(1)
        capture_screen(self.app).save_png(f"{folder}/window-dark.png")


class InstalledAppTest(ZorvTestCase):
    start_app = False

    def test_an_installed_copy_starts_at_login_from_where_it_is_installed(self):
        prefix = Path(tempfile.mkdtemp(prefix="zorv-prefix-", dir=self.app.root))
        installed = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], capture_output=True,
                                   text=True, timeout=120)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        program = prefix / "bin" / "zorv"

        self.app.binary = program
        self.app.start()
        self.app.call("plugin:autostart|enable")
        entry = self.app.autostart_entry.read_text()
        self.assertIn(f'\nExec="{program}"\n', entry)
