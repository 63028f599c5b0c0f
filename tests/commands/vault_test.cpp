/*
 * Drives the vault commands through the dispatch and checks both ends: what the page gets back and
 * which request reached the fake service. Where a reply needs a set shape, a test queues a canned
 * answer with service.fail and the next matching call uses it up; the limit and whole-life tests
 * queue nothing and let the service's own routes answer. sign_in has to come before a call that
 * should reach the service, because it creates the account and stores the session. Service,
 * directory and token belong to the fixture object, so they are new for each test.
 */
#include "commands/vault.h"

#include "commands/wallet_fixture.h"

namespace zorv {
namespace {

using fake::Canned;
using testing::answer;
using testing::Exchange;
using testing::ExpectedRequest;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class VaultTest : public testing::WalletServiceTest {};

// expect_exchange compares whole texts, so member order counts as well as content. The add request
// goes out in a set order with ref_name first, while the other bodies are sorted by name. The
// caller's order makes no difference: the first update row gives secret_value before ref_name and
// still sends ref_name first.
TEST_F(VaultTest, EachCommandSendsItsRequestAndHandsOnItsRecord) {
  // Answers are cut down to the record: in the first row `extra`, `provider` and `enabled` are
  // dropped, and refs come out as a, b though the service sent b, a. `limits` is passed on whole
  // with its keys sorted, and a null there stays null. An unknown argument is dropped too, as in
  // the first add. The remove row uses 4294967295, the largest count that fits in 32 unsigned
  // bits.
  const Exchange cases[] = {
      {"list_refs", "{}", {"GET", "/_wallet/refs", true, std::nullopt},
       R"({"tier":"free","extra":1,"refs":{"b":{"expires":"2030-01-01T00:00:00Z","token_id":"t2","provider":"x","enabled":false},"a":{"token_id":"t1","expires":""}},"limits":{"z":1,"a":[{"y":1,"b":2}]}})",
       R"({"refs":{"a":{"token_id":"t1","expires":""},"b":{"token_id":"t2","expires":"2030-01-01T00:00:00Z"}},"tier":"free","limits":{"a":[{"b":2,"y":1}],"z":1}})"},
      {"list_refs", "{}", {"GET", "/_wallet/refs", true, std::nullopt}, R"({"refs":{},"tier":"pro","limits":null})",
       R"({"refs":{},"tier":"pro","limits":null})"},
      {"add",
       R"({"inject_method":"header","upstream_url":"https://api.openai.com","provider":"openai","secret_value":"sk-1","ref_name":"oa","unknown":1})",
       {"POST", "/_wallet/add", true,
        R"({"ref_name":"oa","secret_value":"sk-1","provider":"openai","upstream_url":"https://api.openai.com","inject_method":"header"})"},
       R"({"zorvw_token":"zorvw_oa_1","ref_name":"oa","created_at":"now"})", R"({"ref_name":"oa","zorvw_token":"zorvw_oa_1"})"},
      {"add",
       R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m","route_device_id":"d1","route_via_device":false,"refresh_config":{"z":0,"a":[]},"refresh_token":"rt","extra_headers":{"X-B":"2","X-A":"1"},"inject_format":"Bearer {}","inject_header":"Authorization"})",
       {"POST", "/_wallet/add", true,
        R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m","inject_header":"Authorization","inject_format":"Bearer {}","extra_headers":{"X-A":"1","X-B":"2"},"refresh_token":"rt","refresh_config":{"a":[],"z":0},"route_via_device":false,"route_device_id":"d1"})"},
       R"({"ref_name":"r","zorvw_token":"k"})", R"({"ref_name":"r","zorvw_token":"k"})"},
      // Null is absent; false, 0, "" and empty containers are values.
      {"add",
       R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m","inject_header":null,"refresh_config":null,"extra_headers":{},"route_device_id":""})",
       {"POST", "/_wallet/add", true,
        R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m","extra_headers":{},"route_device_id":""})"},
       R"({"ref_name":"r","zorvw_token":"k"})", R"({"ref_name":"r","zorvw_token":"k"})"},
      {"add",
       R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m","refresh_config":0})",
       {"POST", "/_wallet/add", true,
        R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m","refresh_config":0})"},
       R"({"ref_name":"r","zorvw_token":"k"})", R"({"ref_name":"r","zorvw_token":"k"})"},
      {"remove", R"({"ref_name":"oa"})", {"POST", "/_wallet/remove", true, R"({"ref_name":"oa"})"},
       R"({"tokens_revoked":4294967295,"removed":"oa","grants":[]})", R"({"removed":"oa","tokens_revoked":4294967295})"},
      {"update", R"({"secret_value":"s2","ref_name":"oa"})",
       {"POST", "/_wallet/update", true, R"({"ref_name":"oa","secret_value":"s2"})"},
       R"({"ref_name":"oa","updated":true,"at":"x"})", R"({"updated":true,"ref_name":"oa"})"},
      {"update", R"({"ref_name":"oa","secret_value":"s2","upstream_url":"u","provider":"openai","inject_method":null})",
       {"POST", "/_wallet/update", true, R"({"provider":"openai","ref_name":"oa","secret_value":"s2","upstream_url":"u"})"},
       R"({"updated":false,"ref_name":"oa"})", R"({"updated":false,"ref_name":"oa"})"},
      {"ref_toggle", R"({"ref_name":"oa","enabled":false})",
       {"POST", "/_wallet/ref/toggle", true, R"({"enabled":false,"ref_name":"oa"})"},
       R"({"toggled_at":"2025-01-01T00:00:00Z","enabled":false,"ref_name":"oa","by":"me"})",
       R"({"ref_name":"oa","enabled":false,"toggled_at":"2025-01-01T00:00:00Z"})"},
      {"ref_rename", R"({"old_name":"a","new_name":"b"})",
       {"POST", "/_wallet/ref/rename", true, R"({"new_name":"b","old_name":"a"})"},
       R"({"grants_revoked":2,"tokens_revoked":1,"zorvw_token":"zorvw_b","new_name":"b","old_name":"a","x":null})",
       R"({"old_name":"a","new_name":"b","zorvw_token":"zorvw_b","tokens_revoked":1,"grants_revoked":2})"},
      // Names are sent as they stand; only the service may refuse them.
      {"ref_rename", R"({"old_name":"","new_name":""})",
       {"POST", "/_wallet/ref/rename", true, R"({"new_name":"","old_name":""})"},
       R"({"old_name":"","new_name":"","zorvw_token":"","tokens_revoked":0,"grants_revoked":0})",
       R"({"old_name":"","new_name":"","zorvw_token":"","tokens_revoked":0,"grants_revoked":0})"},
  };
  // Each row expects the token header to equal the token stored here.
  sign_in();
  // Each row queues one answer and makes one call that uses it up, so nothing is left over for the
  // next row.
  for (const auto& c : cases) expect_exchange(c);
}

// A refusal names one argument even when more are wrong. The fourth row has numbers for both
// ref_name and secret_value and lacks provider, yet only ref_name is named. Types are not
// converted, so the string "true" is no boolean. For a required argument null is a wrong type and
// not a missing key, whereas null for an optional one counts as absent.
TEST_F(VaultTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    const char* args;
    const char* refusal;
  } cases[] = {
      {"add", R"({"ref_name":"r","secret_value":"s","inject_method":"m"})",
       "invalid args `provider` for command `add`: command add missing required key provider"},
      {"add", R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m","extra_headers":{"X":1}})",
       "invalid args `extra_headers` for command `add`: invalid type: number, expected a string"},
      {"add", R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m","route_via_device":"true"})",
       "invalid args `route_via_device` for command `add`: invalid type: string, expected a boolean"},
      {"add", R"({"ref_name":1,"secret_value":2})", "invalid args `ref_name` for command `add`: invalid type: number, expected a string"},
      {"ref_toggle", R"({"ref_name":"r","enabled":"true"})",
       "invalid args `enabled` for command `ref_toggle`: invalid type: string, expected a boolean"},
      {"ref_toggle", R"({"ref_name":"r"})",
       "invalid args `enabled` for command `ref_toggle`: command ref_toggle missing required key enabled"},
      {"ref_rename", R"({"new_name":"b"})",
       "invalid args `old_name` for command `ref_rename`: command ref_rename missing required key old_name"},
      {"remove", R"({"ref_name":null})", "invalid args `ref_name` for command `remove`: invalid type: null, expected a string"},
      {"update", R"({"ref_name":"r","secret_value":"s","provider":3})",
       "invalid args `provider` for command `update`: invalid type: number, expected a string"},
  };
  // With a session in place, an empty request log cannot be put down to a missing login. sign_in
  // writes to the service's state directly and so leaves no request in the log itself.
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    testing::Answer a = call(c.name, c.args);
    // A bad argument is answered with plain text, a different kind from the Rejected answers that
    // error_of turns into JSON.
    EXPECT_EQ(a.kind, testing::Answer::Kind::RejectedText);
    EXPECT_EQ(a.text, c.refusal);
  }
  // Checked once after the loop: the log is not cleared in between, so a request from any row
  // would show here.
  EXPECT_TRUE(service.requests().empty());
}

// Every row is answered with status 200, so the failure comes from reading the body. A missing
// `limits` fails although a null one is accepted, and a map may not be sent as a list. Counts must
// be whole numbers from 0 to 4294967295, so 4294967296, -1 and 1.0 are all refused. Text after the
// closing brace, a repeated `tier` and an empty body fail as well.
TEST_F(VaultTest, AnswersThatDoNotFitTheRecordAreParseErrors) {
  struct Case {
    const char* name;
    const char* args;
    // Method and path must match the request the command sends; otherwise the canned body stays
    // queued and the real route replies.
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"list_refs", "{}", "GET", "/_wallet/refs", R"({"refs":{},"tier":"free"})"},
      {"list_refs", "{}", "GET", "/_wallet/refs", R"({"refs":{"a":{"token_id":"t"}},"tier":"free","limits":1})"},
      {"list_refs", "{}", "GET", "/_wallet/refs", R"({"refs":{"a":{"token_id":1,"expires":""}},"tier":"free","limits":1})"},
      {"list_refs", "{}", "GET", "/_wallet/refs", R"({"refs":[],"tier":"free","limits":1})"},
      {"list_refs", "{}", "GET", "/_wallet/refs", R"({"refs":{},"tier":"free","limits":1} x)"},
      {"list_refs", "{}", "GET", "/_wallet/refs", R"({"refs":{},"tier":"free","tier":"pro","limits":1})"},
      {"list_refs", "{}", "GET", "/_wallet/refs", ""},
      {"add", R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m"})", "POST",
       "/_wallet/add", R"({"ref_name":"r"})"},
      {"remove", R"({"ref_name":"r"})", "POST", "/_wallet/remove", R"({"removed":"r","tokens_revoked":4294967296})"},
      {"remove", R"({"ref_name":"r"})", "POST", "/_wallet/remove", R"({"removed":"r","tokens_revoked":-1})"},
      {"remove", R"({"ref_name":"r"})", "POST", "/_wallet/remove", R"({"removed":"r","tokens_revoked":1.0})"},
      {"update", R"({"ref_name":"r","secret_value":"s"})", "POST", "/_wallet/update", R"({"updated":"yes","ref_name":"r"})"},
      {"ref_toggle", R"({"ref_name":"r","enabled":true})", "POST", "/_wallet/ref/toggle", R"({"ref_name":"r","enabled":true})"},
      {"ref_toggle", R"({"ref_name":"r","enabled":true})", "POST", "/_wallet/ref/toggle",
       R"({"ref_name":"r","enabled":"true","toggled_at":"t"})"},
      {"ref_rename", R"({"old_name":"a","new_name":"b"})", "POST", "/_wallet/ref/rename",
       R"({"old_name":"a","new_name":"b","zorvw_token":"k","tokens_revoked":-1,"grants_revoked":0})"},
      {"ref_rename", R"({"old_name":"a","new_name":"b"})", "POST", "/_wallet/ref/rename",
       R"({"old_name":"a","new_name":"b","zorvw_token":"k","tokens_revoked":0,"grants_revoked":4294967296})"},
  };
  sign_in();
  for (const auto& c : cases) {
    // Several rows share a command and its arguments, so the body is what tells a failing row
    // apart.
    SCOPED_TRACE(c.body);
    // parse_error already checks the code and the start of the message; this adds that no fix
    // command is offered.
    EXPECT_TRUE(parse_error(c.name, c.args, c.method, c.path, c.body)["fix_command"].is_null());
  }
}

