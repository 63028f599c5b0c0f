"""The page as a new user meets it: sign-up, sign-in, sign-out, restarts,
theme and the command palette, in the real app against the fake service."""

import unittest
import uuid

from account_steps import SCREENSHOTS, AccountSteps
from zorv_e2e import ZorvTestCase, serve_fake_service, stop_process

CTRL = "\ue009"
SHELL = 'nav[aria-label="Main navigation"]'
LOGIN_TABS = '[role="tablist"][aria-label="Auth mode"]'
PALETTE = '[role="dialog"][aria-label="Command palette"]'

_service = None


def setUpModule():
    global _service
    _service = serve_fake_service()


def tearDownModule():
    stop_process(_service)


def new_username():
    return f"user_{uuid.uuid4().hex[:10]}"


class PageTest(AccountSteps, ZorvTestCase):
    password = "correct horse battery staple"

    # -- what a user does ------------------------------------------------------

    def choose_tab(self, name):
        self.app.click(f'{LOGIN_TABS} [role="tab"]:nth-child({1 if name == "Login" else 2})')

    def fill_sign_in_form(self, username, password):
        self.app.type("#auth-username", username)
        self.app.type("#auth-password", password)

    def register(self, username, password):
        self.app.find(LOGIN_TABS)
        self.choose_tab("Register")
        self.fill_sign_in_form(username, password)
        self.app.click('button[type="submit"]')

    def press_ctrl(self, key):
        actions = [{"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": key},
                   {"type": "keyUp", "value": key}, {"type": "keyUp", "value": CTRL}]
        self.app.driver.request("POST", self.app.driver.path("/actions"),
                                {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    # -- what the user sees ----------------------------------------------------

    def expect_shell(self, username):
        # An error line on the sign-in screen says why the shell never came.
        outcome = self.app.wait_for(
            "return document.querySelector(arguments[0]) ? 'shell' :"
            " document.querySelector('[role=alert]')?.textContent", SHELL,
            timeout=30, message="the shell")
        self.assertEqual(outcome, "shell")
        self.app.wait_for("return document.querySelector('[role=status]')?.textContent.includes(arguments[0])",
                          username, message="the user name in the status bar")

    def expect_login_screen(self):
        self.app.find(LOGIN_TABS, timeout=30)

    def error_line(self):
        return self.app.wait_for("return document.querySelector('[role=alert]')?.textContent",
                                 timeout=30, message="the error line")

    # -- tests -----------------------------------------------------------------

    def test_new_user_registers_signs_out_signs_in_and_stays_signed_in(self):
        username = new_username()
        self.expect_login_screen()
        self.register(username, self.password)
        self.expect_shell(username)
        self.assertEqual(self.page_path(), "/vault")

        self.sign_out()
        self.expect_login_screen()
        self.assertIsNone(self.app.call("get_session"))

        self.sign_in(username, self.password)
        self.expect_shell(username)

        self.app.restart()
        self.expect_shell(username)
        self.assertEqual(self.page_path(), "/vault")

    def test_wrong_password_shows_the_service_message(self):
        username = new_username()
        self.register(username, self.password)
        self.expect_shell(username)
        self.sign_out()
        self.sign_in(username, "not the password")
        self.assertEqual(self.error_line(), "Invalid username or password")
        self.assertIsNone(self.app.call("get_session"))

    def test_theme_choice_survives_a_restart(self):
        self.expect_login_screen()
        self.assertIsNone(self.app.execute("return document.documentElement.getAttribute('data-theme')"))
        self.app.execute("localStorage.setItem('zorv-theme', 'light')")
        self.app.restart()
        self.expect_login_screen()
        self.assertEqual(self.app.execute("return document.documentElement.getAttribute('data-theme')"), "light")
        self.assertEqual(self.app.execute(
            "return document.querySelector('meta[name=theme-color]').content"), "#fafafa")

    def test_ctrl_k_opens_the_palette(self):
        username = new_username()
        self.register(username, self.password)
        self.expect_shell(username)
        self.press_ctrl("k")
        self.app.find(PALETTE)
        self.app.wait_for("return document.activeElement?.getAttribute('aria-label') === 'Search commands'")
        self.press_ctrl("k")
        self.app.wait_for("return !document.querySelector(arguments[0])", PALETTE, message="the palette to close")

    def expect_vault_page(self):
        self.app.wait_for("return document.body.innerText.includes('Scan & Import')",
                          message="the vault page to show")

    @unittest.skipUnless(SCREENSHOTS, "screenshots are taken on request")
    def test_screenshots(self):
        self.expect_login_screen()
        self.screenshot("login-dark.png")
        self.app.execute("localStorage.setItem('zorv-theme', 'light')")
        self.app.restart()
        self.expect_login_screen()
        self.screenshot("login-light.png")
        self.app.execute("localStorage.setItem('zorv-theme', 'dark')")
        self.app.restart()
        username = new_username()
        self.register(username, self.password)
        self.expect_shell(username)
        self.expect_vault_page()
        self.screenshot("shell-dark.png")
        self.app.execute("localStorage.setItem('zorv-theme', 'light')")
        self.app.restart()
        self.expect_shell(username)
        self.expect_vault_page()
        self.screenshot("shell-light.png")


if __name__ == "__main__":
    unittest.main()
