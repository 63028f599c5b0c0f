"""The main road, as a new user walks it in the real app against the fake
service: sign in, keep a secret, find, switch, rename it, hand a key out and
take it back, then move a project's .env credentials into the wallet.

With ZORV_SCREENSHOTS=1 it keeps pictures of the pages in ZORV_SCREENSHOTS_DIR
(default: the run's artifacts folder).
"""

import re
import shutil
import uuid
from pathlib import Path

from account_steps import SCREENSHOTS, AccountSteps
from vault_steps import VaultSteps
from zorv_e2e import STEP_TIMEOUT, ZorvTestCase, wait_until

FIXTURE_PROJECT = Path(__file__).resolve().parent / "fixtures" / "scan_project"

OPENAI_VALUE = "sk-e2eDemoKey0000000000000000000099"
# What the scan must find, per file, in line order: key, provider, confidence, masked value, real.
EXPECTED_SCAN = {
    ".env": [
        ("OPENAI_API_KEY", "openai", "100% confidence", "sk-e...0001", True),
        ("API_KEY", "unknown", "30% confidence", "your...here", False),
        ("STRIPE_SECRET_KEY", "stripe", "100% confidence", "sk_t...0002", True),
    ],
    "api/.env.local": [
        ("GITHUB_TOKEN", "github", "100% confidence", "ghp_...0003", True),
        ("API_URL", "unknown", "30% confidence", "http...test", False),
    ],
    "services/billing/.env.production": [
        ("DATABASE_URL", "database", "100% confidence", "post...ling", True),
    ],
}
MIGRATED = {
    ".env": {"OPENAI_API_KEY": "openai_api_key", "STRIPE_SECRET_KEY": "stripe_secret_key"},
    "api/.env.local": {"GITHUB_TOKEN": "github_token"},
    "services/billing/.env.production": {"DATABASE_URL": "database_url"},
}


