// The fake service's mail routes: what the Mail page and its end-to-end
// tests rely on (state per account, the delivery control, blocking).

#include <gtest/gtest.h>

#include "fake_service/fake_service.h"

namespace zorv::fake {
namespace {

using nlohmann::json;

// GoogleTest builds this fixture anew for each test, so every test starts with a fresh service and
// two accounts that own no aliases yet. The second account, bob, is there to show that alice's
// data stays out of reach of another valid token.
class FakeMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    // What create_user returns is the account's token, not its name; it goes straight into the
    // X-ZoRV-Token header.
    alice = service.create_user("alice", "h");
    bob = service.create_user("bob", "h");
  }

  // Sends one request as the owner of `token`. GET and DELETE ignore `body`, and a method other
  // than the three tested here goes out as POST. The result is empty when the connection fails, so
  // a caller that uses -> on it relies on the service running.
  httplib::Result call(const std::string& token, const std::string& method, const std::string& path,
                       const std::string& body = "") {
    httplib::Client c("127.0.0.1", service.port());
    httplib::Headers headers = {{"X-ZoRV-Token", token}};
    if (method == "GET") return c.Get(path, headers);
    if (method == "DELETE") return c.Delete(path, headers);
    if (method == "PATCH") return c.Patch(path, headers, body, "application/json");
    return c.Post(path, headers, body, "application/json");
  }

  json get(const std::string& token, const std::string& path) {
    auto res = call(token, "GET", path);
    // A non-void function cannot use ASSERT, so a wrong status is noted and parsing goes on; a
    // body that is not JSON then throws and ends the test.
    EXPECT_EQ(res->status, 200) << path << " " << res->body;
    return json::parse(res->body);
  }

  // Plays the outside mail server. It carries no token, because the alias address in `to` decides
  // whose mailbox the message lands in.
  json deliver(const json& message) {
    httplib::Client c("127.0.0.1", service.port());
    auto res = c.Post("/_test/mail/deliver", message.dump(), "application/json");
    EXPECT_EQ(res->status, 201) << res->body;
    return json::parse(res->body);
  }

  FakeService service;
  std::string alice, bob;
};

TEST_F(FakeMailTest, AliasesMessagesAndTotalsBelongToOneAccount) {
  // Settings do not exist until the account has its first alias, hence 404 here and a full answer
  // further down.
  EXPECT_EQ(call(alice, "GET", "/_wallet/mail/settings")->status, 404);
  // Label and domain come back trimmed; an alias made without a domain reads back as null rather
  // than as an empty string.
  ASSERT_EQ(call(alice, "POST", "/_wallet/mail/aliases", R"({"label":"  Shop  ","domain":" shop.example "})")->status,
            201);
  ASSERT_EQ(call(alice, "POST", "/_wallet/mail/aliases", R"({"label":"News"})")->status, 201);
  auto aliases = get(alice, "/_wallet/mail/aliases")["aliases"];
  ASSERT_EQ(aliases.size(), 2u);
  EXPECT_EQ(aliases[0]["label"], "Shop");
  EXPECT_EQ(aliases[0]["domain"], "shop.example");
  EXPECT_TRUE(aliases[1]["domain"].is_null());
  EXPECT_EQ(get(bob, "/_wallet/mail/aliases")["aliases"], json::array());
  EXPECT_EQ(get(alice, "/_wallet/mail/settings")["forward_to"], "alice@example.com");

  std::string shop = aliases[0]["alias_address"];
  // Without a spam score the message is forwarded, while the three that follow with a score of 9
  // are blocked. That gives the 1 and 3 that the totals below expect.
  auto first = deliver({{"to", shop}, {"sender", "deals@shop.example"}, {"subject", "Hi"}, {"body", "<p>x</p>"}});
  EXPECT_EQ(first["status"], "forwarded");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(deliver({{"to", shop}, {"sender", "s@spam.test"}, {"spam_score", 9}})["status"], "blocked");

  auto emails = get(alice, "/_wallet/mail/emails")["emails"];
  ASSERT_EQ(emails.size(), 4u);
  // Four messages were delivered, so the oldest one sits at index 3.
  EXPECT_EQ(emails[3]["id"], first["id"]);  // newest first
  EXPECT_EQ(emails[3]["sender_domain"], "shop.example");
  // The list leaves the body out; it has to be fetched by message id from its own route.
  EXPECT_FALSE(emails[3].contains("body"));
  EXPECT_EQ(std::string(emails[3]["received_at"]).find('Z'), std::string::npos);
  std::string body_path = "/_wallet/mail/emails/" + emails[3]["id"].dump() + "/body";
  EXPECT_EQ(get(alice, body_path), (json{{"body", "<p>x</p>"}}));
  // Another account's message answers 404, just like one that does not exist.
  EXPECT_EQ(call(bob, "GET", body_path)->status, 404);

  // The extra braces matter: they make `breaches` an array holding one object instead of the
  // object itself.
  EXPECT_EQ(get(alice, "/_wallet/mail/breaches"),
            (json{{"breaches", {{{"alias_id", aliases[0]["id"]}, {"label", "Shop"}, {"blocked_24h", 3}}}}}));
  EXPECT_EQ(get(alice, "/_wallet/mail/stats"),
            (json{{"active_aliases", 2}, {"total_forwarded", 1}, {"total_blocked", 3}}));

  // A disabled alias blocks everything.
  std::string news_path = "/_wallet/mail/aliases/" + aliases[1]["id"].dump();
  EXPECT_EQ(call(alice, "PATCH", news_path, R"({"status":"disabled"})")->status, 200);
  // This blocked message is still stored, and it is the one left over once the Shop alias is gone.
  EXPECT_EQ(deliver({{"to", aliases[1]["alias_address"]}, {"sender", "a@b.c"}})["status"], "blocked");
  EXPECT_EQ(call(bob, "DELETE", news_path)->status, 404);

  // Deleting an alias takes its messages along.
  EXPECT_EQ(call(alice, "DELETE", "/_wallet/mail/aliases/" + aliases[0]["id"].dump())->status, 200);
  // Shop's four messages go with it, so 5 - 4 leaves the one sent to News.
  EXPECT_EQ(get(alice, "/_wallet/mail/emails")["emails"].size(), 1u);
  EXPECT_EQ(call(alice, "DELETE", "/_wallet/mail/aliases/" + aliases[0]["id"].dump())->status, 404);
}