// Names under `refs` and `limits` are map keys, where a repeat overwrites: entry a ends as t2 with
// e2, and secrets ends as 6 and not 5. The members of a record are stricter, and a repeat there is
// a parse error.
TEST_F(VaultTest, AReferenceNameGivenTwiceKeepsItsLastEntry) {
  sign_in();
  // The body is written as text because a JSON object built in the test could not hold the same
  // key twice.
  service.fail("GET", "/_wallet/refs",
               answer(R"({"refs":{"a":{"token_id":"t1","expires":"e1"},"a":{"token_id":"t2","expires":"e2"}},)"
                      R"("tier":"free","limits":{"secrets":5,"secrets":6}})"),
               1);
  // This uses up the first queued answer, so the one queued further down is what the next call
  // gets.
  testing::Answer a = call("list_refs");
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(a.text, R"({"refs":{"a":{"token_id":"t2","expires":"e2"}},"tier":"free","limits":{"secrets":6}})");

  // A reference entry is a record: its own members may not repeat.
  service.fail("GET", "/_wallet/refs",
               answer(R"({"refs":{"a":{"token_id":"t1","token_id":"t2","expires":"e"}},"tier":"free","limits":1})"), 1);
  EXPECT_NE(rejected("list_refs")["message"].get<std::string>().find("duplicate field `token_id`"), std::string::npos);
}

