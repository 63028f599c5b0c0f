// The fake service itself: what other tests rely on when they tell it to
// misbehave, and what the page's direct calls need from it.

#include "fake_service/fake_service.h"

#include <gtest/gtest.h>

namespace zorv::fake {
namespace {

class FakeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { service.start(); }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", service.port());
    c.set_keep_alive(true);
    return c;
  }

  FakeService service;
};

TEST_F(FakeServiceTest, PreflightAdmitsThePageWithoutBeingRecorded) {
  auto c = client();
  httplib::Headers ask = {{"Origin", "zorv://localhost"},
                          {"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "content-type,x-zorv-token"}};
  auto res = c.Options("/_wallet/shield/activate", ask);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_NE(res->get_header_value("Access-Control-Allow-Headers").find("X-ZoRV-Token"), std::string::npos);
  EXPECT_NE(res->get_header_value("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
  EXPECT_TRUE(service.requests().empty());

  // The answers themselves carry the origin header too, canned ones included.
  service.fail("GET", "/_wallet/health", Canned::bare(503), 1);
  for (int i = 0; i < 2; ++i) {
    auto got = c.Get("/_wallet/health", {{"Origin", "zorv://localhost"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_header_value("Access-Control-Allow-Origin"), "*") << got->status;
  }
}

TEST_F(FakeServiceTest, CannedAnswersCountDownThenTheRouteAnswers) {
  auto c = client();
  service.fail("POST", "/_wallet/login", Canned::problem(429, "https://zorv.dev/problems/rate_limited", "slow"), 2);
  std::string body = R"({"username":"nobody","password_hash":"x"})";
  std::vector<int> statuses;
  for (int i = 0; i < 3; ++i) {
    auto res = c.Post("/_wallet/login", body, "application/json");
    ASSERT_TRUE(res);
    statuses.push_back(res->status);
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
  ASSERT_EQ(log.size(), 3u);
  for (const auto& r : log) {
    EXPECT_EQ(r.path, "/_wallet/login");
    EXPECT_EQ(r.body, body);
  }
}

TEST_F(FakeServiceTest, FailuresWithoutACountLastUntilCleared) {
  auto c = client();
  service.fail("GET", "/_wallet/health", Canned{200, "<html>maintenance</html>", "text/html"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Get("/_wallet/health")->body, "<html>maintenance</html>");
  service.clear_failures();
  EXPECT_NE(c.Get("/_wallet/health")->body, "<html>maintenance</html>");
}

TEST_F(FakeServiceTest, UnknownRoutesAreRecordedAndAnswered404) {
  auto res = client().Get("/_wallet/no-such-route?x=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  ASSERT_TRUE(service.last_request());
  EXPECT_EQ(service.last_request()->target, "/_wallet/no-such-route?x=1");
  EXPECT_EQ(service.last_request()->path, "/_wallet/no-such-route");
}

TEST_F(FakeServiceTest, DroppedAnswerCutsTheConnectionAfterTheHeaders) {
  Canned cut{200, R"({"partial":)"};
  cut.drop = true;
  service.fail("GET", "/_wallet/health", cut, 1);
  auto res = client().Get("/_wallet/health");
  EXPECT_FALSE(res);
  // The next connection is served normally.
  auto again = client().Get("/_wallet/health");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

}  // namespace
}  // namespace zorv::fake
