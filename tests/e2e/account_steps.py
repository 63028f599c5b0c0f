"""What a user does on the account pages, as steps for the end-to-end tests."""

import base64
import hashlib
import hmac
import json
import os
import struct
import time
from pathlib import Path

from screen_steps import ScreenSteps, xpath_literal
from zorv_e2e import ARTIFACTS, STEP_TIMEOUT, call_service, wait_until

SCREENSHOTS = os.environ.get("ZORV_SCREENSHOTS_DIR", str(ARTIFACTS)) if os.environ.get("ZORV_SCREENSHOTS") else None
PASSWORD = "correct horse battery staple"


def totp(secret, at=None):
    """The code an authenticator app shows for the secret now (RFC 6238: SHA-1, 30 s, 6 digits)."""
    key = base64.b32decode(secret.upper() + "=" * (-len(secret) % 8))
    counter = int((time.time() if at is None else at) // 30)
    mac = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    return f"{(struct.unpack('>I', mac[offset:offset + 4])[0] & 0x7FFFFFFF) % 1_000_000:06d}"


class Authenticator:
    """An authenticator app for one secret. The service takes each step's code once, so this never offers the
    code of a step it has already given out: the next step's code if the current one is spent (the service
    allows one step of drift), else it waits for the clock to move on."""

    def __init__(self, secret):
        self.secret = secret
        self.last_step = None

    def code(self):
        step = int(time.time() // 30)
        if self.last_step is not None:
            step = max(step, self.last_step + 1)
            wait_until(lambda: time.time() // 30 >= step - 1, timeout=31, interval=0.2,
                       message="the authenticator's next code")
        self.last_step = step
        return totp(self.secret, step * 30)


class AccountSteps(ScreenSteps):
    """Mixed into a ZorvTestCase: sign up and in, move between pages, use the forms."""

    def sign_up(self, username, password=PASSWORD):
        self.click_xpath('//button[@role="tab"][normalize-space()="Register"]')
        self.app.type("#auth-username", username)
        self.app.type("#auth-password", password)
        self.app.click_text("Create Account")
        self.app.find('nav[aria-label="Main navigation"]', timeout=STEP_TIMEOUT * 2)

    def sign_in(self, username, password=PASSWORD):
        self.app.find("#auth-username")
        self.fill("#auth-username", username)
        self.fill("#auth-password", password)
        self.click_xpath('//button[@type="submit"][normalize-space()="Login"]')

    def enter_second_factor(self, code):
        self.fill("#mfa-code", code)
        self.click_xpath('//button[@type="submit"][normalize-space()="Verify"]')

    def wait_signed_in(self):
        self.app.find('nav[aria-label="Main navigation"]', timeout=STEP_TIMEOUT * 2)

    def sign_out(self):
        self.app.click('button[aria-label="Logout"]')
        self.app.find("#auth-username", timeout=STEP_TIMEOUT * 2)

    def go_to(self, section):
        self.click_xpath(f'//nav//button[normalize-space()="{section}"]')

    def open_settings(self):
        """Opens Settings once it takes changes: the page keeps its controls
        disabled until the stored settings have loaded, and a click before
        that does nothing. Shown text (the version) comes one render early."""
        self.go_to("Settings")
        self.app.wait_for("""
            const controls = document.querySelectorAll('[role=radiogroup][aria-label="Theme"] [role=radio]');
            return controls.length > 0 && [...controls].every((control) => !control.disabled)""",
                          message="the settings to load")

    def press(self, label, within=""):
        """Clicks the button that reads `label`, inside the element `within` names when given."""
        self.click_xpath(f'{within}//button[normalize-space()={xpath_literal(label)}]')

    def clear_field(self, css):
        """Selects the field's text and deletes it, as the keyboard does."""
        self.app.type(css, "\ue009a\ue000\ue003")

    def fill(self, css, text):
        """Replaces the field's text, as selecting it all, deleting it and typing does."""
        self.clear_field(css)
        self.app.type(css, text)

    def page_path(self):
        return self.app.execute("return location.pathname")

    def stored_session(self):
        return self.app.call("get_session")

    def the_next_export_is_large(self, username):
        """The service's next export of the account is several megabytes, as a
        long audit trail makes it; gives its number of audit entries."""
        entries = [{"action": "use", "ref_name": "openai_prod", "timestamp": "2026-01-01T00:00:00Z",
                    "detail": f"{i:06d}" + "x" * 120} for i in range(30000)]
        export = {"user": {"username": username}, "refs": [], "tokens": [], "audit_entries": entries}
        call_service("POST", "/_test/answer", {"username": username, "method": "GET", "path": "/_wallet/export",
                                               "body": json.dumps(export), "times": 1})
        return len(entries)

    def screenshot(self, name):
        """With ZORV_SCREENSHOTS set, keeps a picture of the page once it has settled."""
        if SCREENSHOTS:
            # Animations that pulse for ever are part of the page at rest.
            self.app.wait_for("return document.getAnimations().every((a) => a.playState !== 'running'"
                              " || a.effect?.getTiming().iterations === Infinity)", message="the page to settle")
            self.app.screenshot(Path(SCREENSHOTS) / name)
