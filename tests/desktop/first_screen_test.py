#!/usr/bin/env python3
"""The first screens come with the page's entry script: the sign-in screen of
a new user and the vault that follows sign-in are in the script index.html
loads, while later pages (the keys page, the sign-in callback) stay in
chunks of their own that load when they are opened.

    python3 tests/desktop/first_screen_test.py <build dir>
"""

import re
import sys
import unittest
from pathlib import Path

BUILD = Path(sys.argv.pop(1) if len(sys.argv) > 1 else "build-test").resolve()
DIST = BUILD / "dist"

# Texts that only the one screen holds.
FIRST_SCREENS = {"sign-in screen": "Auth mode", "vault": "Vault views"}
LATER_PAGES = {"keys page": "Create ZoRV Key"}


def holds(script, text):
    """Whether a built script holds the text as a string literal (the
    minifier may quote it with any of its three quotes)."""
    return re.search(f"[`\"']{re.escape(text)}[`\"']", script) is not None


class FirstScreenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        html = (DIST / "index.html").read_text()
        entry = re.search(r'<script type="module"[^>]* src="(/assets/[^"]+\.js)"', html)
        if entry is None:
            raise AssertionError("index.html loads no module script")
        cls.entry_path = DIST / entry.group(1).lstrip("/")
        cls.entry = cls.entry_path.read_text()
        cls.chunks = {path: path.read_text() for path in (DIST / "assets").glob("*.js") if path != cls.entry_path}

    def test_the_first_screens_are_in_the_entry_script(self):
        for screen, text in FIRST_SCREENS.items():
            with self.subTest(screen=screen):
                self.assertTrue(holds(self.entry, text), f"the {screen} is not in {self.entry_path.name}")

    def test_later_pages_stay_in_chunks_of_their_own(self):
        for page, text in LATER_PAGES.items():
            with self.subTest(page=page):
                self.assertFalse(holds(self.entry, text), f"the {page} is in {self.entry_path.name}")
                self.assertTrue(any(holds(chunk, text) for chunk in self.chunks.values()), f"no chunk holds the {page}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
