/*
 * Runs the account commands (profile, identity provider, password reset, e-mail check, two-factor,
 * subscription) against a fake wallet service and checks both ends of each call. A test usually
 * stores a session with sign_in or use_session, issues a command through call, and then compares
 * the request the service logged or the text the page gets. The first tests are driven by tables:
 * they pin request shape, argument refusals, answer parsing and error mapping, often with canned
 * answers planted at the service. The later ones let the fake service keep real account state and
 * walk it through whole sequences, so the order of their calls matters. That state is shared with
 * the service and guarded by its mutex, which the fixture's helpers take before touching it.
 */
#include "commands/user.h"

#include <gtest/gtest.h>

#include "commands/wallet_fixture.h"
#include "fake_service/totp.h"

namespace zorv {
namespace {

using fake::Canned;
using testing::Answer;

using testing::kNotLoggedIn;
// The digest the test accounts start with. After sign_in the account "alice" is expected to hold
// this value, so it also serves as the correct current password wherever a command asks for one.
constexpr const char* kHash = testing::kPasswordHash;

// Adds locked access to the fake service's records, for checking effects that no answer shows and
// for fetching tokens that a user would get by mail.
class UserCommandsTest : public testing::WalletServiceTest {
 protected:
  // Goes from name to id to record under the lock and returns a copy, so the caller can inspect it
  // after the lock is gone. An unknown name makes at() throw, which fails the test instead of
  // adding an empty user.
  fake::User user(const std::string& name) {
    std::lock_guard lock(service.state().mutex);
    auto& auth = service.state().auth;
    return auth.users_by_id.at(auth.user_id_by_name.at(name));
  }

  // Runs f on the account state while the mutex is held. The plain auto return type drops
  // references, so what f returns is copied out before the lock is released; a pointer or iterator
  // into the state would not be protected that way.
  template <class F>
  auto with_account_state(F f) {
    std::lock_guard lock(service.state().mutex);
    return f(service.state().account);
  }
};

// One command call and the exact request it must cause. The body is compared as text, so the order
// of its keys counts as well as their values.
struct RequestCase {
  const char* command;
  const char* args;
  const char* method;
  const char* target;
  bool token_header;
  const char* body;  // nullptr: no body at all
};

// Every command's request as the service receives it. The public routes
// carry no token even while a session is stored.
const RequestCase kRequests[] = {
    {"get_profile", "{}", "GET", "/_wallet/profile", true, nullptr},
    {"update_profile", "{}", "PATCH", "/_wallet/profile", true, "{}"},
    {"update_profile",
     R"({"new_password_hash":"n","current_password_hash":"c","avatar_url":"a","display_name":"d","email":"e"})",
     "PATCH", "/_wallet/profile", true,
     R"({"email":"e","display_name":"d","avatar_url":"a","current_password_hash":"c","new_password_hash":"n"})"},
    {"update_profile", R"({"email":null,"display_name":"Alice"})", "PATCH", "/_wallet/profile", true,
     R"({"display_name":"Alice"})"},
    {"update_profile", R"({"email":""})", "PATCH", "/_wallet/profile", true, R"({"email":""})"},
    {"update_profile", R"({"email":"a@b.c","unknown":1})", "PATCH", "/_wallet/profile", true, R"({"email":"a@b.c"})"},
    {"login_oauth", R"({"token":"code1","provider":"github"})", "POST", "/_wallet/login/oauth", false,
     R"({"provider":"github","token":"code1"})"},
    {"login_oauth", R"({"provider":"github","token":"t","is_access_token":false})", "POST", "/_wallet/login/oauth",
     false, R"({"provider":"github","token":"t","is_access_token":false})"},
    {"login_oauth", R"({"provider":"github","token":"t","is_access_token":null,"display_name":null})", "POST",
     "/_wallet/login/oauth", false, R"({"provider":"github","token":"t"})"},
    {"login_oauth", R"({"display_name":"Ann","is_access_token":true,"token":"t","provider":"github"})", "POST",
     "/_wallet/login/oauth", false, R"({"provider":"github","token":"t","is_access_token":true,"display_name":"Ann"})"},
    {"oauth_link", R"({"provider":"github","token":"t","is_access_token":true})", "POST", "/_wallet/oauth/link", true,
     R"({"provider":"github","token":"t","is_access_token":true})"},
    {"oauth_unlink", R"({"provider":"github"})", "POST", "/_wallet/oauth/unlink", true, R"({"provider":"github"})"},
    {"oauth_accounts", "{}", "GET", "/_wallet/oauth/accounts", true, nullptr},
    {"password_reset_request", R"({"email":"alice"})", "POST", "/_wallet/password-reset/request", false,
     R"({"email":"alice"})"},
    {"password_reset_request", R"({"email":"a@b.c","username":"alice"})", "POST", "/_wallet/password-reset/request",
     false, R"({"username":"alice","email":"a@b.c"})"},
    {"password_reset_request", R"({"email":null,"username":null})", "POST", "/_wallet/password-reset/request", false,
     "{}"},
    {"password_reset_request", "{}", "POST", "/_wallet/password-reset/request", false, "{}"},
    {"password_reset_confirm", R"({"new_password_hash":"h","token":"rst_1"})", "POST",
     "/_wallet/password-reset/confirm", false, R"({"token":"rst_1","new_password_hash":"h"})"},
    {"email_verify_send", "{}", "POST", "/_wallet/email/verify/send", true, "{}"},
    {"email_verify_confirm", R"({"token":"vfy_1"})", "POST", "/_wallet/email/verify/confirm", false,
     R"({"token":"vfy_1"})"},
    {"mfa_status", "{}", "GET", "/_wallet/mfa/status", true, nullptr},
    {"mfa_enroll", R"({"ignored":true})", "POST", "/_wallet/mfa/enroll", true, "{}"},
    {"mfa_verify", R"({"code":"012345"})", "POST", "/_wallet/mfa/verify", true, R"({"code":"012345"})"},
    {"mfa_verify", R"({"code":"ab\"c"})", "POST", "/_wallet/mfa/verify", true, R"({"code":"ab\"c"})"},
    {"mfa_disable", R"({"code":"000111","password_hash":"d1"})", "POST", "/_wallet/mfa/disable", true,
     R"({"password_hash":"d1","code":"000111"})"},
    {"get_subscription", "{}", "GET", "/_wallet/subscription", true, nullptr},
    {"upgrade", R"({"tier":"pro"})", "POST", "/_wallet/upgrade", true, R"({"tier":"pro"})"},
    {"upgrade", R"({"tier":"enterprise"})", "POST", "/_wallet/upgrade", true, R"({"tier":"enterprise"})"},
};

// The answers are ignored here; what counts is the request, whether or not the service accepts it.
// All rows share one session and the token is read once, so the oauth_link row, which follows the
// login_oauth rows, also fails if a login changes the stored token.
TEST_F(UserCommandsTest, EachCommandSendsItsRequest) {
  std::string token = sign_in();
  for (const auto& c : kRequests) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // Empties the log so that the size check below counts this row's requests alone; a command
    // that sent a second request would fail it.
    service.clear_requests();
    call(c.command, c.args);
    auto requests = service.requests();
    // Stops the test on a wrong count, since the next line indexes the first entry.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    // The header lookup yields an optional, so a missing header compares unequal to the token
    // instead of raising an error. For public routes the header must be absent altogether; an
    // empty one would fail too.
    if (c.token_header) EXPECT_EQ(r.header("X-ZoRV-Token"), token);
    else EXPECT_FALSE(r.header("X-ZoRV-Token").has_value());
    // An empty object and no body are different cases: update_profile with no arguments still
    // sends "{}" marked as JSON, while get_profile sends nothing. The content type is checked just
    // where a body is expected.
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.body, "");
    }
  }
}

