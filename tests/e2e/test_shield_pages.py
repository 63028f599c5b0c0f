"""Shield in the real app against the fake service: pair the browser
extension, lock every session and unlock one, browse the audit log page by
page and by action, then delete every Shield record while the account stays.

With ZORV_SCREENSHOTS=1 it keeps pictures of the four pages in
ZORV_SCREENSHOTS_DIR (default: the run's artifacts folder).
"""

import json
import urllib.parse
import urllib.request
import uuid
from datetime import datetime, timedelta, timezone

from account_steps import PASSWORD, SCREENSHOTS, AccountSteps
from zorv_e2e import SERVICE_URL, STEP_TIMEOUT, ZorvTestCase, call_service, wait_until

# A code with characters that must be escaped in an address.
PAIR_CODE = "a b&c/ü"
DOMAINS = ["github.com", "mail.example.org", "shop.example.net"]


class ShieldPagesTest(AccountSteps, ZorvTestCase):
    start_app = False

    def setUp(self):
        super().setUp()
        self.app.use_fake_browser()
        self.app.start()

    def test_pair_lock_unlock_browse_the_audit_and_delete_everything(self):
        me = f"shield_{uuid.uuid4().hex[:10]}"
        self.sign_up(me)
        self.the_extension_is_installed(me)

        self.go_to("Dashboard")
        self.app.find_text("Connect Shield Extension")
        self.app.click_text("Connect Shield Extension")
        self.app.find_text("Waiting for extension...")
        address = wait_until(self.app.opened_urls, message="the browser")
        self.assertEqual(address, [f"{SERVICE_URL}/_wallet/shield/pair?code=a%20b%26c%2F%C3%BC"])
        # The fake extension confirms on the third activation poll, two seconds apart.
        self.app.find_text("Extension Connected", timeout=STEP_TIMEOUT * 2)
        self.assertIsNotNone(self.account(me)["key"])
        self.assertEqual(self.figures(), {"Active Sessions": "3", "Locked": "0", "Saved Passwords": "0"})
        self.the_extension_saves_a_password(me)
        self.assertEqual(self.app.text('[class*="scoreValue"]'), "9")
        self.screenshot("screenshot-shield-dashboard-dark.png")

        self.lock_all()
        self.assertEqual({s["status"] for s in self.account(me)["sessions"]}, {"locked"})
        wait_until(lambda: self.figures()["Locked"] == "3", message="three locked sessions")

        self.go_to("Sessions")
        self.unlock_session("mail.example.org")
        statuses = {s["domain"]: s["status"] for s in self.account(me)["sessions"]}
        self.assertEqual(statuses, {"github.com": "locked", "mail.example.org": "active", "shop.example.net": "locked"})
        self.screenshot("screenshot-shield-sessions-dark.png")

        self.go_to("Dashboard")
        self.app.click_text("View All")
        self.app.wait_for("return location.pathname === '/shield-audit'")
        total = self.audit_total(me)
        self.assertGreater(total, 50)
        self.wait_range(f"1–50 of {total}")
        self.screenshot("screenshot-shield-audit-dark.png")
        self.app.click_text("Next")
        self.wait_range(f"51–{total} of {total}")
        wait_until(lambda: len(self.audit_rows()) == total - 50, message="the second page of events")
        self.filter_audit_by("lock")
        wait_until(lambda: self.audit_rows() == ["lock"] * 5, message="the five lock events")

        self.go_to("Shield Settings")
        self.app.wait_for("return [...document.querySelectorAll('span')].some((s) => s.textContent === 'Connected')",
                          message="the extension badge")
        self.screenshot("screenshot-shield-settings-dark.png")
        self.export_account_data(me)
        self.delete_everything()
        held = self.account(me)
        self.assertEqual((held["sessions"], held["credentials"], held["profiles"]), ([], [], []))
        self.assertEqual(self.app.execute("return localStorage.getItem('zorv_shield_settings')"), None)

        self.sign_out()
        self.sign_in(me)
        self.wait_signed_in()

        if SCREENSHOTS:
            self.seed_sessions(me)
            self.app.navigate("localStorage.setItem('zorv-theme', 'light'); location.reload()")
            self.app.find('nav[aria-label="Main navigation"]', timeout=STEP_TIMEOUT * 2)
            self.go_to("Dashboard")
            self.app.find_text("Extension Connected")
            self.screenshot("screenshot-shield-dashboard-light.png")

    def test_a_malformed_answer_shows_an_error_inside_the_shell(self):
        me = f"shield_{uuid.uuid4().hex[:10]}"
        self.sign_up(me)
        self.the_service_answers(me, "/_wallet/shield/sessions", '{"sessions":null,"total":0}')
        self.the_service_answers(me, "/_wallet/mail/emails", '{"emails":' + "[" * 50_000 + "]" * 50_000 + "}")

        self.go_to("Sessions")
        self.the_page_says("Failed to load sessions: ")
        self.go_to("Mail")
        self.the_page_says("Failed to load mail: ")
        self.go_to("Profiles")
        self.app.wait_for("return document.querySelector('#main-content h1')?.textContent === 'Profiles'"
                          " && !document.querySelector('#main-content [role=alert]')",
                          message="the profiles page, whole")

    # -- what the extension and the service hold -----------------------------

    def the_service_answers(self, username, path, body):
        """The service answers this account's GET of `path` with `body` from now on."""
        call_service("POST", "/_test/answer", {"username": username, "method": "GET", "path": path, "body": body})

    def the_extension_is_installed(self, username):
        call_service("POST", "/_test/shield/extension", {"username": username, "password": PASSWORD, "pair_code": PAIR_CODE})
        self.seed_sessions(username)
        token = self.app.call("get_session")["api_token"]
        call_service("POST", "/_wallet/shield/profile", {"name": "Work", "icon": "💼", "is_disposable": False}, token)
        long_ago = (datetime.now(timezone.utc) - timedelta(days=40)).strftime("%Y-%m-%dT%H:%M:%SZ")
        for i in range(60):
            call_service("POST", "/_test/shield/audit",
                    {"username": username, "action": "protect", "domain": f"site{i}.example", "created_at": long_ago})
        # Two earlier locks; Lock All adds three more.
        for domain in DOMAINS[:2]:
            call_service("POST", "/_test/shield/audit", {"username": username, "action": "lock", "domain": domain})

    def the_extension_saves_a_password(self, username):
        call_service("POST", "/_test/shield/credential",
                {"username": username, "domain": "github.com", "login": username, "password": "site secret"})

    def seed_sessions(self, username):
        stale = (datetime.now(timezone.utc) - timedelta(days=40)).strftime("%Y-%m-%dT%H:%M:%SZ")
        for domain in DOMAINS:
            call_service("POST", "/_test/shield/session", {
                "username": username, "domain": domain, "cookie_count": 12,
                **({"captured_at": stale} if domain == "shop.example.net" else {})})

    def account(self, username):
        return call_service("GET", "/_test/shield/account?" + urllib.parse.urlencode({"username": username}))

    def audit_total(self, username):
        token = self.app.call("get_session")["api_token"]
        return call_service("GET", "/_wallet/shield/audit?limit=1", token=token)["total"]

    # -- the user's steps ---------------------------------------------------

    def the_page_says(self, text):
        """The page's own area tells of a failure beginning with `text`, inside the shell."""
        self.app.wait_for(f"return !!document.querySelector('nav[aria-label=\"Main navigation\"]') &&"
                          f" document.querySelector('#main-content [role=alert]')?.textContent.startsWith({json.dumps(text)})",
                          message=text)

    def lock_all(self):
        self.app.click_text("Lock All")
        self.app.find('[role="dialog"]')
        self.app.click_text("Lock Everything")
        wait_until(lambda: not self.app.execute("return !!document.querySelector('[role=dialog]')"),
                   message="the dialog to close")

    def unlock_session(self, domain):
        row = f'tr[data-session="{domain}"]'
        self.app.find(row)
        self.app.click(f"{row} button:first-child")
        wait_until(lambda: self.app.execute(
            "return document.querySelector(arguments[0])?.querySelector('button')?.textContent", row) == "Lock",
            message=f"{domain} to be unlocked")

    def filter_audit_by(self, action):
        self.app.execute("""
            const select = document.querySelector('select[aria-label="Action"]');
            const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
            set.call(select, arguments[0]);
            select.dispatchEvent(new Event('change', { bubbles: true }));
        """, action)

    def export_account_data(self, username):
        entries = self.the_next_export_is_large(username)
        with self.app.saved_download() as saved:
            self.app.click_text("Export")
        self.assertRegex(saved.path.name, r"^zorv-shield-export-\d+\.json$")
        exported = json.loads(saved.path.read_text())
        self.assertEqual(exported["user"]["username"], username)
        self.assertEqual(len(exported["audit_entries"]), entries)

    def delete_everything(self):
        self.app.click_text("Delete Everything")
        self.app.find_text("Permanently delete ALL Shield data? This cannot be undone.")
        self.click_xpath('//*[@role="dialog"]//button[normalize-space()="Delete"]')
        self.app.find_text("Are you absolutely sure? All sessions, passwords, and profiles will be destroyed.")
        self.click_xpath('//*[@role="dialog"]//button[normalize-space()="Delete Everything"]')
        # Once every record is gone the app loads its root afresh.
        self.app.wait_for("return location.pathname === '/vault' || location.pathname === '/'",
                          timeout=STEP_TIMEOUT * 2)
        self.app.find('nav[aria-label="Main navigation"]', timeout=STEP_TIMEOUT * 2)

    # -- what the user sees ---------------------------------------------------

    def figures(self):
        return self.app.execute("""
            const out = {};
            for (const card of document.querySelectorAll('[class*="statCard"]')) {
              const label = card.querySelector('[class*="statLabel"]').textContent;
              const value = card.querySelector('[class*="statValue"]');
              if (value && !value.closest('[class*="scoreRing"]')) out[label] = value.textContent;
            }
            return out;
        """)

    def audit_rows(self):
        return self.app.execute(
            "return [...document.querySelectorAll('tr[data-audit-action]')].map((r) => r.dataset.auditAction)")

    def wait_range(self, text):
        wait_until(lambda: self.app.execute(
            "return document.querySelector('[data-testid=audit-range]')?.textContent") == text,
            message=f"the range {text}")
