/*
 * Runs the cloud commands against the fake service and checks both directions: the request each
 * one sends and the record it builds from the answer. Tests either plant a canned answer for a
 * route, to pin down how it is read, or let the fake work on real accounts and follow the effects
 * from one command to the next. A test calls sign_in() before it uses commands that need a
 * session; the status and plans commands work without one and send no token. Fields of the record
 * itself are read strictly, while the values nested inside them are passed through with sorted
 * keys.
 */
#include "commands/cloud.h"

#include "commands/wallet_fixture.h"
#include "fake_service/totp.h"

namespace zorv {
namespace {

using testing::answer;
using testing::Exchange;
using testing::ExpectedRequest;

class CloudTest : public testing::WalletServiceTest {};

TEST_F(CloudTest, EachCommandSendsItsRequestAndHandsOnItsRecord) {
  // Each row holds the command, its arguments, the expected request (method, path, whether the
  // token is sent, body), the service's answer and the text the command must return. Top-level
  // fields come out in a fixed order and unknown ones such as version, currency and at are
  // dropped. Nested keys are sorted: {"b":1,"a":2} becomes {"a":2,"b":1}. Blanks after the
  // document are accepted. Numbers up to 18446744073709551615 keep their digits, and an empty
  // password_hash is still text, so it is sent.
  const Exchange cases[] = {
      // Public routes never carry the token, even with a session stored.
      {"cloud_status", "{}", {"GET", "/_wallet/health", false, std::nullopt},
       R"({"version":"1","components":{"kv":{"b":1,"a":2}},"engine":"workers","tier":"edge","status":"ok"}  )",
       R"({"status":"ok","tier":"edge","engine":"workers","components":{"kv":{"a":2,"b":1}}})"},
      {"cloud_status", "{}", {"GET", "/_wallet/health", false, std::nullopt},
       R"({"status":"degraded","tier":"","engine":"","components":null})",
       R"({"status":"degraded","tier":"","engine":"","components":null})"},
      {"cloud_plans", "{}", {"GET", "/_wallet/plans", false, std::nullopt},
       R"({"plans":[{"tier":"free","price":"0"},{"tier":"pro","price":29}],"currency":"usd"})",
       R"({"plans":[{"price":"0","tier":"free"},{"price":29,"tier":"pro"}]})"},
      {"cloud_plans", "{}", {"GET", "/_wallet/plans", false, std::nullopt}, R"({"plans":null})", R"({"plans":null})"},
      {"cloud_plans", "{}", {"GET", "/_wallet/plans", false, std::nullopt}, R"({"plans":{"z":[],"a":"x"}})",
       R"({"plans":{"a":"x","z":[]}})"},
      {"cloud_usage", "{}", {"GET", "/_wallet/usage", true, std::nullopt},
       R"({"requests_today":9,"limits":{"secrets":5},"usage":{"tokens":1,"secrets":2,"requests_today":3,"big":18446744073709551615,"neg":-2,"frac":0.5},"price":"0","tier":"free"})",
       R"({"tier":"free","price":"0","usage":{"big":18446744073709551615,"frac":0.5,"neg":-2,"requests_today":3,"secrets":2,"tokens":1},"limits":{"secrets":5}})"},
      {"cloud_usage", "{}", {"GET", "/_wallet/usage", true, std::nullopt},
       R"({"tier":"pro","price":"29","usage":null,"limits":null})", R"({"tier":"pro","price":"29","usage":null,"limits":null})"},
      {"export_data", "{}", {"GET", "/_wallet/export", true, std::nullopt},
       R"({"exported_at":"now","audit_entries":[],"tokens":[{"b":1,"a":0}],"refs":[],"user":{"username":"alice","user_id":"u"}})",
       R"({"user":{"user_id":"u","username":"alice"},"refs":[],"tokens":[{"a":0,"b":1}],"audit_entries":[]})"},
      {"delete_account", R"({"password_hash":""})", {"POST", "/_wallet/delete-account", true, R"({"password_hash":""})"},
       R"({"data_removed":["refs"],"deleted":false,"at":"now"})", R"({"deleted":false,"data_removed":["refs"]})"},
  };
  // Done once for all rows, so the public routes are tested while a token is available that they
  // could wrongly send.
  sign_in();
  for (const auto& c : cases) expect_exchange(c);
}

// What makes an answer unusable: a missing field, null where text is needed, a second document
// after the first, a top-level key given twice even with equal values, an empty body, or an array
// in place of an object. Types are not converted, so price 0 and deleted "true" fail, and a single
// number inside data_removed spoils the whole list.
TEST_F(CloudTest, AnswersThatDoNotFitTheRecordAreParseErrors) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"cloud_status", "GET", "/_wallet/health", R"({"status":"ok","tier":"t","engine":"e"})"},
      {"cloud_status", "GET", "/_wallet/health", R"({"status":"ok","tier":null,"engine":"e","components":{}})"},
      {"cloud_status", "GET", "/_wallet/health", R"({"status":"ok","tier":"t","engine":"e","components":{}} {})"},
      {"cloud_status", "GET", "/_wallet/health", R"({"status":"ok","status":"ok","tier":"t","engine":"e","components":{}})"},
      {"cloud_status", "GET", "/_wallet/health", ""},
      {"cloud_status", "GET", "/_wallet/health", R"(["ok","t","e",{}])"},
      {"cloud_usage", "GET", "/_wallet/usage", R"({"tier":"free","price":0,"usage":{},"limits":{}})"},
      {"cloud_usage", "GET", "/_wallet/usage", R"({"tier":"free","price":"0","usage":{}})"},
      {"cloud_plans", "GET", "/_wallet/plans", R"({})"},
      {"export_data", "GET", "/_wallet/export", R"({"user":{},"refs":[],"tokens":[]})"},
      {"delete_account", "POST", "/_wallet/delete-account", R"({"deleted":"true","data_removed":[]})"},
      {"delete_account", "POST", "/_wallet/delete-account", R"({"deleted":true,"data_removed":["a",1]})"},
      {"delete_account", "POST", "/_wallet/delete-account", R"({"deleted":true})"},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Every command gets the same arguments; only delete_account needs the hash, and the others
    // accept it without complaint.
    parse_error(c.name, R"({"password_hash":"h"})", c.method, c.path, c.body);
  }
}