// These are the commands whose rows in kRequests expect the token header. Nothing ties the two
// lists together, so a new command that needs a session has to be entered in both.
const char* const kAuthenticated[] = {"get_profile", "update_profile", "oauth_link", "oauth_unlink", "oauth_accounts",
                                       "email_verify_send", "mfa_status", "mfa_enroll", "mfa_verify", "mfa_disable",
                                       "get_subscription", "upgrade"};

// Arguments that satisfy every command of this group.
constexpr const char* kAllArgs =
    R"({"provider":"github","token":"t","code":"123456","password_hash":"h","tier":"pro","new_password_hash":"h"})";

// No session is stored in this test. The arguments are complete for each command, so the refusal
// can come from the missing session alone and not from a missing key.
TEST_F(UserCommandsTest, WithoutSessionAuthenticatedCommandsSendNothing) {
  for (const char* command : kAuthenticated) {
    SCOPED_TRACE(command);
    auto e = error_of(call(command, kAllArgs));
    EXPECT_EQ(e["code"], "unknown");
    EXPECT_EQ(e["message"], kNotLoggedIn);
    EXPECT_TRUE(e["fix_command"].is_null());
  }
  // The log is not cleared inside the loop, so one check at the end covers all the commands.
  EXPECT_TRUE(service.requests().empty());
}

// Takes the routes a signed-out user needs through to success, so that the missing session is
// shown to be no obstacle. The account is created directly at the service, because no sign-in may
// happen here.
TEST_F(UserCommandsTest, PublicCommandsWorkWithoutSession) {
  service.create_user("bob", kHash);
  // The "email" argument carries a user name, and the request still finds bob: the reset token
  // made here changes his digest further down.
  Answer reset = call("password_reset_request", R"({"email":"bob"})");
  ASSERT_TRUE(reset.ok()) << reset.text;
  EXPECT_EQ(reset.text, R"({"message":"If an account exists, a reset link has been sent."})");

  // The answer does not reveal the token, so it is read from the service's state. One reset has
  // been requested so far, which makes the first key the right one.
  std::string reset_token = with_account_state([](auto& a) { return a.reset_tokens.begin()->first; });
  Answer confirm = call("password_reset_confirm", nlohmann::json{{"token", reset_token}, {"new_password_hash", "n1"}}.dump());
  ASSERT_TRUE(confirm.ok()) << confirm.text;
  EXPECT_EQ(confirm.text, R"({"reset":true})");
  EXPECT_EQ(user("bob").password_hash, "n1");

  Answer login = call("login_oauth", R"({"provider":"github","token":"octocat"})");
  ASSERT_TRUE(login.ok()) << login.text;
  EXPECT_EQ(login.value()["username"], "octocat");

  // A verification token belongs to no session: the link in the mail works anywhere.
  with_account_state([&](auto& a) { return a.verify_tokens["vfy_x"] = user("bob").user_id; });
  Answer verify = call("email_verify_confirm", R"({"token":"vfy_x"})");
  ASSERT_TRUE(verify.ok()) << verify.text;
  EXPECT_EQ(verify.text, R"({"verified":true})");

  // The log has been kept since the start of the test, so this looks at each request made above,
  // the successful ones with a session in their answer included.
  for (const auto& r : service.requests()) EXPECT_FALSE(r.header("X-ZoRV-Token").has_value()) << r.path;
}

struct ArgCase {
  const char* command;
  const char* args;
  const char* key;     // the argument the refusal names
  const char* reason;  // the start of the reason after the key and command
};

