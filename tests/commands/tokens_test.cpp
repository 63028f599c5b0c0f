/*
 * Checks the commands that list and revoke tokens against a fake wallet service. Some tests feed
 * canned replies to see how answers and refusals are turned into what the page gets; others let
 * the service act on its own accounts and grants. A test has to sign in first, since without a
 * session the commands stop before sending. Recorded requests show what went out, so they are
 * cleared after setup wherever they are counted.
 */
#include "commands/tokens.h"

#include <gtest/gtest.h>

#include "commands/wallet_fixture.h"

namespace zorv {
namespace {

using fake::Canned;
using testing::Answer;

class TokenCommandsTest : public testing::WalletServiceTest {
 protected:
  // The service's fail() hook hands out whatever reply it is given, so it serves well-formed
  // successes here as well as refusals elsewhere.
  void serve(const std::string& method, const std::string& path, const std::string& body) {
    service.fail(method, path, testing::answer(body), 1);
  }
};

TEST_F(TokenCommandsTest, RequestsCarryTheTokenAndTheirBodies) {
  std::string token = sign_in();
  const struct {
    const char* command;
    const char* args;
    const char* method;
    const char* target;
    const char* body;
  } cases[] = {
      {"token_list", R"({"extra":1})", "GET", "/_wallet/refs", ""},
      {"token_revoke", R"({"token":"zorvw_abc","note":"x"})", "POST", "/_wallet/revoke", R"({"token":"zorvw_abc"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Signing in and the previous case leave requests behind, which would upset the count of one
    // below.
    service.clear_requests();
    // The answer is ignored on purpose, as only the outgoing request matters here.
    call(c.command, c.args);
    auto r = service.last_request();
    ASSERT_TRUE(r);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->target, c.target);
    EXPECT_EQ(r->header("X-ZoRV-Token"), token);
    EXPECT_EQ(r->body, c.body);
  }
}

TEST_F(TokenCommandsTest, ListKeepsEveryKeyOfTheAnswer) {
  sign_in();
  // The list is passed on as parsed JSON without a check of its shape: keys come out sorted,
  // unknown ones and nulls stay, and even an array goes through. Only a body that is not JSON, the
  // empty one included, is an error.
  const struct {
    const char* body;
    const char* page_gets;  // nullptr: parse error
  } cases[] = {
      {R"({"tier":"free","refs":{"openai":{"zorvw_token":"zorvw_1","uses":3,"enabled":true}},"limits":null,"x":[]})",
       R"({"limits":null,"refs":{"openai":{"enabled":true,"uses":3,"zorvw_token":"zorvw_1"}},"tier":"free","x":[]})"},
      {"[1,2]", "[1,2]"},
      {"", nullptr},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    serve("GET", "/_wallet/refs", c.body);
    Answer a = call("token_list");
    if (c.page_gets) {
      ASSERT_TRUE(a.ok()) << a.text;
      EXPECT_EQ(a.text, c.page_gets);
    } else {
      EXPECT_TRUE(error_of(a)["message"].get<std::string>().starts_with("Parse error: "));
    }
  }
}

TEST_F(TokenCommandsTest, RevokeAnswerIsReadAsItsRecord) {
  sign_in();
  // Unlike the list, this answer is read strictly. Both fields are required with their exact
  // types, so "true" and 1 do not pass for a boolean, nor null for a string. Repeated keys and
  // trailing text fail as well. Other keys are dropped, and the page gets "revoked" first whatever
  // the order received.
  const struct {
    const char* body;
    const char* page_gets;  // nullptr: parse error
  } cases[] = {
      {R"({"note":"gone","revoked":true,"token":"t","count":2})", R"({"revoked":true,"note":"gone"})"},
      {R"({"revoked":false,"note":""})", R"({"revoked":false,"note":""})"},
      {R"({"revoked":true})", nullptr},
      {R"({"note":"n"})", nullptr},
      {R"({"revoked":"true","note":"n"})", nullptr},
      {R"({"revoked":1,"note":"n"})", nullptr},
      {R"({"revoked":true,"note":null})", nullptr},
      {R"({"revoked":true,"revoked":true,"note":"n"})", nullptr},
      {R"({"revoked":true,"note":"n"} 1)", nullptr},
      {"true", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    serve("POST", "/_wallet/revoke", c.body);
    Answer a = call("token_revoke", R"({"token":"t"})");
    if (c.page_gets) {
      ASSERT_TRUE(a.ok()) << a.text;
      EXPECT_EQ(a.text, c.page_gets);
    } else {
      auto e = error_of(a);
      EXPECT_EQ(e["code"], "unknown");
      EXPECT_TRUE(e["message"].get<std::string>().starts_with("Parse error: ")) << e;
    }
  }
}

TEST_F(TokenCommandsTest, RevokingAtTheService) {
  std::string own = sign_in();
  std::string second = service.create_user("bob", "h");
  std::string spare;
  {
    // The service's state is shared, so it is changed under its mutex. This gives the signed-in
    // user a second token that can be revoked without ending the session.
    std::lock_guard lock(service.state().mutex);
    auto& auth = service.state().auth;
    spare = "zorv_tok_spare";
    auth.user_id_by_token[spare] = auth.user_id_by_token.at(own);
  }
  std::string args = nlohmann::json{{"token", spare}}.dump();
  EXPECT_EQ(call("token_revoke", args).text, R"({"revoked":true,"note":"API token revoked"})");
  // Revoking twice is a success with revoked false, not an error.
  EXPECT_EQ(call("token_revoke", args).text, R"({"revoked":false,"note":"Token was already revoked"})");

  // Another account's token is not ours to revoke.
  auto e = error_of(call("token_revoke", nlohmann::json{{"token", second}}.dump()));
  EXPECT_EQ(e["code"], "device_not_found");
  EXPECT_EQ(e["message"], "Device not found: No such token");

  // Revoking the session's own token ends the session at the service.
  ASSERT_TRUE(call("token_revoke", nlohmann::json{{"token", own}}.dump()).ok());
  // The same call was answered normally above. It fails now because the request itself is
  // authorised by the token that was just revoked.
  e = error_of(call("token_revoke", args));
  EXPECT_EQ(e["message"], "Authentication failed: Invalid or missing API token");
}

TEST_F(TokenCommandsTest, ListShowsTheWalletAndRevokeEndsAHandedOutKey) {
  std::string token = sign_in();
  service.create_user("bob", "h");
  ASSERT_TRUE(call("add", R"({"ref_name":"openai","secret_value":"sk-1","provider":"openai",)"
                          R"("upstream_url":"https://api.openai.com","inject_method":"bearer"})")
                  .ok());
  Answer grant = call("create_grant", R"({"grantee_address":"zorv_bob","ref_name":"openai"})");
  ASSERT_TRUE(grant.ok()) << grant.text;

  // The same request as list_refs, but every key of the answer stays.
  service.clear_requests();
  // Both commands send the same GET, so what differs below comes from how each one treats the
  // answer: list_refs drops "provider", token_list keeps it.
  Answer listed = call("token_list");
  Answer refs = call("list_refs");
  ASSERT_TRUE(listed.ok() && refs.ok()) << listed.text << refs.text;
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/_wallet/refs");
    EXPECT_EQ(r.header("X-ZoRV-Token"), token);
  }
  auto entry = listed.value()["refs"]["openai"];
  EXPECT_EQ(entry["provider"], "openai");
  EXPECT_EQ(entry["enabled"], true);
  EXPECT_FALSE(refs.value()["refs"]["openai"].contains("provider"));

  // A handed-out key goes through the same command as an API token; the note then names the
  // reference it opened.
  std::string args = nlohmann::json{{"token", grant.value()["zorvw_token"]}}.dump();
  EXPECT_EQ(call("token_revoke", args).text, R"({"revoked":true,"note":"Key for openai revoked"})");
  // Revoking does not delete the grant: it stays in the list with a new status.
  EXPECT_EQ(call("list_grants").value()["created"][0]["status"], "revoked");
  EXPECT_EQ(call("token_revoke", args).text, R"({"revoked":false,"note":"Token was already revoked"})");
}

TEST_F(TokenCommandsTest, ArgumentsAndSessionAreCheckedBeforeSending) {
  // Nobody signs in here. The first two cases still get the argument error, which shows that
  // arguments are checked before the session.
  const struct {
    const char* command;
    const char* args;
    const char* refusal;  // nullptr: the not-signed-in error
  } cases[] = {
      {"token_revoke", "{}", "invalid args `token` for command `token_revoke`: command token_revoke missing required key token"},
      {"token_revoke", R"({"token":["t"]})", "invalid args `token` for command `token_revoke`: invalid type: array"},
      {"token_revoke", R"({"token":"t"})", nullptr},
      {"token_list", "{}", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    Answer a = call(c.command, c.args);
    if (c.refusal) {
      ASSERT_EQ(a.kind, Answer::Kind::RejectedText);
      EXPECT_TRUE(a.text.starts_with(c.refusal)) << a.text;
    } else {
      auto e = error_of(a);
      EXPECT_EQ(e["code"], "unknown");
      EXPECT_EQ(e["message"], "Not logged in. Please login or register first.");
    }
  }
  // Holds for all the cases together: neither kind of refusal reaches the service.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(TokenCommandsTest, RefusalsAreMapped) {
  sign_in();
  // The problem's detail, "gone", ends up in the message, while the code and the suggested fix
  // come from the mapping.
  service.fail("POST", "/_wallet/revoke", Canned::problem(404, "https://zorv.dev/problems/token_not_found", "gone"), 1);
  auto e = error_of(call("token_revoke", R"({"token":"t"})"));
  EXPECT_EQ(e["code"], "device_not_found");
  EXPECT_EQ(e["message"], "Device not found: gone");
  EXPECT_EQ(e["fix_command"], "Check registered devices.");

  // A reply that is not a problem record still gives a readable error, made of the status and the
  // plain body.
  service.fail("GET", "/_wallet/refs", Canned{502, "bad gateway", "text/plain"}, 1);
  EXPECT_EQ(error_of(call("token_list"))["message"], "API error 502: bad gateway");
}

}  // namespace
}  // namespace zorv