// Repeats are tolerated only inside nested values; at the top level of the record they are a parse
// error. The rule holds at each depth: in usage, secrets 1 then 2 gives 2, n turns
// {"b":1,"a":2,"a":3} into {"a":3,"b":1}, and the object within the limits array keeps k as 2.
TEST_F(CloudTest, PassThroughValuesKeepTheLastOfARepeatedKey) {
  sign_in();
  service.fail("GET", "/_wallet/usage",
               answer(R"({"tier":"free","price":"0","usage":{"secrets":1,"secrets":2,"n":{"b":1,"a":2,"a":3}},)"
                      R"("limits":{"x":[{"k":1,"k":2}]}})"),
               1);
  testing::Answer usage = call("cloud_usage");
  ASSERT_TRUE(usage.ok()) << usage.text;
  EXPECT_EQ(usage.text, R"({"tier":"free","price":"0","usage":{"n":{"a":3,"b":1},"secrets":2},"limits":{"x":[{"k":2}]}})");

  service.fail("GET", "/_wallet/export",
               answer(R"({"user":{"id":"a","id":"b"},"refs":[],"tokens":{"t":1,"t":null},"audit_entries":[]})"), 1);
  // The last value wins even if it is null: {"t":1,"t":null} stays as null and does not fall back
  // to 1.
  testing::Answer exported = call("export_data");
  ASSERT_TRUE(exported.ok()) << exported.text;
  EXPECT_EQ(exported.text, R"({"user":{"id":"b"},"refs":[],"tokens":{"t":null},"audit_entries":[]})");
}

TEST_F(CloudTest, DeletionRemovesEverythingOfTheAccount) {
  sign_in();
  // The secret from enrolment is needed to compute the current code that mfa_verify expects.
  std::string secret = ok("mfa_enroll")["secret"];
  ok("mfa_verify", nlohmann::json{{"code", *fake::totp_code(secret, fake::unix_now())}}.dump());
  ok("oauth_link", R"({"provider":"github","token":"gh-code"})");
  ok("update_profile", R"({"display_name":"Alice A.","email":"alice@example.com"})");
  ok("email_verify_send");
  std::string uid;
  // Counts what the service still holds for the account: its profile, its two-factor entry, its
  // links entry and the verification tokens it owns. It takes the state's mutex itself, so it must
  // be called without holding that lock. uid is captured by reference and is filled in only
  // afterwards.
  auto kept = [&] {
    std::lock_guard lock(service.state().mutex);
    auto& account = service.state().account;
    int found = account.profiles.count(uid) + account.mfa.count(uid) + account.links.count(uid);
    for (const auto& [token, owner] : account.verify_tokens) found += owner == uid;
    return found;
  };
  {
    std::lock_guard lock(service.state().mutex);
    // The id has to be looked up while the account still exists, because the count after deletion
    // needs it.
    uid = service.state().auth.user_id_by_name.at("alice");
  }
  // One of each kind makes at least four. Without this check, the zero after deletion would also
  // be reached if the setup had stored nothing.
  ASSERT_GE(kept(), 4);
  auto deleted = ok("delete_account", std::string(R"({"password_hash":")") + testing::kPasswordHash + "\"}");
  EXPECT_EQ(deleted["deleted"], true);
  EXPECT_EQ(kept(), 0);
}

