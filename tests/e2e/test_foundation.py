"""The program starts, shows the page, answers commands and keeps running in
the background when its window is closed."""

import json

from zorv_e2e import SERVICE_URL, STEP_TIMEOUT, ZorvTestCase, wait_until

DEFAULT_SETTINGS = {
    "theme": "dark",
    "sidebar_mode": "expanded",
    "proxy_port": 9800,
    "cloud_router_port": 9801,
    "start_on_launch": False,
    "session_ttl": "24h",
    "inactivity_timeout": "30m",
    "wallet_directory": "",
    "version": "0.1.0",
}


class StartUpTest(ZorvTestCase):
    def test_the_page_renders_in_a_960_by_700_window(self):
        self.assertTrue(self.app.window_shown())
        self.assertEqual(self.app.execute("return document.title"), "ZoRV")
        self.assertEqual(self.app.call("plugin:window|inner_size"), {"width": 960, "height": 700})
        self.assertEqual(self.app.execute("return location.origin + location.pathname"), "zorv://app/")
        png = self.app.screenshot(self.app.root / "window.png").read_bytes()
        self.assertTrue(png.startswith(b"\x89PNG"))

    def test_the_page_is_a_secure_context_under_its_policy(self):
        state = self.app.execute("return [isSecureContext, typeof crypto.subtle]")
        self.assertEqual(state, [True, "object"])
        # Inline scripts are refused by the policy the page is served with.
        self.app.execute("""
            window.__inline = false;
            window.__blocked = [];
            document.addEventListener("securitypolicyviolation", (e) => window.__blocked.push(e.blockedURI));
            const s = document.createElement("script");
            s.textContent = "window.__inline = true";
            document.head.appendChild(s);
        """)
        self.wait_for_refusal("inline")
        self.assertFalse(self.app.execute("return window.__inline"))

    def test_page_files_carry_their_type_and_html_the_policy(self):
        answers = self.app.execute_async("""
            const done = arguments[0];
            const css = [...document.querySelectorAll("link[rel=stylesheet]")].map((l) => new URL(l.href).pathname);
            const js = [...document.querySelectorAll("script[src]")].map((s) => new URL(s.src).pathname);
            Promise.all(["/", "/index.html", "/vault", js[0], css[0]].map((path) => fetch(path).then((r) => [
              path, r.status, r.headers.get("content-type"), r.headers.get("content-security-policy")])))
              .then(done, (e) => done(String(e)));
        """)
        for path, status, content_type, policy in answers:
            with self.subTest(path=path):
                self.assertEqual(status, 200)
                if path.endswith((".js", ".css")):
                    self.assertEqual(content_type, "text/javascript" if path.endswith(".js") else "text/css")
                    self.assertIsNone(policy)
                else:
                    self.assertEqual(content_type, "text/html")
                    self.assertRegex(policy, r"^default-src 'self'; style-src 'self' 'unsafe-inline'; "
                                             r"font-src 'self' data:; img-src 'self' data:; "
                                             r"script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; "
                                             r"connect-src 'self' http://127\.0\.0\.1:\d+$")

    def test_the_policy_lets_the_page_reach_the_service_and_nothing_else(self):
        self.app.execute("""
            const [service] = arguments;
            window.__blocked = [];
            document.addEventListener("securitypolicyviolation", (e) => window.__blocked.push(e.blockedURI));
            const attempt = (url) => fetch(url).then((response) => response.status, () => "failed");
            Promise.all([attempt(service + "/_wallet/health"), attempt("https://example.com/x")])
              .then((outcomes) => { window.__attempts = outcomes; });
        """, SERVICE_URL)
        self.wait_for_refusal("https://example.com/x")
        attempts = self.app.wait_for("return window.__attempts", message="both requests to settle")
        self.assertEqual(attempts, [200, "failed"])
        self.assertEqual(self.app.execute("return window.__blocked"), ["https://example.com/x"])

    def wait_for_refusal(self, blocked):
        """Waits for the page's report that its policy refused `blocked`; the
        report comes as a task of its own, after the refused load."""
        self.app.wait_for("return window.__blocked.includes(arguments[0])", blocked, timeout=STEP_TIMEOUT * 3,
                          message=f"the policy to refuse {blocked}")

    def test_a_client_side_route_reloads_to_the_page(self):
        self.app.navigate("location.href = 'zorv://app/vault'")
        self.assertEqual(self.app.execute("return location.pathname"), "/vault")


