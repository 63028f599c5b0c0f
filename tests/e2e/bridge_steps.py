"""The user's steps taken through the page's bridge, as the page's own calls
make them: for tests about what comes after a step rather than the screen
that takes it."""

import hashlib
import time


def password_hash(password, username):
    """The digest the sign-in screen sends instead of the password."""
    salt = hashlib.sha256(username.encode()).digest()[:16]
    return hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 100_000).hex()


def keep_session(app, answer):
    """Saves the session as the sign-in screen does, stamped with now (an
    older stamp would have the page renew the token meanwhile)."""
    session = {key: answer[key] for key in ("api_token", "user_id", "username", "tier")}
    session["token_obtained_at"] = time.time_ns() // 1_000_000
    assert app.call("save_session", session) is None
    return session


def sign_up_through_bridge(app, username, password):
    """Creates the account and signs in with it, as the Register tab does."""
    digest = password_hash(password, username)
    app.call("register", {"username": username, "password_hash": digest})
    return keep_session(app, app.call("login", {"username": username, "password_hash": digest}))
