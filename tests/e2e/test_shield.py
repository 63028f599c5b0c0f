"""Shield in the real app against the fake service: the paired extension has
saved two site passwords; the user unlocks them with the account password,
reveals one for 30 seconds, and manages profiles. Nothing the app sends
holds the password or a key.

With ZORV_SCREENSHOTS=1 it keeps pictures of both pages in
ZORV_SCREENSHOTS_DIR (default: the run's artifacts folder).
"""

import time
import uuid

from account_steps import PASSWORD
from shield_steps import (
    UNLOCK_TIMEOUT,
    ShieldSteps,
    extension_saves_password,
    key_chain_secrets,
    pair_extension,
    requests_sent_by_apps,
    shield_account,
    simulator,
)
from zorv_e2e import ZorvTestCase

HIDDEN = "••••••••••••"


class ShieldTest(ShieldSteps, ZorvTestCase):
    def test_saved_passwords_open_with_the_account_password_and_hide_again(self):
        me = f"shield_{uuid.uuid4().hex[:10]}"
        self.sign_up(me, PASSWORD)
        paired = pair_extension(me, PASSWORD)
        extension_saves_password(me, "github.com", "octo@example.com", "gh-Secret-41")
        extension_saves_password(me, "mail.example.org", "me@example.org", "Mail pass ✓ 42")

        self.go_to("Passwords")
        self.wait_row("github.com", ["github.com", "—", HIDDEN])
        self.wait_row("mail.example.org", ["mail.example.org", "—", HIDDEN])

        self.reveal("github.com")
        self.see("Your vault password is needed to decrypt credentials.")
        self.unlock_with("not my password")
        self.see("Wrong password or key derivation failed", timeout=UNLOCK_TIMEOUT)
        self.assertEqual(self.password_row("github.com"), ["github.com", "—", HIDDEN])

        self.unlock_with(PASSWORD)
        self.wait_row("github.com", ["github.com", "octo@example.com", "gh-Secret-41"], timeout=UNLOCK_TIMEOUT)
        shown_at = time.monotonic()
        self.assertEqual(self.password_row("mail.example.org"), ["mail.example.org", "—", HIDDEN])
        self.app.wait_for("return !document.querySelector('[role=dialog]')", message="the dialog to close")
        self.screenshot("screenshot-shield-passwords-dark.png")

        self.wait_row("github.com", ["github.com", "—", HIDDEN], timeout=45)
        self.assertGreaterEqual(time.monotonic() - shown_at, 25)

        # The key stays for the visit: the next reveal asks for nothing.
        self.reveal("mail.example.org")
        self.wait_row("mail.example.org", ["mail.example.org", "me@example.org", "Mail pass ✓ 42"])

        secrets = key_chain_secrets(PASSWORD, me, paired["shield_salt"], paired["user_id"], paired["master_key"])
        sent = requests_sent_by_apps()
        self.assertTrue(any(r["target"] == "/_wallet/shield-key" for r in sent))
        for request in sent:
            text = request["target"] + repr(request["headers"]) + request["body"]
            leaked = [s for s in secrets if s in text]
            self.assertEqual(leaked, [], f"{request['method']} {request['target']} holds a secret")

    def test_a_profile_is_created_and_deleted(self):
        me = f"shield_{uuid.uuid4().hex[:10]}"
        self.sign_up(me, PASSWORD)
        self.go_to("Profiles")
        self.see("Separate identities for different contexts")
        self.see("New Profile")

        self.create_profile("Freelance", "💼")
        self.create_profile("Conference Wi-Fi", "\u23f1", lifetime="6 hours")
        self.assertEqual(self.profile_names(), ["Freelance", "Conference Wi-Fi"])
        self.see("Currently active")
        self.see("TTL: 5h 59m")
        self.screenshot("screenshot-shield-profiles-dark.png")

        self.delete_profile("Conference Wi-Fi", button="Destroy Now")
        self.assertEqual([p["name"] for p in shield_account(me)["profiles"]], ["Freelance"])
        bodies = [r["body"] for r in requests_sent_by_apps() if r["target"] == "/_wallet/shield/profile"]
        self.assertIn('{"name":"Freelance","icon":"💼","is_disposable":false}', bodies)
        self.assertIn('{"name":"Conference Wi-Fi","icon":"\u23f1","is_disposable":true,"ttl_minutes":360}', bodies)

    def test_a_new_account_password_rewraps_the_shield_key(self):
        me = f"shield_{uuid.uuid4().hex[:10]}"
        new_password = "a brand new passphrase"
        self.sign_up(me, PASSWORD)
        pair_extension(me, PASSWORD)
        extension_saves_password(me, "github.com", "octo@example.com", "gh-Secret-41")

        self.go_to("Profile")
        self.app.type("#profile-current-pw", PASSWORD)
        self.app.type("#profile-new-pw", new_password)
        self.app.type("#profile-confirm-pw", new_password)
        self.click_xpath('//button[normalize-space()="Change Password"]')
        self.see("Changed", timeout=UNLOCK_TIMEOUT)

        opens = simulator("/_test/shield/key-opens", {"username": me, "password": new_password})
        self.assertEqual(opens, {"opens": True, "same_master_key": True})
        self.assertFalse(simulator("/_test/shield/key-opens", {"username": me, "password": PASSWORD})["opens"])

        self.go_to("Passwords")
        self.wait_row("github.com", ["github.com", "—", HIDDEN])
        self.reveal("github.com")
        self.unlock_with(new_password)
        self.wait_row("github.com", ["github.com", "octo@example.com", "gh-Secret-41"], timeout=UNLOCK_TIMEOUT)