// No answer is canned here, so the service counts the secrets itself. sign_in uses the free tier
// by default: r0 to r9 fill the ten places, and r10 would be the eleventh.
TEST_F(VaultTest, AddKeepsToThePlansSecretLimit) {
  sign_in();
  // Hands back the raw answer and not its value, because the same call is checked as a success in
  // some places and as a refusal in another.
  auto add = [&](int i) {
    return call("add", nlohmann::json{{"ref_name", "r" + std::to_string(i)},
                                      {"secret_value", "s"},
                                      {"provider", "p"},
                                      {"upstream_url", "u"},
                                      {"inject_method", "m"}}
                           .dump());
  };
  // Stops at the first failure, since the later checks mean nothing unless exactly ten secrets are
  // stored.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(add(i).ok()) << i;
  auto refused = error_of(add(10));
  EXPECT_EQ(refused["code"], "tier_not_allowed");
  EXPECT_EQ(refused["message"], "Tier not allowed: The free plan holds at most 10 secrets");
  // The refused add must leave nothing behind.
  EXPECT_EQ(ok("list_refs")["refs"].size(), 10u);
  // Removing r0 brings the count to 9, so the r10 that was refused now fits: the limit is on
  // secrets held, not on secrets ever added.
  ASSERT_TRUE(call("remove", R"({"ref_name":"r0"})").ok());
  EXPECT_TRUE(add(10).ok());
}