class CommandsTest(ZorvTestCase):
    def test_get_settings_resolves_with_the_record_in_field_order(self):
        settings = self.app.call("get_settings", {})
        self.assertEqual(list(settings.items()), list(DEFAULT_SETTINGS.items()))

    def test_set_settings_writes_the_file_and_survives_a_restart(self):
        changed = dict(DEFAULT_SETTINGS, theme="light", proxy_port=9900, wallet_directory="/tmp/w")
        self.assertIsNone(self.app.call("set_settings", {"settings": changed}))
        on_disk = self.app.read_config_json("settings.json")
        self.assertEqual(list(on_disk.items()), list(changed.items()))
        self.assertIn('\n  "theme": "light"', self.app.config_file("settings.json").read_text())

        self.app.restart()
        self.assertEqual(self.app.call("get_settings"), changed)

    def test_refusals_come_back_as_plain_texts(self):
        prefix = "invalid args `settings` for command `set_settings`: "
        cases = [
            ("nope", {}, "Command nope not found"),
            ("Get_settings", {}, "Command Get_settings not found"),
            ("set_settings", {}, prefix + "command set_settings missing required key settings"),
            ("set_settings", {"settings": {"proxy_port": "80"}},
             prefix + "invalid type: string, expected an integer at `proxy_port`"),
            ("set_settings", {"settings": {"proxy_port": 70000}},
             prefix + "invalid value: integer `70000`, out of range at `proxy_port`"),
        ]
        for cmd, args, text in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(self.app.invoke(cmd, args).rejection, text)
        self.assertFalse(self.app.config_file("settings.json").exists())

    def test_a_command_error_rejects_with_the_error_record(self):
        # A settings folder that is a file makes the write fail.
        self.app.config_dir.parent.mkdir(parents=True, exist_ok=True)
        self.app.config_dir.write_text("not a folder")
        outcome = self.app.invoke("set_settings", {"settings": DEFAULT_SETTINGS})
        self.assertFalse(outcome.ok)
        self.assertEqual(set(outcome.rejection), {"code", "fix_command", "message"})
        self.assertEqual(outcome.rejection["code"], "io_error")

    def test_two_hundred_overlapping_calls_all_settle(self):
        results = json.loads(self.app.execute_async("""
            const done = arguments[0];
            const calls = [];
            for (let i = 0; i < 200; i++) {
              const cmd = i % 3 === 0 ? "nope" : "get_settings";
              calls.push(window.zorv.invoke(cmd, {}).then(() => "resolved", () => "rejected"));
            }
            Promise.all(calls).then((all) => done(JSON.stringify(all)));
        """))
        self.assertEqual(len(results), 200)
        self.assertEqual(results.count("rejected"), 67)
        self.assertEqual(results.count("resolved"), 133)


class WindowTest(ZorvTestCase):
    def test_closing_the_window_hides_it_and_the_program_keeps_running(self):
        self.app.execute("window.__pending = window.zorv.invoke('get_settings', {}).then((s) => s.theme)")
        self.app.close_window()
        wait_until(lambda: not self.app.window_shown(), message="the window to hide")
        self.assertTrue(self.app.is_running())
        # The page stays loaded and its calls still settle while hidden.
        self.assertEqual(self.app.execute_async("arguments[0](window.__pending)"), "dark")
        self.assertEqual(self.app.call("get_settings")["theme"], "dark")

        self.app.call("plugin:window|show")
        wait_until(self.app.window_shown, message="the window to show")
        self.app.close_window()
        wait_until(lambda: not self.app.window_shown(), message="the window to hide again")
        self.assertTrue(self.app.is_running())

    def test_a_second_launch_brings_the_hidden_window_back(self):
        self.app.close_window()
        wait_until(lambda: not self.app.window_shown(), message="the window to hide")
        self.assertEqual(self.app.launch_again(), 0)
        wait_until(self.app.window_shown, message="the window to come back")
        self.assertTrue(self.app.is_running())


class StorageTest(ZorvTestCase):
    def test_local_storage_survives_a_restart(self):
        self.app.execute("localStorage.setItem('zorv-theme', 'light')")
        self.app.restart()
        self.assertEqual(self.app.execute("return localStorage.getItem('zorv-theme')"), "light")
