"""A signed-in user keeps secrets in the wallet, hands out and revokes keys,
and looks at devices and the cloud account, all through the page's bridge."""

import secrets
import unittest

from bridge_steps import sign_up_through_bridge
from zorv_e2e import ZorvTestCase

SECRETS = [
    ("openai", "sk-proj-e2e-one", "openai", "https://api.openai.com"),
    ("stripe", "sk_live_e2e_two", "stripe", "https://api.stripe.com"),
    ("github", "ghp_e2e_three", "github", "https://api.github.com"),
]


class WalletTest(ZorvTestCase):
    def setUp(self):
        super().setUp()
        self.username = "e2e" + secrets.token_hex(4)
        sign_up_through_bridge(self.app, self.username, "correct horse")

    # -- what the user does --------------------------------------------------

    def add_secret(self, name, value, provider, upstream):
        return self.app.call("add", {"ref_name": name, "secret_value": value, "provider": provider,
                                     "upstream_url": upstream, "inject_method": "header"})

    def secret_names(self):
        return sorted(self.app.call("list_refs")["refs"])

    # -- tests -----------------------------------------------------------------

    def test_secrets_and_keys_through_their_whole_life(self):
        for name, value, provider, upstream in SECRETS:
            added = self.add_secret(name, value, provider, upstream)
            self.assertEqual(list(added), ["ref_name", "zorvw_token"])
            self.assertEqual(added["ref_name"], name)

        listed = self.app.call("list_refs")
        self.assertEqual(list(listed), ["refs", "tier", "limits"])
        self.assertEqual(sorted(listed["refs"]), ["github", "openai", "stripe"])
        self.assertEqual(list(listed["refs"]["openai"]), ["token_id", "expires"])

        again = self.app.invoke("add", {"ref_name": "openai", "secret_value": "x", "provider": "openai",
                                        "upstream_url": "u", "inject_method": "header"})
        self.assertFalse(again.ok)
        self.assertEqual(again.rejection["code"], "unknown")

        toggled = self.app.call("ref_toggle", {"ref_name": "stripe", "enabled": False})
        self.assertEqual(list(toggled), ["ref_name", "enabled", "toggled_at"])
        self.assertFalse(toggled["enabled"])
        # A mistyped argument is refused by the bridge with its own plain text.
        refused = self.app.invoke("ref_toggle", {"ref_name": "stripe", "enabled": "false"})
        self.assertFalse(refused.ok)
        self.assertIsInstance(refused.rejection, str)
        self.assertIn("`enabled`", refused.rejection)

        renamed = self.app.call("ref_rename", {"old_name": "github", "new_name": "gh"})
        self.assertEqual(list(renamed), ["old_name", "new_name", "zorvw_token", "tokens_revoked", "grants_revoked"])
        self.assertEqual(self.secret_names(), ["gh", "openai", "stripe"])

        address = self.app.call("get_wallet_addresses")["addresses"][0]["address"]
        created = self.app.call("create_grant", {"grantee_address": address, "ref_name": "openai",
                                                 "expires_in_hours": 24, "max_uses": 3})
        self.assertEqual(list(created), ["grant_id", "grantee_address", "ref_name", "zorvw_token", "expires_at"])
        grants = self.app.call("list_grants")
        self.assertEqual([g["grant_id"] for g in grants["created"]], [created["grant_id"]])
        grant = grants["created"][0]
        self.assertEqual(grant["status"], "active")
        self.assertEqual(grant["max_uses"], 3)
        self.assertIsNone(grant["rate_limit_per_minute"])

        revoked = self.app.call("revoke_grant", {"grant_id": created["grant_id"]})
        self.assertEqual(revoked, {"revoked": True, "grant_id": created["grant_id"]})
        self.assertEqual(self.app.call("list_grants")["created"][0]["status"], "revoked")

        removed = self.app.call("remove", {"ref_name": "stripe"})
        self.assertEqual(removed["removed"], "stripe")
        self.assertEqual(self.secret_names(), ["gh", "openai"])

    def test_devices_and_the_cloud_account(self):
        self.assertEqual(self.app.call("device_list"), {"devices": []})

        status = self.app.call("cloud_status")
        self.assertEqual(list(status), ["status", "tier", "engine", "components"])
        self.assertEqual(status["status"], "ok")

        self.add_secret(*SECRETS[0])
        usage = self.app.call("cloud_usage")
        self.assertEqual(list(usage), ["tier", "price", "usage", "limits"])
        self.assertEqual(usage["tier"], "free")
        self.assertEqual(usage["usage"]["secrets"], 1)

        exported = self.app.call("export_data")
        self.assertEqual(list(exported), ["user", "refs", "tokens", "audit_entries"])
        self.assertEqual(exported["user"]["username"], self.username)
        self.assertEqual([r["ref_name"] for r in exported["refs"]], ["openai"])
        self.assertNotIn(SECRETS[0][1], str(exported))


if __name__ == "__main__":
    unittest.main()
