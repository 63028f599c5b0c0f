// The fake service itself: what other tests rely on when they tell it to
// misbehave, and what the page's direct calls need from it.

#include "fake_service/fake_service.h"

#include <gtest/gtest.h>

namespace zorv::fake {
namespace {

// A new service per test keeps canned answers, accounts and the request log from carrying over to
// the next one.
class FakeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { service.start(); }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", service.port());
    // Requests made through one client can share a connection, as a browser's would; a test that
    // wants a new connection calls client() again.
    c.set_keep_alive(true);
    return c;
  }

  FakeService service;
};

TEST_F(FakeServiceTest, PreflightAdmitsThePageWithoutBeingRecorded) {
  auto c = client();
  // These are the headers a browser sends by itself before a cross-origin POST with a JSON body
  // and a custom header.
  httplib::Headers ask = {{"Origin", kPageOrigin},
                          {"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "content-type,x-zorv-token"}};
  auto res = c.Options("/_wallet/shield/activate", ask);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
  // The request names the header in lower case and the answer in mixed case; header names compare
  // without regard to case, but this search in the value does not.
  EXPECT_NE(res->get_header_value("Access-Control-Allow-Headers").find("X-ZoRV-Token"), std::string::npos);
  EXPECT_NE(res->get_header_value("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
  // Preflights stay out of the log, so tests that count requests see just the real calls.
  EXPECT_TRUE(service.requests().empty());

  // The answers themselves carry the origin header too, canned ones included.
  service.fail("GET", "/_wallet/health", Canned::bare(503), 1);
  // The first round meets the canned 503 and the second the real route, since the failure was set
  // for one answer. Both must carry the header, or the page could not read even the error's
  // status.
  for (int i = 0; i < 2; ++i) {
    auto got = c.Get("/_wallet/health", {{"Origin", kPageOrigin}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_header_value("Access-Control-Allow-Origin"), kPageOrigin) << got->status;
  }
}

TEST_F(FakeServiceTest, OtherOriginsGetNoCorsAdmission) {
  auto c = client();
  // A browser sends "null" for an origin it will not name, such as a sandboxed frame. It has to be
  // refused like any foreign origin, not taken as a missing one.
  for (const char* origin : {"https://evil.example", "null", "zorv://localhost"}) {
    httplib::Headers ask = {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}};
    auto pre = c.Options("/_wallet/shield/activate", ask);
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 403) << origin;
    EXPECT_FALSE(pre->has_header("Access-Control-Allow-Origin")) << origin;
    // The plain GET is still answered. Leaving out the header is enough, as it is the browser that
    // then withholds the answer from the calling page.
    auto got = c.Get("/_wallet/health", {{"Origin", origin}});
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->has_header("Access-Control-Allow-Origin")) << origin;
  }
}

TEST_F(FakeServiceTest, CannedAnswersCountDownThenTheRouteAnswers) {
  auto c = client();
  // Two canned answers for three requests: the third reaches the real login route, which gives 401
  // because no account is called "nobody".
  service.fail("POST", "/_wallet/login", Canned::problem(429, "https://zorv.dev/problems/rate_limited", "slow"), 2);
  std::string body = R"({"username":"nobody","password_hash":"x"})";
  std::vector<int> statuses;
  for (int i = 0; i < 3; ++i) {
    auto res = c.Post("/_wallet/login", body, "application/json");
    ASSERT_TRUE(res);
    statuses.push_back(res->status);
    // Only the first answer is looked at in full; it shows which members Canned::problem fills in,
    // "Error" being the title it supplies itself.
    if (i == 0) {
      auto problem = nlohmann::json::parse(res->body);
      EXPECT_EQ(problem, (nlohmann::json{{"type", "https://zorv.dev/problems/rate_limited"},
                                         {"title", "Error"},
                                         {"status", 429},
                                         {"detail", "slow"}}));
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/problem+json");
    }
  }
  EXPECT_EQ(statuses, (std::vector<int>{429, 429, 401}));

  // Every request is recorded with its own path and body, canned or not.
  auto log = service.requests();
  // Canned answers are logged like real ones, so a test can check what was sent even when it made
  // the service fail.
  ASSERT_EQ(log.size(), 3u);
  for (const auto& r : log) {
    EXPECT_EQ(r.path, "/_wallet/login");
    EXPECT_EQ(r.body, body);
  }
}

TEST_F(FakeServiceTest, FailuresWithoutACountLastUntilCleared) {
  auto c = client();
  // Leaving out the count means no limit, so the same page comes back three times and would go on
  // doing so until clear_failures.
  service.fail("GET", "/_wallet/health", Canned{200, "<html>maintenance</html>", "text/html"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Get("/_wallet/health")->body, "<html>maintenance</html>");
  service.clear_failures();
  EXPECT_NE(c.Get("/_wallet/health")->body, "<html>maintenance</html>");
}

TEST_F(FakeServiceTest, AnAnswerSetForOneAccountReachesOnlyThatAccount) {
  auto mine = service.create_user("mine", std::string(64, 'a'));
  auto theirs = service.create_user("theirs", std::string(64, 'b'));
  auto c = client();
  // The `body` member is JSON text held inside a JSON string, hence the escaped quotes. It is sent
  // back byte for byte.
  auto set = c.Post("/_test/answer",
                    R"({"username":"mine","method":"GET","path":"/_wallet/shield/sessions",)"
                    R"("body":"{\"sessions\":null,\"total\":0}","times":1})",
                    "application/json");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 204) << set->body;

  // The other account asks first on purpose: if the answer were not tied to "mine", this request
  // would use up its single turn and mine_first would get the real list.
  auto theirs_first = c.Get("/_wallet/shield/sessions", {{"X-ZoRV-Token", theirs}});
  auto mine_first = c.Get("/_wallet/shield/sessions", {{"X-ZoRV-Token", mine}});
  auto mine_next = c.Get("/_wallet/shield/sessions", {{"X-ZoRV-Token", mine}});
  ASSERT_TRUE(theirs_first && mine_first && mine_next);
  EXPECT_EQ(mine_first->status, 200);
  EXPECT_EQ(mine_first->body, R"({"sessions":null,"total":0})");
  // The canned answer has null for `sessions` where the real route gives an empty array, so the
  // two cannot be confused.
  EXPECT_EQ(nlohmann::json::parse(theirs_first->body)["sessions"], nlohmann::json::array());
  EXPECT_EQ(nlohmann::json::parse(mine_next->body)["sessions"], nlohmann::json::array());
}

// A control that cannot be carried out says which member is wrong and
// changes nothing: zero answers would be no answer at all, and a count that
// is not a number must not become one that never runs out.
TEST_F(FakeServiceTest, TheAnswerControlRefusesAStatusOrCountThatIsNotOne) {
  // The account must exist, or each row would be refused for its user before `status` or `times`
  // is looked at.
  auto token = service.create_user("mine", std::string(64, 'a'));
  const std::string kStatus = "`status` must be a whole number from 100 to 599";
  const std::string kTimes = "`times` must be a whole number above 0 (leave it out for no end)";
  struct Row {
    const char* members;
    std::string detail;
  };
  // 99 and 600 sit just outside the accepted range. The other rows try text, fractions, null, a
  // boolean, zero and a negative number, none of which may be rounded or converted into a usable
  // value.
  const Row rows[] = {
      {R"("status":"418")", kStatus}, {R"("status":418.5)", kStatus}, {R"("status":99)", kStatus},
      {R"("status":600)", kStatus},   {R"("status":null)", kStatus},  {R"("times":"2")", kTimes},
      {R"("times":0)", kTimes},       {R"("times":-1)", kTimes},      {R"("times":1.5)", kTimes},
      {R"("times":true)", kTimes},
  };
  auto c = client();
  for (const auto& row : rows) {
    // Everything but the row's one member is valid, so a refusal can come from that member alone.
    std::string body = R"({"username":"mine","method":"GET","path":"/_wallet/refs","body":"[]",)" +
                       std::string(row.members) + "}";
    auto res = c.Post("/_test/answer", body, "application/json");
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 400) << body << " → " << res->body;
    // With exceptions turned off, a body that is not JSON gives a discarded value; the row is then
    // left with its status check and the remaining rows still run.
    auto problem = nlohmann::json::parse(res->body, nullptr, false);
    if (!problem.is_object()) continue;
    EXPECT_EQ(problem["type"], kProblems + "invalid_input") << body;
    EXPECT_EQ(problem["detail"], row.detail) << body;
  }
  auto refs = c.Get("/_wallet/refs", {{"X-ZoRV-Token", token}});
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->status, 200);
  // The rows all tried to install "[]" as the answer, so any other body shows that none of them
  // took effect.
  EXPECT_NE(refs->body, "[]");

  // A count answers that many times; no count answers until the service stops.
  auto set = c.Post("/_test/answer",
                    R"({"username":"mine","method":"GET","path":"/_wallet/refs","body":"[]","status":201,"times":2})",
                    "application/json");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 204) << set->body;
  std::vector<int> statuses;
  // The first two come from the canned answer with its 201, and the third from the route itself
  // with 200.
  for (int i = 0; i < 3; ++i) statuses.push_back(c.Get("/_wallet/refs", {{"X-ZoRV-Token", token}})->status);
  EXPECT_EQ(statuses, (std::vector<int>{201, 201, 200}));
  set = c.Post("/_test/answer", R"({"username":"mine","method":"GET","path":"/_wallet/refs","body":"[]"})",
               "application/json");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 204) << set->body;
  // The earlier answer has run out by now, so all three come from the one set without a count.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Get("/_wallet/refs", {{"X-ZoRV-Token", token}})->body, "[]");
}