// Checks which argument is named when several are bad. It follows the command's own order, not the
// alphabet or the order in the JSON: mfa_disable with a numeric password_hash and a numeric code
// names password_hash, and login_oauth with a numeric token but no provider names provider. Null
// passes for an optional argument, as with email in update_profile, but is a wrong type for a
// required one, as with tier in upgrade.
TEST_F(UserCommandsTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  sign_in();
  const ArgCase cases[] = {
      {"update_profile", R"({"email":5})", "email", "invalid type: number"},
      {"update_profile", R"({"email":null,"display_name":true})", "display_name", "invalid type: boolean"},
      {"update_profile", R"({"new_password_hash":1,"avatar_url":{}})", "avatar_url", "invalid type: object"},
      {"login_oauth", R"({"provider":"github"})", "token", "command login_oauth missing required key token"},
      {"login_oauth", R"({"token":1})", "provider", "command login_oauth missing required key provider"},
      {"login_oauth", R"({"provider":"github","token":"t","is_access_token":"true"})", "is_access_token",
       "invalid type: string"},
      {"login_oauth", R"({"provider":"github","token":"t","is_access_token":1})", "is_access_token",
       "invalid type: number"},
      {"oauth_link", R"({"provider":"github","token":"t","display_name":3})", "display_name", "invalid type: number"},
      {"oauth_link", R"({"provider":7,"token":7})", "provider", "invalid type: number"},
      {"oauth_unlink", "{}", "provider", "command oauth_unlink missing required key provider"},
      {"password_reset_request", R"({"username":1,"email":2})", "username", "invalid type: number"},
      {"password_reset_request", R"({"email":["a"]})", "email", "invalid type: array"},
      {"password_reset_confirm", R"({"token":"t"})", "new_password_hash",
       "command password_reset_confirm missing required key new_password_hash"},
      {"password_reset_confirm", R"({"token":5,"new_password_hash":"h"})", "token", "invalid type: number"},
      {"email_verify_confirm", "{}", "token", "command email_verify_confirm missing required key token"},
      {"mfa_verify", R"({"code":123456})", "code", "invalid type: number"},
      {"mfa_disable", R"({"password_hash":1,"code":2})", "password_hash", "invalid type: number"},
      {"mfa_disable", R"({"password_hash":"h"})", "code", "command mfa_disable missing required key code"},
      {"upgrade", R"({"tier":null})", "tier", "invalid type: null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Answer a = call(c.command, c.args);
    // A bad argument is rejected with plain text, a different kind of answer from the error
    // objects with code and message that the other failure tests read through error_of.
    ASSERT_EQ(a.kind, Answer::Kind::RejectedText) << a.text;
    // For the last row this gives "invalid args `tier` for command `upgrade`: invalid type: null".
    // It is matched as a prefix, so the end of a longer reason stays free.
    std::string head = std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " + c.reason;
    EXPECT_TRUE(a.text.starts_with(head)) << a.text;
  }
  // The log was not cleared after sign_in, so this check also relies on sign_in leaving no request
  // in it.
  EXPECT_TRUE(service.requests().empty());
}

// A raw answer body and the exact text the command must turn it into. Both the pass-through test
// and the profile test use it.
struct ServedCase {
  const char* body;
  const char* page_gets;  // nullptr: the call fails with a parse error
};

// Every command that hands the service's answer on: the value reaches the
// page whole, object keys in ascending order.
TEST_F(UserCommandsTest, FreeAnswersReachThePageUnchanged) {
  sign_in();
  // get_profile is left out on purpose of the table's rule: it rebuilds its answer as a fixed
  // record and has a test of its own.
  struct Route {
    const char* command;
    const char* args;
    const char* method;
    const char* path;
  } routes[] = {
      {"update_profile", "{}", "PATCH", "/_wallet/profile"},
      {"login_oauth", R"({"provider":"github","token":"t"})", "POST", "/_wallet/login/oauth"},
      {"oauth_link", R"({"provider":"github","token":"t"})", "POST", "/_wallet/oauth/link"},
      {"oauth_unlink", R"({"provider":"github"})", "POST", "/_wallet/oauth/unlink"},
      {"oauth_accounts", "{}", "GET", "/_wallet/oauth/accounts"},
      {"password_reset_request", "{}", "POST", "/_wallet/password-reset/request"},
      {"password_reset_confirm", R"({"token":"t","new_password_hash":"h"})", "POST", "/_wallet/password-reset/confirm"},
      {"email_verify_send", "{}", "POST", "/_wallet/email/verify/send"},
      {"email_verify_confirm", R"({"token":"t"})", "POST", "/_wallet/email/verify/confirm"},
      {"mfa_status", "{}", "GET", "/_wallet/mfa/status"},
      {"mfa_enroll", "{}", "POST", "/_wallet/mfa/enroll"},
      {"mfa_verify", R"({"code":"1"})", "POST", "/_wallet/mfa/verify"},
      {"mfa_disable", R"({"password_hash":"h","code":"1"})", "POST", "/_wallet/mfa/disable"},
      {"get_subscription", "{}", "GET", "/_wallet/subscription"},
      {"upgrade", R"({"tier":"pro"})", "POST", "/_wallet/upgrade"},
  };
  // The answer is parsed and written again, not copied as text. Surrounding whitespace therefore
  // goes, -1.5e3 comes back as -1500.0, and of two equal keys the last value wins at each level:
  // "a" ends as 3 and the inner "k" as 2. A second value after the first, as in "{} {}", makes the
  // whole body invalid.
  const ServedCase answers[] = {
      {R"({"z":1,"mfa_enabled":true,"nested":{"y":[3,{"b":1,"a":2}],"x":null}})",
       R"({"mfa_enabled":true,"nested":{"x":null,"y":[3,{"a":2,"b":1}]},"z":1})"},
      {"  true\n", "true"},
      {"null", "null"},
      {"[]", "[]"},
      {R"("done")", R"("done")"},
      {"-1.5e3", "-1500.0"},
      {"", nullptr},
      {"{", nullptr},
      {"{} {}", nullptr},
      {R"({"a":1,"o":{"k":1,"k":2},"a":3})", R"({"a":3,"o":{"k":2}})"},
      {"<html>ok</html>", nullptr},
  };
  // Each route is tried with each body, so a command that started to interpret its answer, or to
  // demand an object, would stand out against the others.
  for (const auto& r : routes) {
    for (const auto& s : answers) {
      SCOPED_TRACE(std::string(r.command) + " answered " + s.body);
      // Despite its name, fail also plants successful answers. The count of 1 matches the single
      // call that follows, so nothing planted is left over for the next round.
      service.fail(r.method, r.path, testing::answer(s.body), 1);
      Answer a = call(r.command, r.args);
      if (s.page_gets) {
        ASSERT_TRUE(a.ok()) << a.text;
        EXPECT_EQ(a.text, s.page_gets);
      } else {
        auto e = error_of(a);
        EXPECT_EQ(e["code"], "unknown");
        // The part after the prefix is the parser's own wording and is left open.
        EXPECT_TRUE(e["message"].get<std::string>().starts_with("Parse error: ")) << e;
      }
    }
  }
}

// Unlike the commands above, get_profile reads the answer into a typed record and writes it out in
// a fixed field order. Unknown keys are dropped, and a missing or mistyped required field fails
// the whole call.
TEST_F(UserCommandsTest, ProfileIsWrittenAsTheTwelveFieldRecord) {
  sign_in();
  // The refused rows each break one rule. The integers must be written as integers within 64
  // signed bits, so 3.0, true and 9223372036854775808 (one above the maximum) fail. A repeated
  // "id" fails here, although pass-through commands accept repeated keys. An optional field may be
  // null or absent, but a number as email is an error.
  const ServedCase cases[] = {
      // Every field, keys in another order, plus keys the page never sees.
      {R"({"subscription":{"status":"active","plan":"pro"},"created":"2024-01-01","email_verified":1,
          "last_login_at":"2024-06-01","login_count":42,"auth_provider":"github","avatar_url":"https://a/x.png",
          "display_name":"Alice","email":"a@b.c","tier":"pro","username":"alice","id":"usr_1","extra":{"k":1},"z":null})",
       R"({"id":"usr_1","username":"alice","tier":"pro","email":"a@b.c","display_name":"Alice",)"
       R"("avatar_url":"https://a/x.png","auth_provider":"github","login_count":42,"last_login_at":"2024-06-01",)"
       R"("email_verified":1,"created":"2024-01-01","subscription":{"plan":"pro","status":"active"}})"},
      // Optional fields absent or null are written as null.
      {R"({"id":"u","username":"n","tier":"free","auth_provider":"password","login_count":0,"email_verified":0,
          "created":"c","email":null,"subscription":null})",
       R"({"id":"u","username":"n","tier":"free","email":null,"display_name":null,"avatar_url":null,)"
       R"("auth_provider":"password","login_count":0,"last_login_at":null,"email_verified":0,"created":"c",)"
       R"("subscription":null})"},
      // Any value serves as subscription; the integers keep their range.
      {R"({"id":"u","username":"n","tier":"free","auth_provider":"p","login_count":-9223372036854775808,
          "email_verified":9223372036854775807,"created":"c","subscription":[1,"x",true]})",
       R"({"id":"u","username":"n","tier":"free","email":null,"display_name":null,"avatar_url":null,)"
       R"("auth_provider":"p","login_count":-9223372036854775808,"last_login_at":null,)"
       R"("email_verified":9223372036854775807,"created":"c","subscription":[1,"x",true]})"},
      {R"({"id":"u","username":"n","tier":"free","auth_provider":"p","email_verified":0,"created":"c"})", nullptr},
      {R"({"id":"u","username":"n","tier":"free","auth_provider":"p","login_count":1,"email_verified":true,"created":"c"})",
       nullptr},
      {R"({"id":"u","username":"n","tier":"free","auth_provider":"p","login_count":3.0,"email_verified":0,"created":"c"})",
       nullptr},
      {R"({"id":"u","username":"n","tier":"free","auth_provider":"p","login_count":9223372036854775808,"email_verified":0,"created":"c"})",
       nullptr},
      {R"({"id":1,"username":"n","tier":"free","auth_provider":"p","login_count":1,"email_verified":0,"created":"c"})",
       nullptr},
      {R"({"id":"u","username":"n","tier":"free","auth_provider":"p","login_count":1,"email_verified":0,"created":"c","email":5})",
       nullptr},
      {R"({"id":"u","id":"u","username":"n","tier":"free","auth_provider":"p","login_count":1,"email_verified":0,"created":"c"})",
       nullptr},
      {R"({"id":"u","username":"n","tier":"free","auth_provider":"p","login_count":1,"email_verified":0,"created":"c"}x)",
       nullptr},
      {"[]", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    service.fail("GET", "/_wallet/profile", testing::answer(c.body), 1);
    Answer a = call("get_profile");
    if (c.page_gets) {
      ASSERT_TRUE(a.ok()) << a.text;
      // Compared as text, because the field order is part of what is tested; parsing into a JSON
      // object that sorts its keys would hide a change.
      EXPECT_EQ(a.text, c.page_gets);
    } else {
      auto e = error_of(a);
      EXPECT_EQ(e["code"], "unknown");
      EXPECT_TRUE(e["message"].get<std::string>().starts_with("Parse error: ")) << e;
    }
  }
}