// The message names the record that could not be read, also when it lies inside another: a plain
// string in place of entry `a` is reported against RefEntry.
TEST_F(VaultTest, ParseErrorsNameTheRecordThatDidNotFit) {
  sign_in();
  service.fail("GET", "/_wallet/refs", answer(R"({"refs":{"a":"t"},"tier":"free","limits":1})"), 1);
  EXPECT_NE(rejected("list_refs")["message"].get<std::string>().find("struct RefEntry"), std::string::npos);
  // An array with one value for each member is not read by position; the record has to be an
  // object.
  service.fail("POST", "/_wallet/add", answer(R"(["r","k"])"), 1);
  EXPECT_NE(rejected("add", R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m"})")["message"]
                .get<std::string>()
                .find("struct AddRefResponse"),
            std::string::npos);
}

// Nothing calls sign_in, so no session is stored in this test's directory. The arguments are
// complete for all six commands, which leaves the missing session as the reason to refuse.
TEST_F(VaultTest, WithoutASessionNothingIsSent) {
  const std::pair<const char*, const char*> calls[] = {
      {"list_refs", "{}"},
      {"add", R"({"ref_name":"r","secret_value":"s","provider":"p","upstream_url":"u","inject_method":"m"})"},
      {"remove", R"({"ref_name":"r"})"},
      {"update", R"({"ref_name":"r","secret_value":"s"})"},
      {"ref_toggle", R"({"ref_name":"r","enabled":true})"},
      {"ref_rename", R"({"old_name":"a","new_name":"b"})"},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    auto e = rejected(name, args);
    EXPECT_EQ(e["code"], "unknown");
    EXPECT_EQ(e["message"], testing::kNotLoggedIn);
  }
  EXPECT_TRUE(service.requests().empty());
}

