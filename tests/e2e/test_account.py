"""The account pages as a new user tries them in the real app against the
fake service: settings that outlive a restart, two-factor sign-in with the
authenticator and a recovery code, the plan and its checkout, a new password
and the deletion of the account.

With ZORV_SCREENSHOTS=1 it keeps pictures of the pages in ZORV_SCREENSHOTS_DIR.
"""

import re
import uuid

from account_steps import PASSWORD, AccountSteps, Authenticator
from zorv_e2e import SERVICE_URL, ZorvTestCase, wait_until

RECOVERY_FILE = re.compile(
    r"ZoRV Wallet — Recovery Codes\n={29}\n\n"
    r"Store these codes in a safe place\. Each code can only be used once\.\n\n"
    r"(?P<codes>(?:\d+\. [^\n]+\n)+)\n"
    r"Generated: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\Z")


def new_name(prefix):
    return f"{prefix}_{uuid.uuid4().hex[:10]}"


class SettingsTest(AccountSteps, ZorvTestCase):
    def test_a_theme_and_a_setting_outlive_a_restart(self):
        self.sign_up(new_name("settings"))
        self.open_settings()
        self.see("v0.1.0")
        self.click_xpath('//*[@role="radio"][normalize-space()="Light"]')
        self.app.wait_for("return document.documentElement.dataset.theme === 'light'", message="the light theme")
        self.click_xpath('//select[@aria-label="Session time-to-live"]/option[normalize-space()="1 hour"]')
        wait_until(lambda: self.app.config_file("settings.json").exists()
                   and self.app.read_config_json("settings.json")["session_ttl"] == "1h",
                   message="the settings file")
        self.screenshot("screenshot-settings-light.png")

        self.app.restart()
        self.wait_signed_in()
        self.open_settings()
        self.app.wait_for("""return document.querySelector('[role=radio][aria-checked=true]')?.textContent === 'Light'
                             && document.querySelector('select[aria-label="Session time-to-live"]').value === '1h'""",
                          message="the stored choices")
        stored = self.app.read_config_json("settings.json")
        self.assertEqual((stored["theme"], stored["session_ttl"], stored["proxy_port"]), ("light", "1h", 9800))

    def test_reset_wallet_removes_this_machines_wallet_data_and_signs_out(self):
        me = new_name("reset")
        self.sign_up(me)
        self.open_settings()
        self.click_xpath('//*[@role="radio"][normalize-space()="Light"]')
        wait_until(lambda: self.app.config_file("settings.json").exists()
                   and self.app.read_config_json("settings.json")["theme"] == "light", message="the settings file")
        # What a migration and an earlier keyring failure leave behind.
        keys_cache = self.app.data_dir / "zorv_keys.json"
        keys_cache.parent.mkdir(parents=True, exist_ok=True)
        keys_cache.write_text('{"openai": {"zorvw_key": "zorvw_1", "env_key": "OPENAI_API_KEY", '
                              '"file_path": "/tmp/.env", "created_at": "1s"}}')
        session_file = self.app.config_file("session.json")
        session_file.write_text(self.app.keychain_item())
        self.assertIn(me, self.app.keychain_item())

        self.press("Reset Wallet")
        dialog = '//*[@role="dialog"]'
        self.see("This removes this computer's wallet data: the stored sign-in, the keys cache (zorv_keys.json) and "
                 "the settings file (settings.json), and then shows the sign-in screen. Your wallet at the service is "
                 "not deleted; to delete it, use Cloud → Delete Account.")
        self.press("Reset Wallet", within=dialog)
        self.app.find("#auth-username", timeout=20)
        self.assertIsNone(self.app.keychain_item())
        for gone in (session_file, keys_cache, self.app.config_file("settings.json")):
            self.assertFalse(gone.exists(), gone)

        self.app.restart()
        self.app.find("#auth-username", timeout=20)
        self.assertIsNone(self.stored_session())
        # The wallet at the service is still there.
        self.sign_in(me)
        self.wait_signed_in()


