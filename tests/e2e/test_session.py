"""Signing in through the page's bridge, and staying signed in across restarts."""

import secrets
import unittest

from bridge_steps import keep_session, password_hash
from zorv_e2e import ZorvTestCase, serve_fake_service, stop_process


class SessionTest(ZorvTestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = serve_fake_service()

    @classmethod
    def tearDownClass(cls):
        stop_process(cls.service)

    def setUp(self):
        super().setUp()
        self.username = "e2e" + secrets.token_hex(4)
        self.digest = password_hash("correct horse", self.username)

    # -- what the user does, through the page's bridge -----------------------

    def create_account(self):
        return self.app.call("register", {"username": self.username, "password_hash": self.digest})

    def sign_in(self, digest=None):
        return self.app.invoke("login", {"username": self.username, "password_hash": digest or self.digest})

    # -- tests -----------------------------------------------------------------

    def test_session_is_found_again_after_a_restart(self):
        created = self.create_account()
        self.assertEqual(created["username"], self.username)

        signed_in = self.sign_in()
        self.assertTrue(signed_in.ok, signed_in.rejection)
        self.assertEqual(list(signed_in.value), ["user_id", "username", "tier", "api_token", "token_expires_in"])
        self.assertNotEqual(signed_in.value["api_token"], created["api_token"])
        session = keep_session(self.app, signed_in.value)

        self.app.restart()

        self.assertEqual(self.app.call("get_session"), session)
        # Kept in the keyring, so no file holds the token.
        self.assertFalse(self.app.config_file("session.json").exists())
        # The kept token still opens the account.
        rotated = self.app.call("rotate_token")
        self.assertTrue(rotated["previous_token_revoked"])

    def test_wrong_password_is_refused_and_nothing_is_kept(self):
        self.create_account()
        refused = self.sign_in(password_hash("wrong", self.username))
        self.assertFalse(refused.ok)
        self.assertEqual(refused.rejection,
                         {"code": "unknown", "message": "Invalid username or password", "fix_command": None})
        self.assertIsNone(self.app.call("get_session"))

    def test_signing_out_forgets_the_session(self):
        self.create_account()
        keep_session(self.app, self.sign_in().value)
        self.assertIsNone(self.app.call("clear_session"))
        self.app.restart()
        self.assertIsNone(self.app.call("get_session"))


if __name__ == "__main__":
    unittest.main()
