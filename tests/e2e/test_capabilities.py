"""The platform commands the page may call, and those it may not."""

from zorv_e2e import ZorvTestCase, wait_until


class CapabilityTest(ZorvTestCase):
    def test_ungranted_commands_are_refused_with_their_full_name(self):
        for name in ("plugin:dialog|save", "plugin:dialog|confirm", "plugin:shell|spawn", "plugin:resources|close",
                     "plugin:clipboard-manager|read_text"):
            with self.subTest(name=name):
                self.assertEqual(self.app.invoke(name, {}).rejection, f"Command {name} not allowed by ACL")

    def test_granted_file_and_program_commands_refuse_every_path(self):
        self.assertEqual(self.app.invoke("plugin:fs|read_text_file", {"path": "/etc/hostname"}).rejection,
                         "Access to the path /etc/hostname is not allowed")
        self.assertEqual(self.app.invoke("plugin:shell|execute", {"program": "sh", "args": []}).rejection,
                         "Running the program sh is not allowed")

    def test_copy_puts_the_text_on_the_clipboard(self):
        self.assertIsNone(self.app.call("plugin:clipboard-manager|write_text", {"text": "zorvw_abc ✓"}))
        self.assertEqual(wait_until(self.app.clipboard_text, message="the clipboard"), "zorvw_abc ✓")

    def test_start_at_login_writes_and_removes_the_autostart_entry(self):
        self.assertFalse(self.app.autostart_entry.exists())
        self.assertFalse(self.app.call("plugin:autostart|is_enabled"))
        self.assertIsNone(self.app.call("plugin:autostart|enable"))
        entry = self.app.autostart_entry.read_text()
        self.assertIn("[Desktop Entry]\nType=Application\nName=ZoRV\n", entry)
        self.assertRegex(entry, r'\nExec="[^"]*/src/shell/zorv"\n')
        self.assertTrue(self.app.call("plugin:autostart|is_enabled"))
        self.assertIsNone(self.app.call("plugin:autostart|disable"))
        self.assertFalse(self.app.autostart_entry.exists())

    def test_an_enabled_entry_outlives_a_restart_but_is_never_written_by_one(self):
        self.app.restart()
        self.assertFalse(self.app.autostart_entry.exists())
        self.app.call("plugin:autostart|enable")
        self.app.restart()
        self.assertTrue(self.app.call("plugin:autostart|is_enabled"))

    def test_the_folder_picker_answers_null_when_cancelled(self):
        self.app.execute("""
            window.__picked = "pending";
            window.zorv.invoke("plugin:dialog|open",
              { options: { directory: true, multiple: false, title: "Select folder to scan" } })
              .then((path) => { window.__picked = path; });
        """)
        self.app.press_keys_in("Select folder to scan", "Escape")
        self.assertIsNone(self.app.wait_for("return window.__picked !== 'pending' ? [window.__picked] : null")[0])


class WindowDragTest(ZorvTestCase):
    def test_start_dragging_moves_the_window_with_the_pressed_mouse(self):
        start = self.app.window_position()
        self.app.drag_with_mouse(300, 20, 100, 50,
                                 while_pressed=lambda: self.app.call("plugin:window|start_dragging"))
        moved = (start[0] + 100, start[1] + 50)
        wait_until(lambda: self.app.window_position() == moved, message="the window to move")
        # Without the command a press and move leave the window where it is.
        self.app.drag_with_mouse(300, 20, 100, 50)
        self.assertEqual(self.app.window_position(), moved)


class OpenUrlTest(ZorvTestCase):
    start_app = False

    def setUp(self):
        super().setUp()
        self.app.use_fake_browser()
        self.app.start()

    def test_web_addresses_open_in_the_browser_and_nothing_else_does(self):
        url = "https://api.zorv.dev/_wallet/shield/pair?code=AB%2012"
        self.assertIsNone(self.app.call("plugin:shell|open", {"path": url}))
        self.assertEqual(wait_until(self.app.opened_urls, message="the browser"), [url])
        # A refusal says what kind of target it was, never the target: it may hold a password.
        for target, refusal in [
            ("file:///etc/passwd", "Only web addresses are opened"),
            ("mailto:a@example.com", "Only web addresses are opened"),
            ("https://user:hunter2@evil.example/", "Addresses with user information are not opened"),
            ("https://@evil.example/", "Addresses with user information are not opened"),
            ("HTTPS://user:hunter2@evil.example/", "Addresses with user information are not opened"),
            ("https:/\\user:hunter2@evil.example/", "Addresses with user information are not opened"),
            ("http:user:hunter2@evil.example/", "Addresses with user information are not opened"),
        ]:
            with self.subTest(target=target):
                self.assertEqual(self.app.invoke("plugin:shell|open", {"path": target}).rejection, refusal)
        self.assertEqual(self.app.opened_urls(), [url])