class TwoFactorTest(AccountSteps, ZorvTestCase):
    def test_two_factor_guards_sign_in_with_the_authenticator_and_a_recovery_code(self):
        me = new_name("mfa")
        self.sign_up(me)
        self.go_to("MFA")
        self.press("Set Up MFA")
        self.see("Step 1 - Add to Authenticator")
        secret = self.copyable_text("Manual Entry Key")
        uri = self.copyable_text("OTPAuth URI")
        self.assertIn(f"secret={secret}", uri)
        self.assertTrue(self.app.execute("return !!document.querySelector('svg[height=\"180\"]')"))
        self.app.click('button[title="Copy secret"]')
        wait_until(lambda: self.app.clipboard_text() == secret, message="the secret on the clipboard")
        self.screenshot("screenshot-mfa-setup-dark.png")

        authenticator = Authenticator(secret)
        self.app.type('input[aria-label="Verification code"]', "ab" + authenticator.code())
        self.press("Verify & Activate")
        self.see("Recovery Codes")
        shown = self.app.execute(
            "return [...document.querySelectorAll('ol[aria-label=\"Recovery codes\"] li')].map((li) => li.textContent)")
        self.assertEqual(len(shown), 8)
        codes = [line.split(". ", 1)[1] for line in shown]

        with self.app.saved_download("zorv-recovery-codes.txt") as saved:
            self.press("Download Codes")
        match = RECOVERY_FILE.match(saved.path.read_bytes().decode("utf-8"))
        self.assertIsNotNone(match, saved.path.read_bytes())
        self.assertEqual(match["codes"], "".join(f"{i}. {code}\n" for i, code in enumerate(codes, 1)))
        self.press("Done")
        self.see("8 recovery codes remaining")
        self.screenshot("screenshot-mfa-dark.png")

        self.sign_out()
        self.sign_in(me)
        used = authenticator.code()
        self.enter_second_factor(used)
        self.wait_signed_in()
        # A code is good once: the same one cannot sign in again, even within its 30 seconds.
        self.sign_out()
        self.sign_in(me)
        self.enter_second_factor(used)
        self.see("Invalid code")
        self.enter_second_factor(codes[0])
        self.wait_signed_in()

        self.go_to("MFA")
        self.see("7 recovery codes remaining")
        self.press("Disable MFA")
        self.app.type("#disable-mfa-password", PASSWORD)
        self.app.type("#disable-mfa-code", authenticator.code())
        self.press("Disable MFA", within='//*[@role="dialog"]')
        self.see("Enable MFA")
        self.sign_out()
        self.sign_in(me)
        self.wait_signed_in()


    def copyable_text(self, label):
        return self.app.execute("""
            return [...document.querySelectorAll('span')].find((s) => s.textContent === arguments[0])
              .nextElementSibling.querySelector('code').textContent""", label)


class PlanTest(AccountSteps, ZorvTestCase):
    start_app = False

    def setUp(self):
        super().setUp()
        self.app.use_fake_browser()
        self.app.start()

    def test_the_plan_shows_usage_and_upgrade_hands_the_checkout_to_the_browser(self):
        self.sign_up(new_name("plan"))
        self.go_to("Plan")
        self.see("Current Plan")
        self.see("0 / 5")
        self.app.wait_for("return [...document.querySelectorAll('[role=group]')].map((g) => g.getAttribute('aria-label'))"
                          ".join() === 'Free,Budget,Pro'")
        self.screenshot("screenshot-subscription-dark.png")
        self.click_xpath('//*[@role="group"][@aria-label="Pro"]//button')
        opened = wait_until(self.app.opened_urls, message="the browser")
        self.assertEqual(len(opened), 1)
        self.assertRegex(opened[0], "^" + re.escape(SERVICE_URL) + r"/checkout/cs_\d+$")


class ProfileTest(AccountSteps, ZorvTestCase):
    def test_a_new_password_signs_in_and_deleting_the_account_signs_out_for_good(self):
        me = new_name("profile")
        self.sign_up(me)
        self.go_to("Profile")
        self.see(f"@{me}")
        self.fill('input[aria-label="Display name"]', "Profile Tester")
        self.click_xpath('//input[@aria-label="Display name"]/following-sibling::button')
        self.see("Saved")
        self.screenshot("screenshot-profile-dark.png")

        self.app.type("#profile-current-pw", PASSWORD)
        self.app.type("#profile-new-pw", "a brand new passphrase")
        self.app.type("#profile-confirm-pw", "a brand new passphrase")
        self.press("Change Password")
        self.see("Changed")

        self.sign_out()
        self.sign_in(me)
        self.see("Invalid username or password")
        self.sign_in(me, "a brand new passphrase")
        self.wait_signed_in()

        self.go_to("Profile")
        self.press("Delete Account")
        self.app.type("#delete-password", "a brand new passphrase")
        self.press("Delete Account", within='//*[@role="dialog"]')
        self.app.find("#auth-username", timeout=20)
        self.assertIsNone(self.stored_session())
        self.app.restart()
        self.app.find("#auth-username", timeout=20)
        self.sign_in(me, "a brand new passphrase")
        self.see("Invalid username or password")
