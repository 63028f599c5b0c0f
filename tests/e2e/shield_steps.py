"""What a Shield user does in the real app, and what the fake service's
Shield extension simulator does on their behalf (the desktop program never
talks to the extension itself)."""

import base64
import hashlib
import hmac

from account_steps import AccountSteps
from zorv_e2e import STEP_TIMEOUT, call_service, wait_until

# The extension's PBKDF2 runs inside the fake service and may be slow on a busy machine.
SIMULATOR_TIMEOUT = 120
UNLOCK_TIMEOUT = 90


def simulator(path, body=None):
    """Calls a test-only control of the fake service's Shield."""
    return call_service("GET" if body is None else "POST", path, body, timeout=SIMULATOR_TIMEOUT)


def pair_extension(username, password):
    """The user pairs the Shield extension, which wraps a new master key under the password."""
    return simulator("/_test/shield/activate", {"username": username, "password": password})


def extension_saves_password(username, domain, login, password):
    return simulator("/_test/shield/credential",
                     {"username": username, "domain": domain, "login": login, "password": password})


def shield_account(username):
    return simulator(f"/_test/shield/account?username={username}")


def requests_sent_by_apps():
    """Every request the service received, without the test's own controls."""
    return [r for r in simulator("/_test/shield/requests") if not r["target"].startswith("/_test/")]


def key_chain_secrets(password, username, salt_hex, user_id, master_key_b64):
    """Every form in which the password and the keys derived from it could leak."""
    salt = bytes.fromhex(salt_hex) if salt_hex else hashlib.sha256(username.encode()).digest()
    strong = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 600_000, 64)
    # HKDF-SHA-256 with one output block.
    prk = hmac.new(user_id.encode(), strong, hashlib.sha256).digest()
    wrap = hmac.new(prk, b"pome:garnet:silo:k5\x01", hashlib.sha256).digest()
    master = base64.b64decode(master_key_b64)
    secrets = {password}
    for key in (strong, wrap, master):
        secrets |= {key.hex(), base64.b64encode(key).decode(), base64.urlsafe_b64encode(key).decode().rstrip("=")}
    return secrets


class ShieldSteps(AccountSteps):
    """Steps on the Shield pages; mixed into a ZorvTestCase."""

    # -- passwords ------------------------------------------------------------

    def password_row(self, domain):
        """The row's domain, username and password as shown."""
        return self.app.execute("""
            const row = document.querySelector(`tr[data-domain="${arguments[0]}"]`);
            return row && [...row.cells].slice(0, 3).map((cell) => cell.textContent);
        """, domain)

    def wait_row(self, domain, shown, timeout=STEP_TIMEOUT):
        wait_until(lambda: self.password_row(domain) == shown, timeout=timeout,
                   message=f"{domain} to read {shown}")

    def reveal(self, domain):
        self.click_xpath(f'//tr[@data-domain="{domain}"]//button[normalize-space()="Reveal"]')

    def unlock_with(self, password):
        self.app.find('input[placeholder="Vault password"]')
        self.fill('input[placeholder="Vault password"]', password)
        self.click_xpath('//*[@role="dialog"]//button[normalize-space()="Decrypt"]')

    # -- profiles -------------------------------------------------------------

    def create_profile(self, name, icon, lifetime=None):
        self.click_xpath('//button[normalize-space()="+ New Profile"]')
        self.app.type('input[placeholder="e.g., Freelance"]', name)
        self.click_xpath(f'//*[@role="radio"][normalize-space()="{icon}"]')
        if lifetime:
            self.click_xpath('//label[normalize-space()="Disposable (auto-destroy after TTL)"]/input')
            self.click_xpath(f'//select/option[normalize-space()="{lifetime}"]')
        self.click_xpath('//button[normalize-space()="Create Profile"]')
        self.app.wait_for("return !document.querySelector('[role=dialog]')", message="the dialog to close")
        self.see(name)

    def profile_names(self):
        return self.app.execute(
            "return [...document.querySelectorAll('article[data-profile]')]"
            ".map((card) => card.querySelector('span[style*=\"font-weight\"]').textContent)")

    def delete_profile(self, name, button="Delete"):
        self.click_xpath(f'//article[.//span[normalize-space()="{name}"]]//button[normalize-space()="{button}"]')
        self.see(f'Delete profile "{name}" and all its sessions/credentials?')
        self.click_xpath('//*[@role="dialog"]//button[normalize-space()="Delete"]')
        wait_until(lambda: name not in self.profile_names(), message=f"{name} to leave the profiles")
