#pragma once

// Runs commands through the real dispatch against the fake service, with a
// session stored the way the app stores it.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "fake_service/fake_service.h"
#include "support/call.h"

namespace zorv::testing {

inline constexpr const char* kNotLoggedIn = "Not logged in. Please login or register first.";
inline constexpr const char* kPasswordHash = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";

// A 2xx answer with exactly this body.
inline fake::Canned answer(const std::string& body, int status = 200) { return {status, body, "application/json"}; }

// What one command should send: method, path and query, whether the token
// goes along, and the body text (nothing for a GET).
struct ExpectedRequest {
  const char* method;
  const char* target;
  bool authenticated;
  std::optional<std::string> body;
};

// One row of a command table: the call, what must reach the service, the
// service's answer and what the page must receive.
struct Exchange {
  const char* name;
  const char* args;
  ExpectedRequest request;
  const char* service_answer;
  const char* page_gets;
};

class WalletServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    env.getenv = [this](const char* n) -> std::optional<std::string> {
      if (std::string(n) == "ZORV_WORKER_URL") return service.url();
      return std::nullopt;
    };
  }

  // Creates the account at the service and stores its session.
  std::string sign_in(const std::string& name = "alice", const std::string& tier = "free") {
    use_session(service.create_user(name, kPasswordHash, tier), name);
    return token;
  }

  // Stores the session of an account that already exists.
  void use_session(const std::string& api_token, const std::string& name) {
    token = api_token;
    std::filesystem::create_directories(*env.config_dir);
    nlohmann::json session = {{"api_token", token}, {"tier", "free"}, {"user_id", "u"}, {"username", name}};
    std::ofstream(*env.config_dir / "session.json") << session.dump();
  }

  Answer call(const std::string& name, const std::string& args = "{}") { return testing::call(env, name, args); }

  // The answer's value, failing the test when the command did not succeed.
  nlohmann::json ok(const std::string& name, const std::string& args = "{}") {
    Answer a = call(name, args);
    EXPECT_TRUE(a.ok()) << name << " " << args << " → " << a.text;
    return a.ok() ? a.value() : nlohmann::json();
  }

  void expect_sent(const ExpectedRequest& expected) {
    auto r = service.last_request();
    ASSERT_TRUE(r.has_value()) << "no request reached the service";
    EXPECT_EQ(r->method, expected.method);
    EXPECT_EQ(r->target, expected.target);
    if (expected.authenticated) EXPECT_EQ(r->header("X-ZoRV-Token"), token);
    else EXPECT_FALSE(r->header("X-ZoRV-Token").has_value());
    if (expected.body) {
      EXPECT_EQ(r->body, *expected.body);
      EXPECT_EQ(r->header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r->body, "");
    }
  }
  // The service gives the row's answer once; the call must hand the page
  // exactly the row's record and send exactly the row's request.
  void expect_exchange(const Exchange& row) {
    SCOPED_TRACE(std::string(row.name) + " " + row.args + " <- " + row.service_answer);
    service.fail(row.request.method, row.request.target, answer(row.service_answer), 1);
    Answer a = call(row.name, row.args);
    ASSERT_TRUE(a.ok()) << a.text;
    EXPECT_EQ(a.text, row.page_gets);
    expect_sent(row.request);
  }


  // The IpcError the page gets, failing the test when the call did not fail
  // that way.
  nlohmann::json rejected(const std::string& name, const std::string& args = "{}") {
    SCOPED_TRACE(name);
    return error_of(call(name, args));
  }

  // The IpcError of an answer, failing the test when it is not a rejection.
  static nlohmann::json error_of(const Answer& a) {
    EXPECT_EQ(a.kind, Answer::Kind::Rejected) << a.text;
    return a.kind == Answer::Kind::Rejected ? a.value() : nlohmann::json::object();
  }

  // The service gives `body` once to METHOD PATH; the call must fail with
  // a parse error. Returns the IpcError for the row's own checks.
  nlohmann::json parse_error(const char* name, const char* args, const char* method, const char* path,
                             const std::string& body) {
    service.fail(method, path, answer(body), 1);
    auto e = rejected(name, args);
    EXPECT_EQ(e["code"], "unknown");
    EXPECT_TRUE(e["message"].get<std::string>().starts_with("Parse error: ")) << e.dump();
    return e;
  }

  fake::FakeService service;
  TempDir dir;
  Environment env = test_environment(dir.path());
  std::string token;
};

}  // namespace zorv::testing
