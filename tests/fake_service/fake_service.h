#pragma once

// An in-memory wallet service on loopback for tests: it speaks the routes
// the app uses, records every request, and can be told to misbehave.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fake_service/state.h"

namespace zorv::fake {

// The prefix of every problem type the fake answers with.
inline const std::string kProblems = "https://zorv.dev/problems/";

// The origin of the app's page; the only one CORS lets read answers.
inline const std::string kPageOrigin = "zorv://app";

struct Recorded {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query exactly as sent
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// An answer that replaces a route's own: a problem body, a bare status, an
// empty, HTML or malformed body, a delay, or a dropped connection.
struct Canned {
  int status = 500;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  bool drop = false;  // headers promise a body that never comes

  static Canned problem(int status, const std::string& type, const std::string& detail);
  static Canned bare(int status) { return {status, "", "text/plain"}; }
};

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Listens on 127.0.0.1; port 0 picks a free one.
  void start(int port = 0);
  void stop();
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Recorded> requests() const;
  std::optional<Recorded> last_request() const;
  void clear_requests();

  // The next `times` requests to METHOD PATH (path without query) get
  // `answer` instead of the route's own; times < 0 means until cleared, and
  // 0 is refused (std::invalid_argument).
  // With `user_id`, only that account's requests do, so tests that share
  // the service do not meet each other's answers.
  void fail(const std::string& method, const std::string& path, Canned answer, int times = -1,
            std::optional<std::string> user_id = std::nullopt);
  void clear_failures();

  // Adds an account directly and returns its API token (tests that start
  // signed in).
  std::string create_user(const std::string& username, const std::string& password_hash,
                          const std::string& tier = "free");

  FakeState& state() { return state_; }
  httplib::Server& server() { return server_; }

  // For route handlers: the signed-in user's id from X-ZoRV-Token, or a
  // 401 problem answer already written and nothing returned. A token still
  // waiting for its second factor is refused unless the route is the one
  // that verifies it.
  enum class SecondFactor { required, pending_allowed };
  std::optional<std::string> authenticate(const httplib::Request& req, httplib::Response& res,
                                          SecondFactor second_factor = SecondFactor::required);

  // For route handlers: the request body as a JSON object, or a 400
  // problem answer already written and nothing returned.
  static std::optional<nlohmann::json> json_body(const httplib::Request& req, httplib::Response& res);

  static void send_json(httplib::Response& res, const nlohmann::json& body, int status = 200);
  static void send_problem(httplib::Response& res, int status, const std::string& type, const std::string& detail);

  std::string new_id(const std::string& prefix);

 private:
  struct Failure {
    std::string method, path;
    Canned answer;
    int times;
    std::optional<std::string> user_id;
  };

  // The account whose token the request carries, if any.
  std::optional<std::string> token_owner(const httplib::Request& req);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex log_mutex_;
  std::vector<Recorded> log_;
  std::vector<Failure> failures_;
  struct InFlight {
    std::string path;  // the path as sent, before it was steered to the canned answer
    Canned answer;
  };
  std::map<const httplib::Request*, InFlight> in_flight_;
  FakeState state_;
  std::uint64_t next_id_ = 1;
};

// For route handlers: writes a problem answer whose type is `type` under
// kProblems.
void problem(httplib::Response& res, int status, const std::string& type, const std::string& detail);

// For route handlers: the body's member `key` when it is text, or a 400
// problem answer already written and nothing returned.
std::optional<std::string> text_member(const nlohmann::json& body, const char* key, httplib::Response& res);

// For route handlers: an optional text member, put in `out` when it is text.
// Absent or null leaves `out` as it is; anything else is a 400 problem answer
// already written and false returned.
bool optional_text_member(const nlohmann::json& body, const char* key, std::optional<std::string>& out,
                          httplib::Response& res);

// For the test-only controls: the id of the account named `username`, or a
// 404 problem answer already written and nothing returned. The caller holds
// the state's lock.
std::optional<std::string> user_id_named(const AuthState& auth, const std::string& username, httplib::Response& res);

// Each group of routes lives in its own file.
void register_auth_routes(FakeService& service);
void register_account_routes(FakeService& service);
void register_wallet_routes(FakeService& service);
void register_device_routes(FakeService& service);
void register_cloud_routes(FakeService& service);
void register_probe_routes(FakeService& service);
void register_shield_routes(FakeService& service);
void register_mail_routes(FakeService& service);

}  // namespace zorv::fake