TEST_F(CloudTest, WithoutASessionOnlyThePublicCommandsWork) {
  EXPECT_EQ(ok("cloud_status")["status"], "ok");
  EXPECT_EQ(ok("cloud_plans")["plans"].size(), 3u);
  for (const auto& r : service.requests()) EXPECT_FALSE(r.header("X-ZoRV-Token").has_value());
  // Forgets the requests of the two public commands, so the final check speaks only for the three
  // that need a session.
  service.clear_requests();
  for (const char* name : {"cloud_usage", "export_data", "delete_account"}) {
    SCOPED_TRACE(name);
    // The arguments are valid for delete_account, so it is the missing session that stops it and
    // not the argument check.
    EXPECT_EQ(rejected(name, R"({"password_hash":"h"})")["message"], testing::kNotLoggedIn);
  }
  EXPECT_TRUE(service.requests().empty());
}

// Missing, null and numeric hashes are all turned down by the argument check, even with a valid
// session. Only the start of the message is fixed: it names the argument and the command.
TEST_F(CloudTest, DeleteAccountNeedsATextHashBeforeAnyRequest) {
  sign_in();
  for (const char* args : {"{}", R"({"password_hash":null})", R"({"password_hash":42})"}) {
    SCOPED_TRACE(args);
    testing::Answer a = call("delete_account", args);
    EXPECT_EQ(a.kind, testing::Answer::Kind::RejectedText);
    EXPECT_TRUE(a.text.starts_with("invalid args `password_hash` for command `delete_account`: ")) << a.text;
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CloudTest, UsageAndExportFollowTheAccountAndDeletionRemovesIt) {
  sign_in();
  ok("add", R"({"ref_name":"oa","secret_value":"sk-very-secret","provider":"openai","upstream_url":"u","inject_method":"header"})");

  auto usage = ok("cloud_usage");
  EXPECT_EQ(usage["tier"], "free");
  EXPECT_EQ(usage["usage"]["secrets"], 1);
  EXPECT_EQ(usage["usage"]["secrets_limit"], 10);
  // A lower bound, so the test does not depend on exactly which calls the service counts.
  EXPECT_GE(usage["usage"]["requests_today"], 2);

  auto exported = ok("export_data");
  EXPECT_EQ(exported["user"]["username"], "alice");
  ASSERT_EQ(exported["refs"].size(), 1u);
  EXPECT_EQ(exported["refs"][0]["ref_name"], "oa");
  // Searches the whole export as text, so the secret value would be found at whatever depth it
  // appeared. The next line does the same for the session token.
  EXPECT_EQ(exported.dump().find("sk-very-secret"), std::string::npos);
  EXPECT_EQ(exported.dump().find(token), std::string::npos);
  EXPECT_FALSE(exported["audit_entries"].empty());

  // A wrong hash must leave the account intact; the deletion that follows can only succeed if it
  // did.
  EXPECT_EQ(rejected("delete_account", R"({"password_hash":"wrong"})")["message"], "The password is not correct");
  auto deleted = ok("delete_account", std::string(R"({"password_hash":")") + testing::kPasswordHash + "\"}");
  EXPECT_EQ(deleted["deleted"], true);

  // The stored session stays; the service no longer knows its token.
  EXPECT_TRUE(std::filesystem::exists(*env.config_dir / "session.json"));
  // The token is still read from the file and sent, so the refusal comes from the service and
  // differs from the message for having no session.
  EXPECT_EQ(rejected("list_refs")["message"], "Authentication failed: Invalid or missing API token");
}

TEST_F(CloudTest, TheFakeCanReportADegradedServiceAndExportsDevicesAndKeys) {
  // Talks to the fake's own test routes directly, for changes that the commands offer no way to
  // make.
  httplib::Client client(service.url());
  ASSERT_EQ(client.Post("/_test/cloud/health", R"({"status":"degraded"})", "application/json")->status, 200);
  EXPECT_EQ(ok("cloud_status")["status"], "degraded");
  // Set back and checked again, to show that the status follows the switch in both directions.
  ASSERT_EQ(client.Post("/_test/cloud/health", R"({"status":"ok"})", "application/json")->status, 200);
  EXPECT_EQ(ok("cloud_status")["status"], "ok");

  // The grant further down is made out to this user's address, zorv_bob.
  service.create_user("bob", testing::kPasswordHash);
  // Signs in as pro; the limits of a free account list 0 devices, and this test registers one.
  sign_in("alice", "pro");
  ok("add", R"({"ref_name":"oa","secret_value":"sk-x","provider":"openai","upstream_url":"u","inject_method":"header"})");
  ok("create_grant", R"({"grantee_address":"zorv_bob","ref_name":"oa"})");
  ASSERT_EQ(client.Post("/_test/devices/register", R"({"username":"alice","platform":"android"})", "application/json")
                ->status,
            200);
  auto user = ok("export_data")["user"];
  EXPECT_EQ(user["wallet_address"], "zorv_alice");
  ASSERT_EQ(user["devices"].size(), 1u);
  EXPECT_EQ(user["devices"][0]["platform"], "android");
  ASSERT_EQ(user["grants"].size(), 1u);
  EXPECT_EQ(user["grants"][0]["grantee_address"], "zorv_bob");
  // Checked on the dumped text of the whole user record, so the nested devices and grants are
  // covered as well.
  EXPECT_EQ(user.dump().find("zorvw_"), std::string::npos);
}

}  // namespace
}  // namespace zorv
