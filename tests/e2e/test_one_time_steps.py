"""Steps a user takes once and must not see undone or doubled: a sign-in that
waits for its second factor, replacing a secret, and creating a key, in the
real app against the fake service."""

import urllib.parse
import uuid

from account_steps import PASSWORD, AccountSteps, totp
from bridge_steps import password_hash
from vault_steps import VaultSteps
from zorv_e2e import ZorvTestCase, call_service, serve_fake_service, stop_process, wait_until

SHELL = 'nav[aria-label="Main navigation"]'
LOGIN_TABS = '[role="tablist"][aria-label="Auth mode"]'
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def secret_held_by_service(token, ref_name):
    query = urllib.parse.urlencode({"ref_name": ref_name})
    return call_service("GET", f"/_test/wallet/secret?{query}", token=token)["secret_value"]


class OneTimeStepsTest(AccountSteps, VaultSteps, ZorvTestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = serve_fake_service()

    @classmethod
    def tearDownClass(cls):
        stop_process(cls.service)

    def setUp(self):
        super().setUp()
        self.username = f"once_{uuid.uuid4().hex[:10]}"

    # -- what the user does ----------------------------------------------------

    def turn_on_second_factor(self):
        """Done once through the backend, as the two-factor page would, then signed out."""
        account = self.app.call("register", {"username": self.username,
                                             "password_hash": password_hash(PASSWORD, self.username)})
        self.app.call("save_session", {key: account[key] for key in ("api_token", "user_id", "username", "tier")})
        secret = self.app.call("mfa_enroll")["secret"]
        self.assertTrue(self.app.call("mfa_verify", {"code": totp(secret)})["mfa_activated"])
        self.app.call("clear_session")

    def update_secret(self, value):
        self.click_xpath('//aside//button[normalize-space()="Update Secret"]')
        self.app.find('[role="dialog"] #update-secret-value')
        self.app.type("#update-secret-value", value)
        self.app.click('[role="dialog"] form button[type="submit"]')
        self.dialog_closes()

    def go_to_keys(self):
        self.go_to("Keys")
        self.app.find('section, [class*="cards"], [class*="loading"], h1')

    def double_click_create_key_for(self, ref_name):
        self.click_xpath('//button[normalize-space()="New Key"]')
        form = 'section[aria-label="Create ZoRV Key"]'
        self.app.find(f'{form} option[value="{ref_name}"]')
        self.app.click(f'{form} option[value="{ref_name}"]')
        button = self.app.find(f'{form} button[type="submit"]')
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.app.driver.request("POST", self.app.driver.path("/actions"), {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": {ELEMENT: button}, "x": 0, "y": 0}, *press, *press],
        }]})

    # -- what the user sees ----------------------------------------------------

    def created_key(self):
        return self.app.wait_for("return document.querySelector('[data-testid=created-key]')?.textContent",
                                 message="the new key's text")

    # -- tests -----------------------------------------------------------------

    def test_a_restart_at_the_second_factor_step_lands_on_the_sign_in_screen(self):
        self.turn_on_second_factor()
        self.sign_in(self.username)
        self.app.find("#mfa-code")
        self.app.find_text("Two-Factor Authentication")
        # The stored session waits for its code and opens nothing else.
        self.assertEqual(self.app.call("get_session")["username"], self.username)
        refused = self.app.invoke("list_refs")
        self.assertFalse(refused.ok)
        self.assertIn("Two-factor verification required", refused.rejection["message"])

        self.app.restart()

        self.app.find(LOGIN_TABS, timeout=30)
        self.assertFalse(self.app.execute("return !!document.querySelector(arguments[0])", SHELL))
        wait_until(lambda: self.app.call("get_session") is None, message="the pending session to be removed")

    def test_update_secret_changes_the_value_the_service_holds(self):
        self.sign_up(self.username)
        self.add_secret("mailer_key", "first-value-1")
        token = self.app.call("get_session")["api_token"]
        self.assertEqual(secret_held_by_service(token, "mailer_key"), "first-value-1")

        self.open_secret("mailer_key")
        self.update_secret("second-value-2")

        wait_until(lambda: secret_held_by_service(token, "mailer_key") == "second-value-2",
                   message="the service to hold the new value")
        self.assertEqual(list(self.app.call("list_refs")["refs"]), ["mailer_key"])

    def test_a_double_click_on_create_key_makes_one_key(self):
        self.sign_up(self.username)
        self.app.call("add", {"ref_name": "ci_key", "secret_value": "ci-secret-3", "provider": "custom",
                              "upstream_url": "", "inject_method": "bearer"})
        self.go_to_keys()
        self.double_click_create_key_for("ci_key")

        key = self.created_key()
        created = self.app.call("list_grants")["created"]
        self.assertEqual(len(created), 1, created)
        self.assertIn(created[0]["grant_id"], key)
        # The reloads after the create leave the text on screen.
        self.app.find('[data-card^="grant:ci_key:"]')
        self.assertEqual(self.created_key(), key)