class MainRoadTest(AccountSteps, VaultSteps, ZorvTestCase):
    def test_a_new_user_keeps_secrets_hands_out_keys_and_imports_a_project(self):
        me = f"road_{uuid.uuid4().hex[:10]}"
        friend = f"friend_{uuid.uuid4().hex[:10]}"
        project = self.copy_project()
        originals = {name: (project / name).read_bytes() for name in EXPECTED_SCAN}

        self.sign_up(me)
        self.assertEqual(self.page_path(), "/vault")
        self.see("Your vault is empty")

        self.add_secret("openai_prod", OPENAI_VALUE, expect_detected="OpenAI")
        self.add_secret("mailer_key", "plain-demo-value-42")
        self.wait_rows(["mailer_key", "openai_prod"])
        self.assertEqual(self.app.call("list_refs")["refs"].keys(), {"mailer_key", "openai_prod"})

        self.search("OPEN")
        self.wait_rows(["openai_prod"])
        self.open_secret("openai_prod")
        self.switch_secret("OFF", status="Disabled")
        self.switch_secret("ON", status="Active")
        self.rename_secret("openai_main")
        self.search("")
        self.wait_rows(["mailer_key", "openai_main"])
        self.assertEqual(set(self.app.call("list_refs")["refs"]), {"mailer_key", "openai_main"})

        self.app.call("register", {"username": friend, "password_hash": "ab" * 32})
        self.go_to("Keys")
        key = self.hand_out_key("openai_main", f"zorv_{friend}")
        self.assertRegex(key, r"^zorvw_openai_main_gr_")
        grant = self.only_grant()
        self.assertEqual((grant["ref_name"], grant["grantee_address"], grant["status"]),
                         ("openai_main", f"zorv_{friend}", "active"))
        self.revoke_key(f"grant:openai_main:{grant['grant_id']}", f"openai_main → zorv_{friend}")
        self.assertEqual(self.only_grant()["status"], "revoked")

        self.go_to("Vault")
        self.open_tab("Scan & Import")
        self.app.click_text("Choose Folder & Scan")
        self.choose_folder_in_native_dialog(project)
        self.app.find_text("Found 6 credentials in 3 files", timeout=STEP_TIMEOUT * 2)
        self.assertEqual(self.scan_rows(), EXPECTED_SCAN)
        self.assertEqual(self.app.execute("return document.body.innerText.includes('node_modules')"), False)
        self.see("4 of 4 selected")
        self.screenshot("screenshot-scan-results-dark.png")

        self.app.click_text("Migrate to Wallet")
        self.app.find_text("Migration Complete", timeout=STEP_TIMEOUT * 3)
        self.see("4 migrated, 0 failed")

        cache = self.app.call("get_zorv_keys")
        self.assertEqual(set(cache), {ref for refs in MIGRATED.values() for ref in refs.values()})
        for name, keys in MIGRATED.items():
            self.assert_file_migrated(project / name, originals[name], keys, cache)

        self.go_to("Keys")
        for ref in ("database_url", "github_token", "openai_api_key", "stripe_secret_key"):
            self.app.find(f'li[data-card="owner:{ref}:owner"]')
        self.expand_card("owner:github_token:owner")
        wait_until(lambda: self.app.text('li[data-card="owner:github_token:owner"] code')
                   == cache["github_token"]["zorvw_key"], message="the cached key on its card")
        self.screenshot("screenshot-keys-dark.png")

        self.go_to("Vault")
        self.wait_rows(["database_url", "github_token", "mailer_key", "openai_api_key", "openai_main",
                        "stripe_secret_key"])
        self.screenshot("screenshot-vault-dark.png")
        self.open_secret("github_token")
        self.screenshot("screenshot-vault-detail-dark.png")
        self.remove_secret("github_token")
        self.assertNotIn("github_token", self.app.call("list_refs")["refs"])
        self.see("5 secrets")

        if SCREENSHOTS:
            self.app.navigate("localStorage.setItem('zorv-theme', 'light'); location.reload()")
            self.wait_rows(["database_url", "mailer_key", "openai_api_key", "openai_main", "stripe_secret_key"])
            self.open_secret("openai_api_key")
            self.screenshot("screenshot-vault-detail-light.png")

    # -- the user's steps ---------------------------------------------------

    def copy_project(self):
        project = self.app.root / "shop"
        shutil.copytree(FIXTURE_PROJECT, project)
        # A dependency's own .env, which the scan must never enter.
        dependency = project / "node_modules" / "left-pad"
        dependency.mkdir(parents=True)
        (dependency / ".env").write_text("NPM_TOKEN=deadbeef00112233445566778899beef\n")
        return project

    def search(self, text):
        self.clear_field('input[aria-label="Search secrets"]')
        if text:
            self.app.type('input[aria-label="Search secrets"]', text)

    def switch_secret(self, now_reads, status):
        was = "ON" if now_reads == "OFF" else "OFF"
        self.click_xpath(f'//aside//button[normalize-space()="{was}"]')
        self.app.find_text(now_reads)
        self.see(status)

    def rename_secret(self, new_name):
        self.click_xpath('//aside//button[normalize-space()="Rename"]')
        self.clear_field('input[placeholder="new_name"]')
        self.app.type('input[placeholder="new_name"]', new_name)
        self.app.click('button[aria-label="Save new name"]')
        self.app.wait_for("return !document.querySelector('aside')", message="the detail panel to close")
        self.app.find(f'[role=row][data-ref="{new_name}"]')

    def remove_secret(self, name):
        """Removes the secret whose detail panel is open."""
        self.app.find(f'aside[aria-label="Secret details"] h2[title="{name}"]')
        self.click_xpath('//aside//button[normalize-space()="Remove"]')
        self.see(f'Remove "{name}"?')
        self.click_xpath('//*[@role="dialog"]//button[normalize-space()="Remove"]')
        self.app.wait_for("return !document.querySelector(`[role=row][data-ref='${arguments[0]}']`)", name,
                          message=f"{name} to leave the list")

    def open_tab(self, label):
        self.click_xpath(f'//*[@role="tab"][normalize-space()="{label}"]')

    def hand_out_key(self, ref_name, address):
        self.app.click_text("New Key")
        form = 'section[aria-label="Create ZoRV Key"]'
        self.app.find(f'{form} option[value="{ref_name}"]')
        self.app.click(f'{form} option[value="{ref_name}"]')
        self.app.type(f'{form} input[placeholder^="zorv_"]', address)
        self.click_xpath('//section[@aria-label="Create ZoRV Key"]//button[@type="submit"]')
        # Read through script: WebDriver's element text is empty while the
        # dialog is still fading in, and the key is shown only this once.
        key = self.app.wait_for("return document.querySelector('[data-testid=\"created-key\"]')?.textContent",
                                message="the new key's text")
        self.app.click_text("Done")
        return key

    def revoke_key(self, card, label):
        self.expand_card(card)
        self.click_xpath(f'//li[@data-card="{card}"]//button[normalize-space()="Revoke"]')
        self.see(f'Revoke "{label}"?')
        self.click_xpath('//*[@role="dialog"]//button[normalize-space()="Revoke"]')
        self.app.wait_for("return !document.querySelector(`li[data-card='${arguments[0]}']`)", card,
                          message="the revoked key to leave the list")

    def expand_card(self, card):
        self.app.click(f'li[data-card="{card}"] [role=button]')
        self.app.find(f'li[data-card="{card}"] [aria-expanded=true]')

    def choose_folder_in_native_dialog(self, folder):
        """Types the folder into the GTK file chooser, as a keyboard user does."""
        chooser = "Select folder to scan"
        # The chooser opens on Recent, where a typed location is not taken: go Home first (Alt+Home).
        self.app.press_keys_in(chooser, "alt+Home")
        self.app.press_keys_in(chooser, "ctrl+l")
        # Ending in "/", the location names the folder itself and leaves the
        # entry nothing to complete: its one Return chooses the folder.
        self.app.type_in(chooser, f"{folder}/")
        self.app.press_keys_in(chooser, "Return")
        self.app.window_gone(chooser, timeout=STEP_TIMEOUT * 3)

    # -- what the user sees and what lies on disk ---------------------------

    def ref_names(self):
        return self.app.execute("return [...document.querySelectorAll('[role=row]')].map((r) => r.dataset.ref)")

    def wait_rows(self, names):
        wait_until(lambda: self.ref_names() == names, message=f"the rows {names}")

    def only_grant(self):
        created = self.app.call("list_grants")["created"]
        self.assertEqual(len(created), 1, created)
        return created[0]

    def scan_rows(self):
        groups = self.app.execute("""
            return [...document.querySelectorAll('#vault-manifest-panel section')].map((group) => [
              group.querySelector('button [title]').textContent,
              [...group.querySelectorAll('label')].map((row) => [
                row.dataset.envKey,
                row.children[2].textContent,
                row.querySelector('[role=img]').getAttribute('title'),
                row.children[4].textContent,
                !row.querySelector('input').disabled && row.querySelector('input').checked,
              ]),
            ]);
        """)
        return {path: [tuple(row) for row in rows] for path, rows in groups}

    def assert_file_migrated(self, path, original, keys, cache):
        text = path.read_bytes()
        old_lines = original.decode().split("\n")
        new_lines = text.decode().split("\n")
        self.assertEqual(len(old_lines), len(new_lines), path)
        for old, new in zip(old_lines, new_lines):
            key = re.sub(r"^\s*export\s+", "", old).split("=", 1)[0].strip() if "=" in old else None
            if key in keys:
                self.assertEqual(new, old[: old.index("=") + 1] + cache[keys[key]]["zorvw_key"], path)
                self.assertTrue(new.split("=", 1)[1].startswith("zorvw_"))
            else:
                self.assertEqual(new.encode(), old.encode(), f"{path}: an untouched line changed")
        backups = sorted(path.parent.glob(path.name + ".zorv_backup_*"))
        self.assertEqual(len(backups), 1, backups)
        self.assertRegex(backups[0].name, re.escape(path.name) + r"\.zorv_backup_\d+$")
        self.assertEqual(backups[0].read_bytes(), original)
        self.assertEqual(backups[0].stat().st_mode & 0o777, 0o600)
        for ref in keys.values():
            self.assertEqual(cache[ref]["file_path"], str(backups[0]))