// A canned refusal from the service, with the code, message and suggested fix the page must see
// for it.
struct FailureCase {
  const char* command;
  const char* args;
  const char* method;
  const char* path;
  Canned answer;
  const char* code;
  const char* message;
  const char* fix;  // nullptr: null
};

TEST_F(UserCommandsTest, ServiceRefusalsBecomeTheMappedErrors) {
  sign_in();
  // The rows cover three sources of detail. A problem document supplies its own sentence, as in
  // "Tier not allowed: Plan not offered"; a body of another type is quoted as it stands, as in
  // "API error 500: <html>down</html>"; and with a bare status a fixed text is used. The bare 404
  // has no detail to add, so its message ends right after the colon and space.
  const FailureCase cases[] = {
      {"upgrade", R"({"tier":"pro"})", "POST", "/_wallet/upgrade",
       Canned::problem(403, "https://zorv.dev/problems/tier_not_allowed", "Plan not offered"), "tier_not_allowed",
       "Tier not allowed: Plan not offered", "Upgrade your plan."},
      {"get_profile", "{}", "GET", "/_wallet/profile",
       Canned::problem(401, "https://zorv.dev/problems/invalid_api_token", "Token expired"), "unknown",
       "Authentication failed: Token expired", nullptr},
      {"update_profile", "{}", "PATCH", "/_wallet/profile", Canned::bare(401), "unknown",
       "Authentication failed. Try: zorv cloud enable", nullptr},
      {"login_oauth", R"({"provider":"github","token":"t"})", "POST", "/_wallet/login/oauth",
       Canned{500, "<html>down</html>", "text/html"}, "unknown", "API error 500: <html>down</html>", nullptr},
      {"mfa_status", "{}", "GET", "/_wallet/mfa/status", Canned{403, "plan too small", "text/plain"},
       "tier_not_allowed", "Tier not allowed: plan too small", "Upgrade your plan."},
      {"oauth_accounts", "{}", "GET", "/_wallet/oauth/accounts", Canned::bare(429), "unknown",
       "Rate limited. Try again shortly.", nullptr},
      {"get_subscription", "{}", "GET", "/_wallet/subscription", Canned::bare(503), "unknown",
       "Service temporarily unavailable.", nullptr},
      {"email_verify_send", "{}", "POST", "/_wallet/email/verify/send", Canned::bare(404), "device_not_found",
       "Device not found: ", "Check registered devices."},
  };
  // Takes the session file's bytes before the first refusal. The rows include two 401 answers, the
  // case in which dropping the stored token would be most tempting.
  std::ifstream before(*env.config_dir / "session.json");
  std::string session((std::istreambuf_iterator<char>(before)), {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    service.fail(c.method, c.path, c.answer, 1);
    auto e = error_of(call(c.command, c.args));
    EXPECT_EQ(e["code"], c.code);
    EXPECT_EQ(e["message"], c.message);
    // A missing fix must arrive as JSON null, not as an empty string, so it is tested separately
    // from the text comparison.
    if (c.fix) EXPECT_EQ(e["fix_command"], c.fix);
    else EXPECT_TRUE(e["fix_command"].is_null());
  }
  // Not even a refused token makes these commands touch the stored session.
  std::ifstream after(*env.config_dir / "session.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), session);
}

// The service is stopped after sign_in, not before: get_profile needs a stored session, or it
// would end with the not-logged-in error and never try the network. The second command covers the
// public routes.
TEST_F(UserCommandsTest, NoAnswerIsANetworkError) {
  sign_in();
  service.stop();
  for (const char* command : {"get_profile", "password_reset_request"}) {
    SCOPED_TRACE(command);
    auto e = error_of(call(command));
    EXPECT_EQ(e["code"], "unknown");
    EXPECT_TRUE(e["message"].get<std::string>().starts_with("Network error: ")) << e;
  }
}

// ---- The account's life at the fake service, through the commands ------

TEST_F(UserCommandsTest, ProfileChangesAndEmailVerification) {
  // Follows the address from absent, to set but unverified, to verified. The flag is a number in
  // the profile, hence the comparisons with 0 and 1.
  sign_in();
  Answer fresh = call("get_profile");
  ASSERT_TRUE(fresh.ok()) << fresh.text;
  auto p = fresh.value();
  EXPECT_EQ(p["username"], "alice");
  EXPECT_EQ(p["tier"], "free");
  EXPECT_TRUE(p["email"].is_null());
  EXPECT_EQ(p["auth_provider"], "password");

  auto e = error_of(call("email_verify_send"));
  EXPECT_EQ(e["message"], "The account has no e-mail address");

  ASSERT_TRUE(call("update_profile", R"({"email":"alice@example.com","display_name":"Alice"})").ok());
  p = call("get_profile").value();
  EXPECT_EQ(p["email"], "alice@example.com");
  EXPECT_EQ(p["display_name"], "Alice");
  EXPECT_EQ(p["email_verified"], 0);

  Answer sent = call("email_verify_send");
  ASSERT_TRUE(sent.ok()) << sent.text;
  // Taking the first key relies on the earlier, refused email_verify_send having left no token
  // behind.
  std::string token = with_account_state([](auto& a) { return a.verify_tokens.begin()->first; });
  // The wrong token is tried while the real one is outstanding, which shows that a failed attempt
  // does not use it up.
  e = error_of(call("email_verify_confirm", R"({"token":"wrong"})"));
  EXPECT_EQ(e["message"], "The verification link is invalid or has expired");
  ASSERT_TRUE(call("email_verify_confirm", nlohmann::json{{"token", token}}.dump()).ok());
  EXPECT_EQ(call("get_profile").value()["email_verified"], 1);
  // The token is spent.
  EXPECT_EQ(error_of(call("email_verify_confirm", nlohmann::json{{"token", token}}.dump()))["code"], "unknown");
}

TEST_F(UserCommandsTest, PasswordChangeNeedsTheCurrentDigest) {
  // The refused attempt comes first, and the stored digest is read straight from the service to
  // show that it changed nothing; the second attempt then starts from the same digest.
  sign_in();
  auto e = error_of(call("update_profile", R"({"current_password_hash":"wrong","new_password_hash":"n2"})"));
  EXPECT_EQ(e["code"], "unknown");
  EXPECT_EQ(e["message"], "Current password is incorrect");
  EXPECT_EQ(user("alice").password_hash, kHash);

  Answer changed = call("update_profile",
                        nlohmann::json{{"current_password_hash", kHash}, {"new_password_hash", "n2"}}.dump());
  ASSERT_TRUE(changed.ok()) << changed.text;
  // The answer names what was changed as "password", not by the argument's name, and does not list
  // the current digest that was sent along.
  EXPECT_EQ(changed.text, R"({"updated":["password"]})");
  EXPECT_EQ(user("alice").password_hash, "n2");
}

TEST_F(UserCommandsTest, PasswordResetWithASpentOrUnknownToken) {
  service.create_user("bob", kHash);
  // A name nobody has gets the same answer and no token.
  Answer nobody = call("password_reset_request", R"({"email":"nobody"})");
  ASSERT_TRUE(nobody.ok());
  EXPECT_TRUE(with_account_state([](auto& a) { return a.reset_tokens.empty(); }));

  ASSERT_TRUE(call("password_reset_request", R"({"username":"bob"})").ok());
  std::string token = with_account_state([](auto& a) { return a.reset_tokens.begin()->first; });
  // The same argument text is sent twice, so the one thing that differs at the second call is that
  // the token has been spent.
  std::string args = nlohmann::json{{"token", token}, {"new_password_hash", "n3"}}.dump();
  ASSERT_TRUE(call("password_reset_confirm", args).ok());
  auto e = error_of(call("password_reset_confirm", args));
  EXPECT_EQ(e["message"], "The reset link is invalid or has expired");
  EXPECT_EQ(user("bob").password_hash, "n3");
}

// The codes of RFC 6238's SHA-1 table, cut to six digits.
TEST(FakeTotpTest, MatchesTheReferenceCodes) {
  // The secret is given in base32, the form an authenticator app takes; the remark beside it shows
  // the bytes it stands for.
  const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
  // The time needs 64 bits: the last row, 20000000000, does not fit in 32. The second and third
  // rows are two seconds apart but lie on either side of a step boundary at 1111111110, so their
  // codes differ.
  const struct {
    std::int64_t time;
    const char* code;
  } rows[] = {{59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"},
              {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  // A step is 30 seconds, and totp_step returns the step a code belongs to, not the current one.
  // For time 59 the code is of step 1. Checked at 89, in step 2, it is still accepted and gives 1;
  // checked at 149, in step 4, it is three steps old and gives nothing.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.time);
    EXPECT_EQ(fake::totp_code(secret, r.time), r.code);
    EXPECT_EQ(fake::totp_step(secret, r.code, r.time + 30), r.time / 30);
    EXPECT_EQ(fake::totp_step(secret, r.code, r.time + 90), std::nullopt);
  }
  EXPECT_EQ(fake::totp_code("not base32!", 59), std::nullopt);
}

// Creating the account does not count as a sign-in, so the first login must bring the counter to
// 1. The loop variable doubles as the expected count.
TEST_F(UserCommandsTest, EverySignInIsCountedAndStampedInTheProfile) {
  service.create_user("alice", kHash);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    auto login = ok("login", nlohmann::json{{"username", "alice"}, {"password_hash", kHash}}.dump());
    // Each round stores the token just issued, so the profile is read through the newest session.
    use_session(login["api_token"], "alice");
    auto profile = ok("get_profile");
    EXPECT_EQ(profile["login_count"], n);
    ASSERT_TRUE(profile["last_login_at"].is_string()) << profile;
    EXPECT_TRUE(profile["last_login_at"].get<std::string>().ends_with("Z")) << profile;
  }
  // A login with a wrong digest must not be counted. The session from the second round is still
  // stored, so the profile can be read afterwards and must still say 2.
  EXPECT_EQ(error_of(call("login", nlohmann::json{{"username", "alice"}, {"password_hash", "0"}}.dump()))["code"],
            "unknown");
  EXPECT_EQ(ok("get_profile")["login_count"], 2);
}

TEST_F(UserCommandsTest, TwoFactorEnrolmentUseAndDisable) {
  // A code is good once: each use below comes a step after the one before.
  std::int64_t now = fake::unix_now();
  with_account_state([&](auto& a) { a.now = [&now] { return now; }; });
  sign_in();
  EXPECT_EQ(call("mfa_status").text, R"({"mfa_enabled":false,"recovery_codes_remaining":null})");
  EXPECT_EQ(error_of(call("mfa_verify", R"({"code":"123456"})"))["message"], "Two-factor authentication is not set up");

  Answer enrol = call("mfa_enroll");
  ASSERT_TRUE(enrol.ok()) << enrol.text;
  auto en = enrol.value();
  std::string secret = en["secret"];
  EXPECT_EQ(en["uri"], "otpauth://totp/ZoRV:alice?secret=" + secret + "&issuer=ZoRV&algorithm=SHA1&digits=6&period=30");
  // Stops the test if the count is off, because the first two codes are picked by index below.
  ASSERT_EQ(en["recovery_codes"].size(), 8u);
  // Reads the clock when called, so it gives a fresh code after each advance. The stale code below
  // is fixed text from ten steps back, well outside the accepted drift.
  auto code_now = [&] { return nlohmann::json{{"code", *fake::totp_code(secret, now)}}.dump(); };
  auto stale = nlohmann::json{{"code", *fake::totp_code(secret, now - 300)}}.dump();

  for (const std::string& wrong : {stale, std::string(R"({"code":"abcdef"})")}) {
    auto e = error_of(call("mfa_verify", wrong));
    EXPECT_EQ(e["code"], "unknown");
    EXPECT_EQ(e["message"], "Invalid code");
  }
  // A recovery code does not switch two-factor on.
  std::string recovery = en["recovery_codes"][0];
  // The same recovery code is sent three more times in this test: refused before activation,
  // accepted once after it, then refused as spent.
  std::string args = nlohmann::json{{"code", recovery}}.dump();
  EXPECT_EQ(error_of(call("mfa_verify", args))["message"], "Invalid code");

  EXPECT_EQ(call("mfa_verify", code_now()).text, R"({"mfa_activated":true,"verified":true})");
  // Still eight codes, so the recovery code refused during enrolment was not used up by that
  // attempt.
  EXPECT_EQ(call("mfa_status").text, R"({"mfa_enabled":true,"recovery_codes_remaining":8})");
  EXPECT_EQ(error_of(call("mfa_enroll"))["message"], "Two-factor authentication is already on");

  // The sign-in's second step takes the authenticator's code, or a recovery code once.
  now += 30;
  EXPECT_EQ(call("mfa_verify", code_now()).text, R"({"mfa_activated":false,"verified":true})");
  // The recovery code works in the same step in which the authenticator's code has just been used;
  // it has its own once-only rule. The count below falls from 8 to 7 and the repeated attempt does
  // not lower it again.
  EXPECT_EQ(call("mfa_verify", args).text, R"({"mfa_activated":false,"verified":true})");
  EXPECT_EQ(error_of(call("mfa_verify", args))["message"], "Invalid code");
  EXPECT_EQ(call("mfa_status").value()["recovery_codes_remaining"], 7);

  // Moves to an unused step, since the code of the previous one was spent on the sign-in check
  // above.
  now += 30;
  std::string current = *fake::totp_code(secret, now);
  std::string other_recovery = en["recovery_codes"][1];
  // Switching off needs the right password and an authenticator code together; an unspent recovery
  // code is not enough. The first row pairs a wrong password with the valid code, and that same
  // code must still work in the final call, so a refusal on the password must not spend it.
  const struct {
    std::string hash;
    std::string code;
    const char* message;
  } refusals[] = {
      {"0000", current, "Password is incorrect"},
      {kHash, *fake::totp_code(secret, now - 300), "Invalid code"},
      {kHash, other_recovery, "Invalid code"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.code);
    auto refused = error_of(call("mfa_disable", nlohmann::json{{"password_hash", r.hash}, {"code", r.code}}.dump()));
    EXPECT_EQ(refused["message"], r.message);
  }
  Answer off = call("mfa_disable", nlohmann::json{{"password_hash", kHash}, {"code", current}}.dump());
  ASSERT_TRUE(off.ok()) << off.text;
  EXPECT_EQ(call("mfa_status").value()["mfa_enabled"], false);
}

// RFC 6238, 5.2: a code is accepted once. A code of the step already used,
// or of an earlier step still within the drift, is refused for sign-in,
// for switching off, and for the enrolment's first code alike.
TEST_F(UserCommandsTest, AnAuthenticatorCodeIsGoodOnce) {
  // Places the clock ten seconds into a step, whenever the test runs: 1234 becomes 41 * 30 + 10 =
  // 1240. Adding 30 then always lands at the same point of the next step.
  std::int64_t now = fake::unix_now() / 30 * 30 + 10;
  with_account_state([&](auto& a) { a.now = [&now] { return now; }; });
  sign_in();
  std::string secret = ok("mfa_enroll")["secret"];
  // Takes the time as an argument, unlike the helper of the previous test, so a code can be made
  // for a step other than the service's current one.
  auto code_at = [&](std::int64_t t) { return nlohmann::json{{"code", *fake::totp_code(secret, t)}}.dump(); };
  auto disable_at = [&](std::int64_t t) {
    return nlohmann::json{{"password_hash", kHash}, {"code", *fake::totp_code(secret, t)}}.dump();
  };
  // Switched on with the next step's code, which the drift allows.
  ASSERT_TRUE(call("mfa_verify", code_at(now + 30)).ok());
  // With the clock at 1240 the current step is 41 and enrolment used step 42. Both codes here are
  // within the drift, yet neither is later than step 42, so both are refused. The argument texts
  // are built now, before the clock moves.
  const struct {
    const char* command;
    std::string args;
  } refused[] = {
      {"mfa_verify", code_at(now + 30)},   // the same step again
      {"mfa_verify", code_at(now)},        // an earlier step, still within the drift
      {"mfa_disable", disable_at(now + 30)},
      {"mfa_disable", disable_at(now)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(error_of(call(r.command, r.args))["message"], "Invalid code");
  }
  // In the example the clock is now in step 42 and the code is of step 43, later than the last one
  // used, so it passes once and fails when repeated.
  now += 30;
  EXPECT_EQ(call("mfa_verify", code_at(now + 30)).text, R"({"mfa_activated":false,"verified":true})");
  EXPECT_EQ(error_of(call("mfa_verify", code_at(now + 30)))["message"], "Invalid code");
  // The clock reaches step 43, whose code was already spent ahead of time by mfa_verify.
  // mfa_disable refuses it, so the two commands share one record of the last used step; the code
  // of step 44 is accepted.
  now += 30;
  EXPECT_EQ(error_of(call("mfa_disable", disable_at(now)))["message"], "Invalid code");
  EXPECT_TRUE(call("mfa_disable", disable_at(now + 30)).ok());
}

// The label and the issuer are percent-encoded: an authenticator reading
// the address must find the secret whatever the user name holds.
TEST_F(UserCommandsTest, TheProvisioningAddressEncodesTheUserName) {
  // Letters, digits and ". _ - ~" stay as they are, and other bytes become % and two hex digits.
  // Left unencoded, the "?" in the third name would begin the query early and put a false secret
  // ahead of the real one. The name with an umlaut is UTF-8, so that one letter becomes two
  // encoded bytes, C3 and BC.
  const struct {
    const char* username;
    const char* label;
  } rows[] = {
      {"alice", "alice"},
      {"al ice", "al%20ice"},
      {"who?secret=AAAA", "who%3Fsecret%3DAAAA"},
      {"a&b#c", "a%26b%23c"},
      {"a:b/c+d%", "a%3Ab%2Fc%2Bd%25"},
      {"j\xc3\xbcrg", "j%C3%BCrg"},
      {"x.y_z-1~", "x.y_z-1~"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.username);
    // Each row gets its own account and session, since the secret belongs to the account and the
    // user name is what goes into the label.
    use_session(service.create_user(r.username, kHash), r.username);
    auto en = ok("mfa_enroll");
    std::string secret = en["secret"];
    EXPECT_EQ(en["uri"], std::string("otpauth://totp/ZoRV:") + r.label + "?secret=" + secret +
                             "&issuer=ZoRV&algorithm=SHA1&digits=6&period=30");
  }
}

// Begins without a session: the first login_oauth creates the account. Later steps depend on the
// link it leaves at the service, both for recognising the same user again and for refusing carol.
TEST_F(UserCommandsTest, IdentityProviderSignInLinkAndUnlink) {
  Answer first = call("login_oauth", R"({"provider":"github","token":"octocat","display_name":"Octo"})");
  ASSERT_TRUE(first.ok()) << first.text;
  auto a = first.value();
  EXPECT_EQ(a["new_account"], true);
  EXPECT_EQ(a["username"], "octocat");

  // The answer's token is a working session.
  use_session(a["api_token"], "alice");
  EXPECT_EQ(call("oauth_accounts").value()["accounts"][0]["provider_user"], "octocat");
  auto profile = call("get_profile").value();
  EXPECT_EQ(profile["auth_provider"], "github");
  EXPECT_EQ(profile["display_name"], "Octo");

  // The same credential now finds the existing account: the user id stays the same, but the
  // sign-in issues a new token.
  auto again = call("login_oauth", R"({"provider":"github","token":"octocat"})").value();
  EXPECT_EQ(again["new_account"], false);
  EXPECT_EQ(again["user_id"], a["user_id"]);
  EXPECT_NE(again["api_token"], a["api_token"]);

  EXPECT_EQ(error_of(call("login_oauth", R"({"provider":"gitlab","token":"x"})"))["message"],
            "Unsupported identity provider");
  EXPECT_EQ(error_of(call("login_oauth", R"({"provider":"github","token":""})"))["message"],
            "The provider did not accept the credential");

  // Another account cannot take the link; its own link comes and goes.
  sign_in("carol");
  // The refused attempt must leave nothing behind, which is why carol's list is expected to hold
  // exactly one entry after her own link succeeds.
  EXPECT_EQ(error_of(call("oauth_link", R"({"provider":"github","token":"octocat"})"))["message"],
            "That provider account is linked to another user");
  ASSERT_TRUE(call("oauth_link", R"({"provider":"github","token":"carol-gh","is_access_token":true})").ok());
  EXPECT_EQ(call("oauth_accounts").value()["accounts"].size(), 1u);
  EXPECT_EQ(call("oauth_unlink", R"({"provider":"github"})").text, R"({"provider":"github","unlinked":true})");
  EXPECT_EQ(call("oauth_accounts").text, R"({"accounts":[]})");

  // A "not_found" problem type is reported as a device error, like every
  // other one.
  auto e = error_of(call("oauth_unlink", R"({"provider":"github"})"));
  EXPECT_EQ(e["code"], "device_not_found");
  EXPECT_EQ(e["message"], "Device not found: No linked account for that provider");
}

// The answer is compared as text, with its keys in ascending order; the price is a string and a
// missing subscription is written as null.
TEST_F(UserCommandsTest, SubscriptionAndUpgrade) {
  sign_in();
  EXPECT_EQ(call("get_subscription").text,
            R"({"plan":{"interval":"forever","name":"Free"},"price":"0","subscription":null,"tier":"free"})");

  Answer up = call("upgrade", R"({"tier":"pro"})");
  ASSERT_TRUE(up.ok()) << up.text;
  std::string checkout = up.value()["checkout_url"];
  ASSERT_TRUE(checkout.starts_with(service.url() + "/checkout/cs_")) << checkout;
  // A plain HTTP client plays the browser. It sends no wallet token, so the checkout page has to
  // open without a session.
  httplib::Client browser(service.url());
  // The client already knows the host, so the service's address is cut off and the path remains.
  // The check above guarantees that the address is there to cut.
  auto page = browser.Get(checkout.substr(service.url().size()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  // Plan names are judged by the service: the command passes "enterprise" on, as its row in
  // kRequests shows, and the refusal comes back as the service's message.
  for (const char* tier : {"free", "enterprise"}) {
    SCOPED_TRACE(tier);
    EXPECT_EQ(error_of(call("upgrade", nlohmann::json{{"tier", tier}}.dump()))["message"],
              std::string("Unknown plan: ") + tier);
  }

  // An answer without checkout_url must also reach the page as it is; the command does not insist
  // on that field.
  service.fail("POST", "/_wallet/upgrade", testing::answer(R"({"status":"pending"})"), 1);
  EXPECT_EQ(call("upgrade", R"({"tier":"budget"})").text, R"({"status":"pending"})");
}

}  // namespace
}  // namespace zorv