TEST_F(FakeServiceTest, UnknownRoutesAreRecordedAndAnswered404) {
  auto res = client().Get("/_wallet/no-such-route?x=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  ASSERT_TRUE(service.last_request());
  // `target` keeps the query as sent while `path` drops it. Canned answers are matched on the
  // path, so a test can set one without knowing the query.
  EXPECT_EQ(service.last_request()->target, "/_wallet/no-such-route?x=1");
  EXPECT_EQ(service.last_request()->path, "/_wallet/no-such-route");
}

// The test-only controls of every area name accounts and read optional
// text the same way.
TEST_F(FakeServiceTest, TestControlsRefuseAnUnknownUserAndANonTextMember) {
  // One real account lets the last two rows get past the user lookup and fail on their optional
  // member instead.
  service.create_user("known", std::string(64, 'a'), "pro");
  struct Row {
    const char* path;
    const char* body;
    int status;
    const char* type;
    const char* detail;
  };
  // The first four rows differ in path but must give the same type and detail for an unknown user.
  // The last two hold a number and an array where text or null is expected.
  const Row rows[] = {
      {"/_test/cloud/plan", R"({"username":"ghost","tier":"pro"})", 404, "user_not_found", "No user 'ghost'"},
      {"/_test/devices/register", R"({"username":"ghost","platform":"ios"})", 404, "user_not_found",
       "No user 'ghost'"},
      {"/_test/shield/session", R"({"username":"ghost","domain":"a.example"})", 404, "user_not_found",
       "No user 'ghost'"},
      {"/_test/answer", R"({"username":"ghost","method":"GET","path":"/","body":""})", 404, "user_not_found",
       "No user 'ghost'"},
      {"/_test/devices/register", R"({"username":"known","platform":"ios","last_seen_at":5})", 400,
       "invalid_input", "`last_seen_at` must be a string or null"},
      {"/_test/shield/session", R"({"username":"known","domain":"a.example","profile_id":[]})", 400,
       "invalid_input", "`profile_id` must be a string or null"},
  };
  auto c = client();
  for (const auto& row : rows) {
    auto res = c.Post(row.path, row.body, "application/json");
    ASSERT_TRUE(res) << row.path;
    EXPECT_EQ(res->status, row.status) << row.body;
    auto problem = nlohmann::json::parse(res->body);
    // `row.type` is only the tail of the problem type; kProblems supplies the common start.
    EXPECT_EQ(problem["type"], kProblems + row.type) << row.body;
    EXPECT_EQ(problem["detail"], row.detail) << row.body;
  }
  // A null optional member is as good as an absent one.
  auto res = c.Post("/_test/devices/register", R"({"username":"known","platform":"ios","last_seen_at":null})",
                    "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
}

TEST_F(FakeServiceTest, DroppedAnswerCutsTheConnectionAfterTheHeaders) {
  // The body is itself unfinished JSON, but `drop` is what makes the request fail: the client sees
  // the connection end before the whole answer is there.
  Canned cut{200, R"({"partial":)"};
  cut.drop = true;
  service.fail("GET", "/_wallet/health", cut, 1);
  auto res = client().Get("/_wallet/health");
  // An empty result means the HTTP client got no complete answer, even though a status line was
  // sent.
  EXPECT_FALSE(res);
  // The next connection is served normally.
  auto again = client().Get("/_wallet/health");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

TEST_F(FakeServiceTest, ASignInWaitingForItsSecondFactorOpensOnlyTheVerifyRoute) {
  // This token is issued before the second factor is switched on, and is kept to show that the
  // switch does not touch it.
  std::string first = service.create_user("mfa_user", std::string(64, 'a'));
  {
    // The state is shared with the server's threads, so it is changed under its mutex. The block
    // ends the lock before the first request, which would otherwise wait on a handler that needs
    // the same mutex.
    std::lock_guard lock(service.state().mutex);
    auto& mfa = service.state().account.mfa[service.state().auth.user_id_by_token.at(first)];
    mfa.enabled = true;
    mfa.recovery_codes = {"0123abcd"};
  }
  auto c = client();
  // The password is right, so the login succeeds but answers with mfa_required and a token that is
  // still pending.
  auto login = c.Post("/_wallet/login", R"({"username":"mfa_user","password_hash":")" + std::string(64, 'a') + R"("})",
                      "application/json");
  ASSERT_TRUE(login);
  auto answer = nlohmann::json::parse(login->body);
  ASSERT_EQ(answer["mfa_required"], true);
  httplib::Headers pending = {{"X-ZoRV-Token", answer["api_token"].get<std::string>()}};

  // Every other route refuses the token, the one that rotates it included.
  for (auto [method, path] : {std::pair{"GET", "/_wallet/refs"}, std::pair{"GET", "/_wallet/profile"},
                              std::pair{"GET", "/_wallet/mfa/status"}, std::pair{"POST", "/_wallet/rotate-token"}}) {
    auto res = std::string(method) == "GET" ? c.Get(path, pending) : c.Post(path, pending, "{}", "application/json");
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 401) << path;
    EXPECT_EQ(nlohmann::json::parse(res->body)["type"], kProblems + "mfa_required") << path;
  }
  // A token issued before, without a pending second factor, still works.
  EXPECT_EQ(c.Get("/_wallet/refs", {{"X-ZoRV-Token", first}})->status, 200);

  // A wrong code keeps the token pending; the right one opens the account.
  auto wrong = c.Post("/_wallet/mfa/verify", pending, R"({"code":"ffffffff"})", "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(c.Get("/_wallet/refs", pending)->status, 401);
  auto right = c.Post("/_wallet/mfa/verify", pending, R"({"code":"0123abcd"})", "application/json");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  // The very same token now opens the account; verifying lifts the pending mark, and the client
  // need not switch to another token.
  EXPECT_EQ(c.Get("/_wallet/refs", pending)->status, 200);
}

}  // namespace
}  // namespace zorv::fake
