"""The shell holds up where the first release did not: arguments at the first
launch, the window's real size, the policy's script hashes, window.close()
from the page, and bridge messages nested too deeply."""

import base64
import hashlib
import re

from zorv_e2e import BUILD, ZorvTestCase, wait_until

# The page's script files as the build embeds them.
DIST = BUILD / "dist"


class FirstLaunchTest(ZorvTestCase):
    start_app = False

    def test_a_first_launch_with_extra_arguments_starts_normally(self):
        self.app.launch_args = ["--version", "--help", "--gapplication-service", "notes.txt"]
        self.app.start()
        self.assertTrue(self.app.window_shown())
        self.assertEqual(self.app.call("get_settings")["theme"], "dark")
        self.assertTrue(self.app.is_running())


class WindowSizeTest(ZorvTestCase):
    def page_size(self):
        return self.app.execute("return [window.innerWidth, window.innerHeight]")

    def test_the_page_sees_a_960_by_700_window_less_its_title_bar(self):
        width, height = wait_until(self.page_size, message="the page's size")
        self.assertEqual(width, 960)
        # A title bar drawn by the program takes its height from the 700.
        self.assertLessEqual(height, 700)
        self.assertGreaterEqual(height, 640)

    def test_the_window_cannot_be_made_smaller_than_960_by_600(self):
        window = wait_until(self.app.visible_windows, message="a visible window")[0]
        # The window manager keeps the window to the minimum the window
        # asks for on the X server (the test display has no manager).
        hints = self.app.xprop("-id", str(window), "WM_NORMAL_HINTS")
        self.assertRegex(hints, r"minimum size: 960 by 600\b")


class PolicyTest(ZorvTestCase):
    def test_the_policys_script_hashes_are_those_of_the_served_script_files(self):
        scripts = sorted("/" + str(path.relative_to(DIST)) for path in DIST.rglob("*.js"))
        self.assertTrue(scripts)
        policy, served = self.app.execute_async("""
            const [paths, done] = arguments;
            const digest = async (path) => {
              const bytes = await (await fetch(path)).arrayBuffer();
              const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
              return btoa(String.fromCharCode(...hash));
            };
            Promise.all([fetch("/").then((r) => r.headers.get("content-security-policy")),
                         Promise.all(paths.map(digest))])
              .then(done, (e) => done([String(e), []]));
        """, scripts)
        script_src = re.search(r"script-src ([^;]*)", policy).group(1)
        in_policy = sorted(re.findall(r"'sha256-([A-Za-z0-9+/]+=)'", script_src))
        self.assertEqual(in_policy, sorted(served))
        on_disk = sorted(base64.b64encode(hashlib.sha256(p.read_bytes()).digest()).decode() for p in DIST.rglob("*.js"))
        self.assertEqual(in_policy, on_disk)


class PageScriptTest(ZorvTestCase):
    def test_window_close_from_the_page_hides_the_window_like_the_close_button(self):
        self.app.execute("window.close()")
        wait_until(lambda: not self.app.window_shown(), message="the window to hide")
        self.assertTrue(self.app.is_running())
        self.app.call("plugin:window|show")
        wait_until(self.app.window_shown, message="the window to show again")
        self.assertEqual(self.app.call("get_settings")["theme"], "dark")

    def test_a_message_nested_too_deeply_is_refused_and_the_app_lives_on(self):
        refusal = self.app.execute_async("""
            const done = arguments[0];
            const depth = 100000;
            const text = '{"cmd":"get_settings","args":{"x":' + "[".repeat(depth) + "]".repeat(depth) + "}}";
            window.webkit.messageHandlers.zorv.postMessage(text).then(done, (e) => done("error " + e.message));
        """)
        # The bridge's own reply: "t" marks a plain refusal text.
        self.assertEqual(refusal, "tThe bridge expects a JSON object: nested deeper than 256 levels")
        self.assertTrue(self.app.is_running())
        self.assertEqual(self.app.call("get_settings")["theme"], "dark")
