// Registration, sign-in and token rotation. Accounts keep the password
// digest the page computed; the fake compares digests, as the service does.

#include "fake_service/fake_service.h"

namespace zorv::fake {

namespace {

using nlohmann::json;
using Req = httplib::Request;
using Res = httplib::Response;

// Comes to 2,592,000 seconds. The routes here only report it to the page and store no expiry with
// the token.
constexpr std::uint64_t kTokenLifetime = 30 * 24 * 3600;  // seconds

// Capital letters are refused too. Digests are compared as plain text at sign-in, so a single
// spelling keeps equal digests equal.
bool is_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

struct Credentials {
  std::string username;
  std::string password_hash;
};

std::optional<Credentials> credentials(const Req& req, Res& res) {
  auto body = FakeService::json_body(req, res);
  if (!body) return std::nullopt;
  auto username = body->find("username");
  auto hash = body->find("password_hash");
  // Null and non-text members are refused along with missing ones, which is what lets the
  // conversions below succeed: turning a non-string json into std::string throws.
  if (username == body->end() || !username->is_string() || hash == body->end() || !hash->is_string()) {
    problem(res, 400, "invalid_input", "username and password_hash are required");
    return std::nullopt;
  }
  return Credentials{*username, *hash};
}

class AuthRoutes {
 public:
  explicit AuthRoutes(FakeService& service) : service_(service), state_(service.state()) {}

  void install() {
    auto& s = service_.server();
    s.Post("/_wallet/register", bind(&AuthRoutes::register_user));
    s.Post("/_wallet/login", bind(&AuthRoutes::login));
    s.Post("/_wallet/rotate-token", bind(&AuthRoutes::rotate));
  }

 private:
  // The object holds only references, so each handler keeps its own copy.
  httplib::Server::Handler bind(void (AuthRoutes::*handler)(const Req&, Res&)) const {
    // Takes no lock, so each handler has to lock the state itself before touching it. That lets
    // the input checks run without holding up other requests.
    return [self = *this, handler](const Req& req, Res& res) mutable { (self.*handler)(req, res); };
  }

  void register_user(const Req& req, Res& res) {
    auto c = credentials(req, res);
    if (!c) return;
    if (c->username.empty() || c->username.size() > 64) {
      problem(res, 400, "invalid_input", "Username must be 1 to 64 characters");
      return;
    }
    if (!is_digest(c->password_hash)) {
      problem(res, 400, "invalid_input", "password_hash must be 64 lower-case hexadecimal digits");
      return;
    }
    // The name check and create_user share one lock. Released in between, two registrations for
    // the same name could both find it free.
    std::lock_guard lock(state_.mutex);
    if (state_.auth.user_id_by_name.contains(c->username)) {
      problem(res, 409, "username_taken", "Username already taken");
      return;
    }
    std::string token = service_.create_user(c->username, c->password_hash);
    // create_user returns only the token, so the new account is fetched through its name; the tier
    // it was given then decides the limits in the answer.
    const User& u = state_.auth.users_by_id.at(state_.auth.user_id_by_name.at(c->username));
    PlanLimits plan = plan_limits(u.tier);
    FakeService::send_json(res,
                           {{"user_id", u.user_id},
                            {"username", u.username},
                            {"tier", u.tier},
                            {"api_token", token},
                            {"token_expires_in", kTokenLifetime},
                            {"limits",
                             {{"requests_per_day", plan.requests_per_day},
                              {"secrets", plan.secrets},
                              {"tokens", plan.tokens},
                              {"devices", plan.devices}}},
                            {"price", plan.price}},
                           201);
  }

  void login(const Req& req, Res& res) {
    auto c = credentials(req, res);
    if (!c) return;
    std::lock_guard lock(state_.mutex);
    auto id = state_.auth.user_id_by_name.find(c->username);
    // Accounts made through an identity provider have no digest to match.
    if (id == state_.auth.user_id_by_name.end() || state_.auth.users_by_id.at(id->second).password_hash.empty() ||
        state_.auth.users_by_id.at(id->second).password_hash != c->password_hash) {
      // An unknown name, an account without a password and a wrong digest all get the same answer,
      // so the page cannot tell them apart.
      problem(res, 401, "invalid_credentials", "Invalid username or password");
      return;
    }
    const User& u = state_.auth.users_by_id.at(id->second);
    std::string token = service_.new_id("zorv_tok_");
    // Adds a token beside the account's existing ones, so signing in on a second device does not
    // sign out the first.
    state_.auth.user_id_by_token[token] = u.user_id;
    state_.account.record_sign_in(u.user_id, iso_now());
    json answer = {{"user_id", u.user_id},     {"username", u.username},
                   {"tier", u.tier},           {"api_token", token},
                   {"token_expires_in", kTokenLifetime}, {"display_name", u.username}};
    // The page then asks for the code, which the account routes verify.
    if (auto mfa = state_.account.mfa.find(u.user_id); mfa != state_.account.mfa.end() && mfa->second.enabled) {
      answer["mfa_required"] = true;
      // The token is handed out already but put on hold: authenticate refuses it except on the
      // verifying route, which takes it out of this set once a code is accepted.
      state_.auth.second_factor_pending.insert(token);
    }
    FakeService::send_json(res, answer);
  }

  void rotate(const Req& req, Res& res) {
    // The default second-factor rule applies, so a token still waiting for its code cannot be
    // exchanged for one without the hold.
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    // Drops just the token that signed this request; the account's other tokens keep working. The
    // new one is stored under the same lock, so no handler holding it sees the account between the
    // two.
    state_.auth.user_id_by_token.erase(req.get_header_value("X-ZoRV-Token"));
    std::string token = service_.new_id("zorv_tok_");
    state_.auth.user_id_by_token[token] = *uid;
    FakeService::send_json(res,
                           {{"api_token", token}, {"token_expires_in", kTokenLifetime}, {"previous_token_revoked", true}});
  }

  FakeService& service_;
  FakeState& state_;
};

}  // namespace

// The AuthRoutes object lasts for this statement only; the handlers run on the copies that bind
// made.
void register_auth_routes(FakeService& service) { AuthRoutes(service).install(); }

}  // namespace zorv::fake