TEST_F(FakeMailTest, SettingsChangeOneMemberAtATime) {
  // Creating an alias brings the settings into being, so there is something to PATCH.
  ASSERT_EQ(call(alice, "POST", "/_wallet/mail/aliases", R"({"label":"A"})")->status, 201);
  struct Case {
    std::string body;
    int status;
  };
  // The rows run in order against one account. The first three are kept and the rest must leave no
  // trace, which the read after the loop confirms: the row with two members would have turned
  // auto_alias and block_remote to 0, yet both still read 1.
  for (const auto& [body, status] : std::vector<Case>{
           {R"({"spam_threshold":3})", 200},
           {R"({"forward_to":"me@home.example"})", 200},
           {R"({"auto_alias":1})", 200},
           {R"({"forward_to":"no-at-sign"})", 400},
           {R"({"spam_threshold":11})", 400},
           {R"({"spam_threshold":2.5})", 400},
           {R"({"block_remote":2})", 400},
           {R"({"auto_alias":0,"block_remote":0})", 400},
           {R"({"colour":"red"})", 400},
       }) {
    EXPECT_EQ(call(alice, "PATCH", "/_wallet/mail/settings", body)->status, status) << body;
  }
  EXPECT_EQ(get(alice, "/_wallet/mail/settings"), (json{{"forward_to", "me@home.example"},
                                                        {"auto_alias", 1},
                                                        {"strip_trackers", 1},
                                                        {"block_remote", 1},
                                                        {"spam_threshold", 3}}));
  // In turn: a label that is empty once trimmed, one of 31 characters, and one that is not text.
  for (const char* bad : {R"({"label":"   "})", R"({"label":"0123456789012345678901234567890"})", R"({"label":5})"})
    EXPECT_EQ(call(alice, "POST", "/_wallet/mail/aliases", bad)->status, 400) << bad;
  EXPECT_EQ(call("nobody", "GET", "/_wallet/mail/aliases")->status, 401);
}

// The page's label field holds at most 30 UTF-16 code units; the service
// counts alike, whatever the bytes.
TEST_F(FakeMailTest, ALabelHoldsThirtyCharactersAsThePageCountsThem) {
  struct Case {
    std::string label;
    int status;
  };
  // The three samples differ in bytes per unit, so a count of bytes or of code points would give a
  // wrong verdict on some row below.
  const std::string e_acute = "\xC3\xA9";     // 2 bytes, 1 unit
  const std::string euro = "\xE2\x82\xAC";     // 3 bytes, 1 unit
  const std::string grin = "\xF0\x9F\x98\x80";  // 4 bytes, 2 units
  auto times = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  // Fifteen grins are 60 bytes and 15 code points but 30 units, which just fits; one more "x"
  // makes 31 and is refused. The padded row has 34 characters and passes because trimming comes
  // before counting.
  for (const auto& [label, status] : std::vector<Case>{
           {times(e_acute, 30), 201},
           {times(euro, 30), 201},
           {times(grin, 15), 201},
           {"  " + times("x", 30) + "  ", 201},
           {times(e_acute, 31), 400},
           {times(grin, 15) + "x", 400},
           {times("x", 31), 400},
       }) {
    auto res = call(alice, "POST", "/_wallet/mail/aliases", json{{"label", label}}.dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, status) << label;
  }
}

}  // namespace
}  // namespace zorv::fake
