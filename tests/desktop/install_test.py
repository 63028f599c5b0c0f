#!/usr/bin/env python3
"""Installs the built program into a temporary prefix, as `cmake --install`
does for a user, and checks what the desktop finds there: the program, its
desktop entry, its icons and its AppStream metainfo, each accepted by the
desktop's own validators.

    python3 tests/desktop/install_test.py <build dir>
"""

import configparser
import os
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build-test").resolve()
APP_ID = "dev.zorv.wallet"
DESCRIPTION = "ZoRV desktop wallet — GTK 3 backend (cloud-only)"


def png_size(path):
    data = path.read_bytes()
    if not data.startswith(b"\x89PNG\r\n\x1a\n") or data[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", data[16:24])


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="zorv install ")
        # A prefix with a blank in it, as a home folder may have.
        cls.prefix = Path(cls.folder.name) / "my prefix"
        installed = run("cmake", "--install", str(BUILD), "--prefix", str(cls.prefix))
        if installed.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{installed.stdout}{installed.stderr}")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def entry(self):
        parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
        parser.optionxform = str
        parser.read(self.prefix / "share" / "applications" / f"{APP_ID}.desktop", encoding="utf-8")
        return parser["Desktop Entry"]

    def test_the_program_is_installed_and_runnable(self):
        program = self.prefix / "bin" / "zorv"
        self.assertTrue(program.is_file())
        self.assertTrue(os.access(program, os.X_OK))

    def test_the_desktop_entry_names_the_installed_program_its_icon_and_window(self):
        entry = self.entry()
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "ZoRV")
        self.assertEqual(entry["Comment"], DESCRIPTION)
        self.assertEqual(entry["Exec"], f'"{self.prefix}/bin/zorv"')
        self.assertEqual(entry["TryExec"], f"{self.prefix}/bin/zorv")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], APP_ID)
        self.assertIn("Utility", entry["Categories"].split(";"))

    def test_the_icons_are_drawn_in_their_sizes(self):
        for size in (32, 128, 256):
            with self.subTest(size=size):
                icon = self.prefix / "share" / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"
                self.assertEqual(png_size(icon), (size, size))
                # The header holds the size; the image data after it must be there too, not cut off.
                self.assertGreater(icon.stat().st_size, 200)

    def test_the_metainfo_describes_the_app_and_launches_its_entry(self):
        text = (self.prefix / "share" / "metainfo" / f"{APP_ID}.metainfo.xml").read_text(encoding="utf-8")
        self.assertIn(f"<id>{APP_ID}</id>", text)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        self.assertIn(DESCRIPTION, text)

    def test_the_validators_accept_the_entry_and_the_metainfo(self):
        checks = [
            ("desktop-file-validate", str(self.prefix / "share" / "applications" / f"{APP_ID}.desktop")),
            ("appstreamcli", "validate", "--no-net", "--pedantic",
             str(self.prefix / "share" / "metainfo" / f"{APP_ID}.metainfo.xml")),
        ]
        for command in checks:
            with self.subTest(validator=command[0]):
                result = run(*command)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                if command[0] == "desktop-file-validate":
                    # It also passes entries with hints; take none.
                    self.assertEqual(result.stdout + result.stderr, "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
