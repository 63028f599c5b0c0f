// The signed-in account's routes: profile, identity-provider links and
// sign-in, password reset, e-mail verification, two-factor, subscription and
// token revocation.

#include <algorithm>
#include <initializer_list>

#include "fake_service/fake_service.h"
#include "fake_service/totp.h"

namespace zorv::fake {

namespace {

using nlohmann::json;
using Req = httplib::Request;
using Res = httplib::Response;

// Every listed member that is present must be text; a missing one is only
// refused when `required`.
bool text_members(const json& body, std::initializer_list<const char*> keys, bool required, Res& res) {
  // Stops at the first offending key, so the answer names a single field. A JSON null counts as
  // missing, while an empty string passes as text; callers that mind empty values test for them
  // themselves. Once false is returned the 400 is already written and the handler must just
  // return.
  for (const char* key : keys) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
      if (!required) continue;
      problem(res, 400, "invalid_body", std::string("Missing field: ") + key);
      return false;
    }
    if (!it->is_string()) {
      problem(res, 400, "invalid_body", std::string("Field must be a string: ") + key);
      return false;
    }
  }
  return true;
}

// Reads a member without complaint: missing, null and non-text members all give nullopt. Handlers
// run text_members first, so by then nullopt means the optional field was left out or sent as
// null.
std::optional<std::string> text(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The price is kept as text because get_subscription copies it into the answer unchanged: for
// "pro" that is "29" with the interval "month".
struct Plan {
  const char* tier;
  const char* name;
  const char* price;
  const char* interval;
};
constexpr Plan kPlans[] = {
    {"free", "Free", "0", "forever"},
    {"budget", "Budget", "9", "month"},
    {"pro", "Pro", "29", "month"},
};

// Compares by content, since the left side is a std::string. The pointer leads into the constant
// table, so it stays valid for the whole run; nullptr means the tier is not listed, which callers
// must test before using it.
const Plan* find_plan(const std::string& tier) {
  for (const auto& p : kPlans)
    if (tier == p.tier) return &p;
  return nullptr;
}

json subscription_of(const User& user) {
  // The nullptr becomes a JSON null, so a free account still carries a "subscription" member. Paid
  // tiers get the same fixed period whatever the clock says.
  if (user.tier == "free") return nullptr;
  return {{"status", "active"},
          {"current_period_start", "2024-06-01T00:00:00Z"},
          {"current_period_end", "2024-07-01T00:00:00Z"}};
}

// An authenticator code is good once (RFC 6238, 5.2): for sign-in, for the
// enrolment's first code and for switching off alike.
bool accepts_code(MfaState& mfa, const std::string& secret, const std::string& code, std::int64_t now) {
  auto step = totp_step(secret, code, now);
  // Refuses the step last used and the ones before it. With last_step at 100, a code matching step
  // 99 or 100 fails and one matching step 101 passes. A refused code leaves last_step alone, so a
  // typing error costs nothing.
  if (!step || (mfa.last_step && *step <= *mfa.last_step)) return false;
  mfa.last_step = step;
  return true;
}

// A recovery code stands in for the authenticator at sign-in, once.
bool accepts_sign_in_code(MfaState& mfa, const std::string& code, std::int64_t now) {
  // The authenticator goes first, so a recovery code is spent only when the code is not a fresh
  // authenticator code. A replayed authenticator code falls through to the list and fails there
  // unless it happens to equal an entry.
  if (accepts_code(mfa, mfa.secret, code, now)) return true;
  auto it = std::find(mfa.recovery_codes.begin(), mfa.recovery_codes.end(), code);
  if (it == mfa.recovery_codes.end()) return false;
  // Erasing the entry is what makes the code single-use, and it also lowers the count that
  // mfa_status reports.
  mfa.recovery_codes.erase(it);
  return true;
}

class AccountRoutes {
 public:
  explicit AccountRoutes(FakeService& service) : service_(service), state_(service.state()) {}

  void install() {
    auto& s = service_.server();
    s.Get("/_wallet/profile", bind(&AccountRoutes::get_profile));
    s.Patch("/_wallet/profile", bind(&AccountRoutes::update_profile));
    s.Post("/_wallet/login/oauth", bind(&AccountRoutes::login_oauth));
    s.Post("/_wallet/oauth/link", bind(&AccountRoutes::oauth_link));
    s.Post("/_wallet/oauth/unlink", bind(&AccountRoutes::oauth_unlink));
    s.Get("/_wallet/oauth/accounts", bind(&AccountRoutes::oauth_accounts));
    s.Post("/_wallet/password-reset/request", bind(&AccountRoutes::reset_request));
    s.Post("/_wallet/password-reset/confirm", bind(&AccountRoutes::reset_confirm));
    s.Post("/_wallet/email/verify/send", bind(&AccountRoutes::verify_send));
    s.Post("/_wallet/email/verify/confirm", bind(&AccountRoutes::verify_confirm));
    s.Get("/_wallet/mfa/status", bind(&AccountRoutes::mfa_status));
    s.Post("/_wallet/mfa/enroll", bind(&AccountRoutes::mfa_enroll));
    s.Post("/_wallet/mfa/verify", bind(&AccountRoutes::mfa_verify));
    s.Post("/_wallet/mfa/disable", bind(&AccountRoutes::mfa_disable));
    s.Get("/_wallet/subscription", bind(&AccountRoutes::get_subscription));
    s.Post("/_wallet/upgrade", bind(&AccountRoutes::upgrade));
    // Answers the checkout_url that upgrade hands out. It takes no lock because it touches no
    // state, and the id is not looked up, so a path of letters, digits and underscores is enough
    // to get the page.
    s.Get(R"(/checkout/([A-Za-z0-9_]+))", [](const Req&, Res& res) {
      res.set_content("<!doctype html><title>Checkout</title><p>Checkout</p>", "text/html");
    });
    s.Post("/_wallet/revoke", bind(&AccountRoutes::revoke_token));
  }

 private:
  using Handler = void (AccountRoutes::*)(const Req&, Res&);

  // Every handler runs under the state lock. The object holds only
  // references to the service, so each handler keeps its own copy.
  httplib::Server::Handler bind(Handler h) const {
    // The lambda is mutable because the handlers are non-const members and run on the copy it
    // holds. The lock covers the whole handler, including authenticate and create_user, so a
    // handler can look something up and change it later without another handler that takes this
    // lock stepping in between.
    return [self = *this, h](const Req& req, Res& res) mutable {
      std::lock_guard lock(self.state_.mutex);
      (self.*h)(req, res);
    };
  }

  // Throws std::out_of_range for an id without an account, so pass ids that come from authenticate
  // or from the state's own maps.
  User& user(const std::string& id) { return state_.auth.users_by_id.at(id); }
  // Unlike user(), this makes an empty profile when the account has none yet, so even a read such
  // as get_profile may add an entry.
  AccountProfile& profile(const std::string& id) { return state_.account.profiles[id]; }

  void get_profile(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    const User& u = user(*uid);
    const AccountProfile& p = profile(*uid);
    // Unset values go out as explicit nulls instead of being left out, so the set of members is
    // the same for each account. An empty e-mail string is how an account without an address is
    // stored, hence the test for empty here.
    json out = {{"id", u.user_id},
                {"username", u.username},
                {"tier", u.tier},
                {"email", u.email.empty() ? json(nullptr) : json(u.email)},
                {"display_name", p.display_name ? json(*p.display_name) : json(nullptr)},
                {"avatar_url", p.avatar_url ? json(*p.avatar_url) : json(nullptr)},
                {"auth_provider", p.auth_provider},
                {"login_count", p.login_count},
                {"last_login_at", p.last_login_at ? json(*p.last_login_at) : json(nullptr)},
                {"email_verified", p.email_verified},
                {"created", p.created},
                {"subscription", subscription_of(u)}};
    FakeService::send_json(res, out);
  }

  void update_profile(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    if (!text_members(*body, {"email", "display_name", "avatar_url", "current_password_hash", "new_password_hash"},
                      false, res))
      return;
    User& u = user(*uid);
    AccountProfile& p = profile(*uid);
    // The password is settled before the other fields are written, so a 403 leaves the whole
    // account unchanged even when the same request also carries a new e-mail or name.
    if (auto next = text(*body, "new_password_hash")) {
      // A missing current_password_hash gives nullopt, which differs from every string and is
      // therefore refused. An account made by login_oauth has an empty digest, so it has to send
      // an empty string here to set its first password.
      if (text(*body, "current_password_hash") != u.password_hash) {
        problem(res, 403, "invalid_password", "Current password is incorrect");
        return;
      }
      u.password_hash = *next;
    }
    json updated = json::array();
    if (auto email = text(*body, "email")) {
      u.email = *email;
      // The earlier verification was for the previous address, so the flag drops back to 0 until
      // verify_confirm sets it again. This happens even when the address sent equals the old one.
      p.email_verified = 0;
      updated.push_back("email");
    }
    if (auto name = text(*body, "display_name")) {
      p.display_name = *name;
      updated.push_back("display_name");
    }
    if (auto avatar = text(*body, "avatar_url")) {
      p.avatar_url = *avatar;
      updated.push_back("avatar_url");
    }
    if (body->contains("new_password_hash")) updated.push_back("password");
    FakeService::send_json(res, {{"updated", updated}});
  }

  // The fake provider knows every non-empty credential; the credential text
  // itself names the provider account.
  std::optional<std::string> provider_account(const json& body, Res& res) {
    // Both calls must pass before the code below indexes the body: on a const json, operator[]
    // with an absent key is undefined behaviour, and the first call guarantees that "provider" and
    // "token" exist as strings.
    if (!text_members(body, {"provider", "token"}, true, res) || !text_members(body, {"display_name"}, false, res))
      return std::nullopt;
    // Here null is refused as well, because the member is present but not a boolean; the text
    // fields accept null as absent. The value is only checked and does not change the result.
    if (body.contains("is_access_token") && !body["is_access_token"].is_boolean()) {
      problem(res, 400, "invalid_body", "Field must be a boolean: is_access_token");
      return std::nullopt;
    }
    if (body["provider"] != "github") {
      problem(res, 400, "unsupported_provider", "Unsupported identity provider");
      return std::nullopt;
    }
    std::string token = body["token"];
    if (token.empty()) {
      problem(res, 401, "invalid_oauth_token", "The provider did not accept the credential");
      return std::nullopt;
    }
    return token;
  }

  // Searches the links of all users and returns a copy of the owner's id. There is at most one
  // owner as long as links are added the way login_oauth and oauth_link do it, both of which call
  // this before adding one.
  std::optional<std::string> linked_user(const std::string& provider, const std::string& account) {
    for (const auto& [uid, links] : state_.account.links)
      for (const auto& l : links)
        if (l.provider == provider && l.provider_user == account) return uid;
    return std::nullopt;
  }

  void login_oauth(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto account = provider_account(*body, res);
    if (!account) return;
    std::string provider = (*body)["provider"];
    bool created = false;
    std::string token;
    auto uid = linked_user(provider, *account);
    // A known provider account just gets one more token. Its profile's provider and display name
    // are left alone, so a display_name in the request counts only at the first sign-in.
    if (uid) {
      token = service_.new_id("zorv_tok_");
      state_.auth.user_id_by_token[token] = *uid;
    } else {
      std::string name = *account;
      // The provider account's name becomes the username, with the provider put in front when it
      // is taken: if "alice" exists, the new account is "github_alice".
      if (state_.auth.user_id_by_name.contains(name)) name = provider + "_" + name;
      // The empty digest marks an account without a password, which the password sign-in route
      // refuses outright. create_user returns just the token, so the id is fetched by name on the
      // next line.
      token = service_.create_user(name, "");
      uid = state_.auth.user_id_by_name.at(name);
      created = true;
      AccountProfile& p = profile(*uid);
      p.auth_provider = provider;
      p.display_name = text(*body, "display_name");
      state_.account.links[*uid].push_back({provider, *account, "2024-06-01T12:00:00Z"});
    }
    const User& u = user(*uid);
    state_.account.record_sign_in(u.user_id, iso_now());
    FakeService::send_json(res, {{"api_token", token},
                                 {"user_id", u.user_id},
                                 {"username", u.username},
                                 {"tier", u.tier},
                                 {"token_expires_in", 86400},
                                 {"new_account", created}});
  }

  void oauth_link(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto account = provider_account(*body, res);
    if (!account) return;
    std::string provider = (*body)["provider"];
    auto owner = linked_user(provider, *account);
    // Linking an account the caller already owns is not an error: no second entry is added and the
    // answer is the same as the first time. A conflict arises only when the owner is somebody
    // else.
    if (owner && *owner != *uid) {
      problem(res, 409, "oauth_account_linked", "That provider account is linked to another user");
      return;
    }
    if (!owner) state_.account.links[*uid].push_back({provider, *account, "2024-06-01T12:00:00Z"});
    FakeService::send_json(res, {{"linked", true}, {"provider", provider}, {"provider_user", *account}});
  }

  void oauth_unlink(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body || !text_members(*body, {"provider"}, true, res)) return;
    auto& links = state_.account.links[*uid];
    // Removes all links of that provider at once: with two github accounts linked, both go. A
    // later login_oauth with one of them finds no owner and makes a new account.
    auto removed = std::erase_if(links, [&](const OAuthLink& l) { return l.provider == (*body)["provider"]; });
    if (removed == 0) {
      problem(res, 404, "oauth_link_not_found", "No linked account for that provider");
      return;
    }
    FakeService::send_json(res, {{"unlinked", true}, {"provider", (*body)["provider"]}});
  }

  void oauth_accounts(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    // Starts as an array so that an account without links answers with an empty list and not null.
    json accounts = json::array();
    for (const auto& l : state_.account.links[*uid])
      accounts.push_back({{"provider", l.provider}, {"provider_user", l.provider_user}, {"linked_at", l.linked_at}});
    FakeService::send_json(res, {{"accounts", accounts}});
  }

  // Answers the same whether or not an account matched, so the answer
  // tells nobody which names exist.
  void reset_request(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body || !text_members(*body, {"username", "email"}, false, res)) return;
    std::optional<std::string> uid;
    for (auto key : {"username", "email"}) {
      auto wanted = text(*body, key);
      // Empty text is skipped because accounts without an address store an empty e-mail, and an
      // empty value would match one of them. The test of uid makes the first match win, so
      // "username" goes before "email".
      if (!wanted || wanted->empty() || uid) continue;
      // Each value is tried as a username and then as an e-mail address, whichever member it came
      // in, so an address typed into the username field also finds its account.
      if (auto it = state_.auth.user_id_by_name.find(*wanted); it != state_.auth.user_id_by_name.end())
        uid = it->second;
      for (const auto& [id, u] : state_.auth.users_by_id)
        if (!uid && u.email == *wanted) uid = id;
    }
    // The token is put in the state and left out of the answer; a test reads it from there to go
    // on to reset_confirm.
    if (uid) state_.account.reset_tokens[service_.new_id("rst_")] = *uid;
    FakeService::send_json(res, {{"message", "If an account exists, a reset link has been sent."}});
  }

  void reset_confirm(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body || !text_members(*body, {"token", "new_password_hash"}, true, res)) return;
    auto it = state_.account.reset_tokens.find((*body)["token"]);
    if (it == state_.account.reset_tokens.end()) {
      problem(res, 400, "invalid_reset_token", "The reset link is invalid or has expired");
      return;
    }
    // The digest is written before the token is erased, because the account id lives in the entry
    // that the iterator points to. Erasing it makes the token good for one reset.
    user(it->second).password_hash = (*body)["new_password_hash"];
    state_.account.reset_tokens.erase(it);
    FakeService::send_json(res, {{"reset", true}});
  }

  void verify_send(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    if (user(*uid).email.empty()) {
      problem(res, 400, "no_email", "The account has no e-mail address");
      return;
    }
    // The token goes into the state and not into the answer. Each call adds another one, and
    // earlier tokens stay usable until verify_confirm spends them.
    state_.account.verify_tokens[service_.new_id("vfy_")] = *uid;
    FakeService::send_json(res, {{"sent", true}});
  }

  void verify_confirm(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body || !text_members(*body, {"token"}, true, res)) return;
    auto it = state_.account.verify_tokens.find((*body)["token"]);
    if (it == state_.account.verify_tokens.end()) {
      problem(res, 400, "invalid_verification_token", "The verification link is invalid or has expired");
      return;
    }
    profile(it->second).email_verified = 1;
    state_.account.verify_tokens.erase(it);
    FakeService::send_json(res, {{"verified", true}});
  }

  void mfa_status(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    // Indexing adds a default entry for an account that never enrolled. That does no harm, since
    // sign-in looks at the enabled flag and not at whether an entry exists.
    const MfaState& m = state_.account.mfa[*uid];
    FakeService::send_json(res, {{"mfa_enabled", m.enabled},
                                 {"recovery_codes_remaining",
                                  m.enabled ? json(m.recovery_codes.size()) : json(nullptr)}});
  }

  void mfa_enroll(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    MfaState& m = state_.account.mfa[*uid];
    if (m.enabled) {
      problem(res, 409, "mfa_already_enabled", "Two-factor authentication is already on");
      return;
    }
    // Enrolment stays pending until mfa_verify accepts a first code, so sign-in is unaffected if
    // the user gives up halfway. Enrolling again replaces the pending secret and its eight
    // recovery codes, and codes from the earlier secret stop matching.
    m.pending_secret = new_totp_secret();
    m.pending_recovery_codes.clear();
    for (int i = 0; i < 8; ++i) m.pending_recovery_codes.push_back(random_hex(8));
    FakeService::send_json(res, {{"secret", *m.pending_secret},
                                 {"uri", otpauth_uri("ZoRV", user(*uid).username, *m.pending_secret)},
                                 {"recovery_codes", m.pending_recovery_codes}});
  }

  void mfa_verify(const Req& req, Res& res) {
    // This route must let in a token still waiting for its second factor, or nobody with
    // two-factor on could finish signing in. The same route also completes an enrolment.
    auto uid = service_.authenticate(req, res, FakeService::SecondFactor::pending_allowed);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body || !text_members(*body, {"code"}, true, res)) return;
    MfaState& m = state_.account.mfa[*uid];
    std::string code = (*body)["code"];
    if (!m.enabled && !m.pending_secret) {
      problem(res, 400, "mfa_not_enrolled", "Two-factor authentication is not set up");
      return;
    }
    bool activating = !m.enabled;
    std::int64_t now = state_.account.now();
    // The first code of an enrolment has to come from the authenticator, which proves the secret
    // was stored there; recovery codes count only once two-factor is on. The earlier check
    // guarantees pending_secret holds a value when activating.
    if (!(activating ? accepts_code(m, *m.pending_secret, code, now) : accepts_sign_in_code(m, code, now))) {
      problem(res, 400, "invalid_mfa_code", "Invalid code");
      return;
    }
    if (activating) {
      m.enabled = true;
      m.secret = *m.pending_secret;
      m.recovery_codes = std::move(m.pending_recovery_codes);
      // A moved-from vector is valid but its contents are unspecified, so it is cleared
      // explicitly.
      m.pending_recovery_codes.clear();
      m.pending_secret.reset();
    }
    // Lifts the hold that the login route put on this token. When activating, the token is
    // normally not in the set, and erasing an absent key does nothing.
    state_.auth.second_factor_pending.erase(req.get_header_value("X-ZoRV-Token"));
    FakeService::send_json(res, {{"verified", true}, {"mfa_activated", activating}});
  }

  void mfa_disable(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body || !text_members(*body, {"password_hash", "code"}, true, res)) return;
    MfaState& m = state_.account.mfa[*uid];
    if (!m.enabled) {
      problem(res, 400, "mfa_not_enabled", "Two-factor authentication is not on");
      return;
    }
    if ((*body)["password_hash"] != user(*uid).password_hash) {
      problem(res, 403, "invalid_password", "Password is incorrect");
      return;
    }
    // Comes after the password check because an accepted code is used up: a wrong password
    // therefore does not cost the user a code. Calling accepts_code directly means recovery codes
    // are not taken here.
    if (!accepts_code(m, m.secret, (*body)["code"].get<std::string>(), state_.account.now())) {
      problem(res, 400, "invalid_mfa_code", "Invalid code");
      return;
    }
    // Replacing the whole state drops the secret, the recovery codes and the last used step
    // together, so a later enrolment starts afresh.
    m = MfaState{};
    FakeService::send_json(res, {{"mfa_enabled", false}});
  }

  void get_subscription(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    const User& u = user(*uid);
    const Plan* plan = find_plan(u.tier);
    json out = {{"tier", u.tier}, {"subscription", subscription_of(u)}};
    // A tier that is not in kPlans, such as one a test made up, gets an answer without price and
    // plan.
    if (plan) {
      out["price"] = plan->price;
      out["plan"] = {{"name", plan->name}, {"interval", plan->interval}};
    }
    FakeService::send_json(res, out);
  }

  // Payment happens on the checkout page, so the tier itself stays as it is.
  void upgrade(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body || !text_members(*body, {"tier"}, true, res)) return;
    std::string tier = (*body)["tier"];
    // "free" is in the table but cannot be bought, so it is refused like an unknown name. Moving
    // from "pro" to "budget" is allowed, since only the current tier is turned down below.
    if (tier == "free" || !find_plan(tier)) {
      problem(res, 400, "invalid_tier", "Unknown plan: " + tier);
      return;
    }
    if (tier == user(*uid).tier) {
      problem(res, 409, "already_subscribed", "The account is already on this plan");
      return;
    }
    // The checkout page is the fake's own, on loopback like the fake itself.
    FakeService::send_json(res, {{"checkout_url", service_.url() + "/checkout/" + service_.new_id("cs_")},
                                 {"tier", tier}});
  }

  // Revokes one of the caller's own API tokens, or a key the caller handed
  // out for one of their references.
  void revoke_token(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body || !text_members(*body, {"token"}, true, res)) return;
    std::string token = (*body)["token"];
    // Looked up first, because a revoked API token is gone from user_id_by_token and a repeated
    // request would otherwise end in the 404.
    if (state_.account.revoked_tokens.contains(token)) {
      FakeService::send_json(res, {{"revoked", false}, {"note", "Token was already revoked"}});
      return;
    }
    if (auto it = state_.auth.user_id_by_token.find(token);
        it != state_.auth.user_id_by_token.end() && it->second == *uid) {
      // The token may be the very one that signed this request; the answer still goes out, and the
      // next request with it fails to authenticate. The insert uses the local copy because the
      // iterator is invalid after the erase.
      state_.auth.user_id_by_token.erase(it);
      state_.account.revoked_tokens.insert(token);
      FakeService::send_json(res, {{"revoked", true}, {"note", "API token revoked"}});
      return;
    }
    for (auto& grant : state_.wallet.grants) {
      // Both the key and the owner must match, so a live token of another user gets the same 404
      // as one that does not exist.
      if (grant.zorvw_token != token || grant.owner_user_id != *uid) continue;
      // Catches a key whose grant is marked revoked although the key itself is not in
      // revoked_tokens.
      if (grant.revoked) {
        FakeService::send_json(res, {{"revoked", false}, {"note", "Token was already revoked"}});
        return;
      }
      grant.revoked = true;
      state_.account.revoked_tokens.insert(token);
      FakeService::send_json(res, {{"revoked", true}, {"note", "Key for " + grant.ref_name + " revoked"}});
      return;
    }
    problem(res, 404, "token_not_found", "No such token");
  }

  FakeService& service_;
  FakeState& state_;
};

}  // namespace

// The temporary is gone after this statement; the handlers live on through the copies made in
// bind, whose references require the service to outlive them.
void register_account_routes(FakeService& service) { AccountRoutes(service).install(); }

}  // namespace zorv::fake
