"""The devices and cloud pages as a user meets them in the real app against
the fake service: phones listed with their ages and revoked, the service's
state, usage and plans, the account export saved in Downloads, and the
account deleted.

With ZORV_SCREENSHOTS=1 it keeps pictures of both pages in
ZORV_SCREENSHOTS_DIR (default: the run's artifacts folder).
"""

import json
import uuid
from datetime import datetime, timedelta, timezone

from account_steps import PASSWORD, AccountSteps
from bridge_steps import password_hash
from zorv_e2e import STEP_TIMEOUT, ZorvTestCase, call_service, wait_until


def service_time(delta):
    """A time as the service writes it: UTC without a zone."""
    return (datetime.now(timezone.utc) - delta).strftime("%Y-%m-%dT%H:%M:%S")


class DevicesAndCloudTest(AccountSteps, ZorvTestCase):
    # -- the user's steps ---------------------------------------------------

    def sign_up_new_user(self):
        username = f"dc_{uuid.uuid4().hex[:10]}"
        self.sign_up(username)
        return username

    def pair_phone(self, username, platform, registered_ago, seen_ago=None):
        """A phone finishes its pairing (the fake plays the phone)."""
        body = {"username": username, "platform": platform, "registered_at": service_time(registered_ago)}
        if seen_ago is not None:
            body["last_seen_at"] = service_time(seen_ago)
        return call_service("POST", "/_test/devices/register", body)["device_id"]

    def device_cards(self):
        return self.app.execute("""
            return [...document.querySelectorAll('[data-device]')].map((card) => [
              card.dataset.device,
              card.querySelector('[data-testid=device-age]').textContent,
              card.querySelector('[data-variant]').textContent,
            ]);
        """)

    def wait_devices(self, expected):
        wait_until(lambda: self.device_cards() == expected, message=f"the devices {expected}")

    def confirm(self, button):
        self.click_xpath(f'//*[@role="dialog"]//button[normalize-space()="{button}"]')
        self.app.wait_for("return !document.querySelector('[role=dialog]')", message="the dialog to close")

    def export_data(self):
        self.click_xpath('//button[normalize-space()="Export Data (GDPR)"]')

    def delete_account(self, password):
        self.click_xpath('//button[normalize-space()="Delete Account"]')
        field = 'input[placeholder="Enter your password to confirm"]'
        self.app.find(field)
        self.app.execute("document.querySelector(arguments[0]).select()", field)
        self.app.type(field, "\ue017" + password)
        self.click_xpath('//button[normalize-space()="Permanently Delete"]')

    # -- what the user sees ---------------------------------------------------

    def texts(self, css):
        return self.app.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", css)

    # -- the tests ------------------------------------------------------------

    def test_phones_are_listed_with_their_ages_and_revoked(self):
        username = self.sign_up_new_user()
        call_service("POST", "/_test/cloud/plan", {"username": username, "tier": "pro"})
        pixel = self.pair_phone(username, "android", timedelta(hours=3), seen_ago=timedelta(minutes=5))
        iphone = self.pair_phone(username, "ios", timedelta(days=2))

        self.go_to("Devices")
        self.wait_devices([[pixel, "3h ago", "Active"], [iphone, "2d ago", "Inactive"]])
        self.see("Android")
        self.see("iOS")
        self.screenshot("screenshot-devices-dark.png")

        self.app.click(f'button[aria-label="Revoke device {iphone[:8]}"]')
        self.see(f"Revoke device {iphone[:8]}… (ios)? This will clear all pending requests and invalidate all "
                 "tickets for this device.")
        self.confirm("Revoke")
        self.wait_devices([[pixel, "3h ago", "Active"]])
        self.assertEqual([d["device_id"] for d in self.app.call("device_list")["devices"]], [pixel])

        self.app.click('button[aria-label="Revoke all devices"]')
        self.see("Revoke all 1 registered device(s)? This is irreversible. All devices must be re-paired.")
        self.confirm("Revoke All")
        self.see("No devices registered")
        self.assertEqual(self.app.call("device_list")["devices"], [])

    def test_the_cloud_page_shows_the_account_and_exports_it(self):
        username = self.sign_up_new_user()
        self.app.call("add", {"ref_name": "openai_prod", "secret_value": "sk-e2eCloudExport000000000000000001",
                              "provider": "openai", "upstream_url": "https://api.openai.com",
                              "inject_method": "bearer"})
        self.go_to("Cloud")
        self.see("Connected")
        self.see(f"zorv_{username}")
        self.assertEqual(self.texts("[class*=usageItem]")[:2], ["Secrets1 / 10", "Tokens1 / 2"])
        self.assertEqual(self.app.execute(
            "return [...document.querySelectorAll('[data-plan]')].map((p) => [p.dataset.plan, !!p.dataset.current])"),
            [["free", True], ["budget", False], ["pro", False]])
        self.screenshot("screenshot-cloud-dark.png")

        name = f"zorv-export-{datetime.now(timezone.utc):%Y-%m-%d}.json"
        with self.app.saved_download(name) as first:
            self.export_data()
        exported = json.loads(first.path.read_text())
        self.assertEqual(sorted(exported), ["audit_entries", "refs", "tokens", "user"])
        self.assertEqual(exported["user"]["username"], username)
        self.assertEqual([ref["ref_name"] for ref in exported["refs"]], ["openai_prod"])
        original = first.path.read_bytes()

        entries = self.the_next_export_is_large(username)
        with self.app.saved_download(name.replace(".json", " (2).json")) as second:
            self.export_data()
        exported = json.loads(second.path.read_text())
        self.assertEqual(exported["user"]["username"], username)
        self.assertEqual(len(exported["audit_entries"]), entries)
        self.assertEqual(first.path.read_bytes(), original)

    def test_a_deleted_account_leaves_no_session_behind(self):
        username = self.sign_up_new_user()
        self.assertTrue(self.app.invoke("login", {"username": username,
                                                  "password_hash": password_hash(PASSWORD, username)}).ok)
        self.go_to("Cloud")
        self.see("Connected")

        self.delete_account("not my password")
        self.see("The password is not correct")
        self.app.execute("document.querySelector('[aria-label=\"Delete your account?\"]').scrollIntoView()")
        self.screenshot("screenshot-cloud-delete-dark.png")
        self.assertEqual(self.app.call("cloud_usage")["tier"], "free")
        self.assertIsNotNone(self.app.call("get_session"))

        self.delete_account(PASSWORD)
        self.app.find('[role="tablist"][aria-label="Auth mode"]', timeout=STEP_TIMEOUT * 2)
        self.assertIsNone(self.app.call("get_session"))
        self.assertFalse(self.app.config_file("session.json").exists())
        digest = password_hash(PASSWORD, username)
        self.assertFalse(self.app.invoke("login", {"username": username, "password_hash": digest}).ok)