// The 404, 401 and 403 rows get a fixed prefix followed by the problem's detail, and the bare 403
// shows the prefix with nothing behind it. The HTML answer is no problem document, so its body is
// quoted as it stands behind the status.
TEST_F(VaultTest, ServiceRefusalsReachThePageAsTheClientMapsThem) {
  struct Case {
    Canned canned;
    const char* code;
    const char* message;
  } cases[] = {
      // Any "not_found" type, a missing reference included, reads as a missing device.
      {Canned::problem(404, "https://zorv.dev/problems/ref_not_found", "No ref named 'r'"), "device_not_found",
       "Device not found: No ref named 'r'"},
      {Canned::problem(401, "https://zorv.dev/problems/invalid_api_token", "Token revoked"), "unknown",
       "Authentication failed: Token revoked"},
      {Canned::bare(403), "tier_not_allowed", "Tier not allowed: "},
      {{500, "<html>boom</html>", "text/html"}, "unknown", "API error 500: <html>boom</html>"},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The canned answer replaces the real route, so no reference named r has to exist.
    service.fail("POST", "/_wallet/remove", c.canned, 1);
    auto e = rejected("remove", R"({"ref_name":"r"})");
    EXPECT_EQ(e["code"], c.code);
    EXPECT_EQ(e["message"], c.message);
  }
}

// The whole road against the service's own behaviour.
TEST_F(VaultTest, ReferencesLiveAtTheServiceThroughTheirWholeLife) {
  // Nothing is canned in this test, so each step builds on what the earlier ones left at the
  // service, and their order matters.
  sign_in();
  const char* add_args[] = {
      R"({"ref_name":"openai","secret_value":"sk-1","provider":"openai","upstream_url":"https://api.openai.com","inject_method":"header"})",
      R"({"ref_name":"stripe","secret_value":"sk_live_2","provider":"stripe","upstream_url":"https://api.stripe.com","inject_method":"header"})",
      R"({"ref_name":"gh","secret_value":"ghp_3","provider":"github","upstream_url":"https://api.github.com","inject_method":"header","extra_headers":{"Accept":"json"}})",
  };
  for (const char* args : add_args) {
    auto added = ok("add", args);
    // The service makes up the rest of the token, so only its prefix is checked.
    EXPECT_TRUE(added["zorvw_token"].get<std::string>().starts_with("zorvw_"));
  }

  // The same arguments as the first add, so the name is already taken.
  auto twice = rejected("add", add_args[0]);
  EXPECT_EQ(twice["code"], "unknown");
  EXPECT_EQ(twice["message"], "A ref named 'openai' already exists");

  auto listed = ok("list_refs");
  EXPECT_EQ(listed["refs"].size(), 3u);
  EXPECT_EQ(listed["tier"], "free");
  EXPECT_EQ(listed["refs"]["gh"].size(), 2u) << "only token_id and expires reach the page";

  EXPECT_EQ(ok("ref_toggle", R"({"ref_name":"gh","enabled":false})")["enabled"], false);
  // gh was switched off just before; a disabled reference still takes a new secret.
  EXPECT_EQ(ok("update", R"({"ref_name":"gh","secret_value":"ghp_4","provider":"github"})")["updated"], true);

  auto renamed = ok("ref_rename", R"({"old_name":"gh","new_name":"github"})");
  EXPECT_EQ(renamed["new_name"], "github");
  // Asked for again, since the earlier value is a snapshot from before the rename.
  listed = ok("list_refs");
  EXPECT_FALSE(listed["refs"].contains("gh"));
  EXPECT_NE(listed["refs"]["github"]["token_id"], "");

  // A rename must not overwrite another reference; github and stripe both have to survive for the
  // final count.
  EXPECT_EQ(rejected("ref_rename", R"({"old_name":"github","new_name":"stripe"})")["message"],
            "A ref named 'stripe' already exists");

  EXPECT_EQ(ok("remove", R"({"ref_name":"openai"})")["removed"], "openai");
  // The service no longer knows the name, and its not-found answer reaches the page under the
  // device code.
  EXPECT_EQ(rejected("remove", R"({"ref_name":"openai"})")["code"], "device_not_found");
  // Three were added and one removed. The rename kept its entry under a new name and the refused
  // calls changed nothing, so 2 remain.
  EXPECT_EQ(ok("list_refs")["refs"].size(), 2u);
}

}  // namespace
}  // namespace zorv
