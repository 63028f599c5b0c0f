#include "fake_service/fake_service.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zorv::fake {

// `type` is used as given, while the free function problem() puts kProblems in front of it.
Canned Canned::problem(int status, const std::string& type, const std::string& detail) {
  nlohmann::json body = {{"type", type}, {"title", "Error"}, {"status", status}, {"detail", detail}};
  return {status, body.dump(), "application/problem+json"};
}

namespace {

// Requests with a canned answer are steered here, so that the server still
// reads their body (a body left unread would be taken for the next request
// on a kept-alive connection) and no real route runs.
constexpr const char* kCannedPath = "/__zorv_canned__";

void register_answer_control(FakeService& service);

}  // namespace

FakeService::FakeService() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Only the app's own page may read answers from a browser context.
    const bool from_page = req.get_header_value("Origin") == kPageOrigin;
    if (from_page) {
      res.set_header("Access-Control-Allow-Origin", kPageOrigin);
      res.set_header("Vary", "Origin");
    }
    // Preflight requests end here: they use up no canned answer and the post-routing handler keeps
    // them out of the log. The page's origin gets 204, another origin 403.
    if (req.method == "OPTIONS") {
      if (from_page) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
        res.set_header("Access-Control-Allow-Headers", "X-ZoRV-Token, Content-Type");
        res.set_header("Access-Control-Max-Age", "600");
      }
      res.status = from_page ? 204 : 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Looked up before log_mutex_ is taken. token_owner locks the state mutex, and this way the
    // two are not held together, so they cannot deadlock here.
    const auto owner = token_owner(req);
    std::lock_guard lock(log_mutex_);
    // Rules are tried in the order they were added and the first match wins, so two answers queued
    // once each for one route are given one after the other.
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
      if (it->method != req.method || it->path != req.path) continue;
      // A rule for one account passes over requests from other accounts or without a known token,
      // and the search goes on.
      if (it->user_id && it->user_id != owner) continue;
      // Keyed by the request's address, under which the later handlers find it again. The path is
      // saved before it is overwritten below, and the answer is copied before its rule may be
      // erased.
      in_flight_[&req] = {req.path, it->answer};
      // A count of 1 falls to 0 and removes the rule; a negative count is not touched and so never
      // runs out. Erasing makes `it` invalid, so the loop has to end right after.
      if (it->times > 0 && --it->times == 0) failures_.erase(it);
      // The request object is the server's own and not const; only the
      // path used for routing changes, the recorded target stays.
      const_cast<httplib::Request&>(req).path = kCannedPath;
      break;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto answer_canned = [this](const httplib::Request& req, httplib::Response& res) {
    Canned canned;
    {
      std::lock_guard lock(log_mutex_);
      // Copied so that the lock is free again before the delay, which would otherwise hold up
      // other requests.
      canned = in_flight_.at(&req).answer;
    }
    if (canned.delay.count() > 0) std::this_thread::sleep_for(canned.delay);
    res.status = canned.status;
    if (canned.drop) {
      // Announces 1024 bytes more than the body holds, and the provider fails at once, so the
      // client loses the connection before the promised length has arrived.
      res.set_content_provider(canned.body.size() + 1024, canned.content_type,
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    } else {
      res.set_content(canned.body, canned.content_type);
    }
  };
  server_.Get(kCannedPath, answer_canned);
  server_.Post(kCannedPath, answer_canned);
  server_.Put(kCannedPath, answer_canned);
  server_.Patch(kCannedPath, answer_canned);
  server_.Delete(kCannedPath, answer_canned);

  // Recorded once the body has been read and before the answer is written,
  // so a client that has its answer finds its request in the log.
  server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    if (req.method == "OPTIONS") return;
    std::lock_guard lock(log_mutex_);
    Recorded r{req.method, req.path, req.target, {}, req.body};
    if (auto it = in_flight_.find(&req); it != in_flight_.end()) {
      // Puts back the path the client asked for; without this the log would show the canned route.
      r.path = it->second.path;
      in_flight_.erase(it);
    }
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    log_.push_back(std::move(r));
  });

  register_auth_routes(*this);
  register_account_routes(*this);
  register_wallet_routes(*this);
  register_device_routes(*this);
  register_cloud_routes(*this);
  register_probe_routes(*this);
  register_shield_routes(*this);
  register_mail_routes(*this);
  register_answer_control(*this);
}

FakeService::~FakeService() { stop(); }

// Port 0 takes any free port. Binding happens on the calling thread, so a failure is thrown here
// before a thread is started. The call returns once the server is running, so a test can send at
// once.
void FakeService::start(int port) {
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) throw std::runtime_error("fake service: cannot listen on 127.0.0.1:" + std::to_string(port));
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopping the server makes the listening call return, which lets join finish. The thread is then
// no longer joinable, so a second call, such as the destructor's, does nothing.
void FakeService::stop() {
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

// Gives a copy, so the caller can read it without the lock while more requests are logged.
std::vector<Recorded> FakeService::requests() const {
  std::lock_guard lock(log_mutex_);
  return log_;
}

std::optional<Recorded> FakeService::last_request() const {
  std::lock_guard lock(log_mutex_);
  if (log_.empty()) return std::nullopt;
  return log_.back();
}

void FakeService::clear_requests() {
  std::lock_guard lock(log_mutex_);
  log_.clear();
}

// `path` is compared without the query. A negative `times` lasts until clear_failures, and without
// `user_id` the rule holds for everyone.
void FakeService::fail(const std::string& method, const std::string& path, Canned answer, int times,
                       std::optional<std::string> user_id) {
  if (times == 0) throw std::invalid_argument("fake service: an answer given zero times is no answer");
  std::lock_guard lock(log_mutex_);
  failures_.push_back({method, path, std::move(answer), times, std::move(user_id)});
}

namespace {

// The body's member `key` when it is a whole number from `low` to `high`,
// `absent` when it is left out, or a 400 problem answer already written and
// nothing returned.
std::optional<int> whole_member(const nlohmann::json& body, const char* key, int absent, int low, int high,
                                const std::string& rule, httplib::Response& res) {
  auto it = body.find(key);
  if (it == body.end()) return absent;
  // A float such as 200.0 is no integer here and gets the 400. An unsigned value too big for int64
  // turns negative in the conversion and so falls below the lower limits in use.
  if (it->is_number_integer()) {
    auto n = it->get<std::int64_t>();
    if (n >= low && n <= high) return static_cast<int>(n);
  }
  problem(res, 400, "invalid_input", std::string("`") + key + "` must be " + rule);
  return std::nullopt;
}

// Test-only: fail() for a test outside the process. A route answers one
// account with the given status and body text, `times` times (until the
// service stops when absent): a reply the app must survive, such as a null
// list or an answer nested too deep.
void register_answer_control(FakeService& service) {
  service.server().Post("/_test/answer", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    // Each step runs only if the one before gave a value. text_member writes its own 400 answer,
    // so the first bad member is reported and no later one overwrites it.
    auto username = text_member(*body, "username", res);
    auto method = username ? text_member(*body, "method", res) : std::nullopt;
    auto path = method ? text_member(*body, "path", res) : std::nullopt;
    auto text = path ? text_member(*body, "body", res) : std::nullopt;
    if (!text) return;
    auto status = whole_member(*body, "status", 200, 100, 599, "a whole number from 100 to 599", res);
    if (!status) return;
    // The default of -1 skips the range check and means no end to fail; a -1 sent in the body is
    // below 1 and is refused.
    auto times = whole_member(*body, "times", -1, 1, std::numeric_limits<int>::max(),
                              "a whole number above 0 (leave it out for no end)", res);
    if (!times) return;
    std::optional<std::string> user_id;
    {
      // The lock ends with this block, before fail takes log_mutex_.
      std::lock_guard lock(service.state().mutex);
      user_id = user_id_named(service.state().auth, *username, res);
    }
    if (!user_id) return;
    service.fail(*method, *path, Canned{*status, *text}, *times, user_id);
    res.status = 204;
  });
}

}  // namespace

// Unlike authenticate, this writes no answer when the token is unknown.
std::optional<std::string> FakeService::token_owner(const httplib::Request& req) {
  std::lock_guard lock(state_.mutex);
  auto it = state_.auth.user_id_by_token.find(req.get_header_value("X-ZoRV-Token"));
  if (it == state_.auth.user_id_by_token.end()) return std::nullopt;
  return it->second;
}

// A request that has already matched keeps its answer, since that was copied into in_flight_.
void FakeService::clear_failures() {
  std::lock_guard lock(log_mutex_);
  failures_.clear();
}

// One counter serves all prefixes, so a number given to a user is not given to a token as well.
std::string FakeService::new_id(const std::string& prefix) {
  std::lock_guard lock(state_.mutex);
  return prefix + std::to_string(next_id_++);
}

std::string FakeService::create_user(const std::string& username, const std::string& password_hash,
                                     const std::string& tier) {
  // new_id locks the same mutex while it is held here, so it has to be a recursive one.
  std::lock_guard lock(state_.mutex);
  User u;
  u.user_id = new_id("usr_");
  u.username = username;
  u.password_hash = password_hash;
  u.tier = tier;
  std::string token = new_id("zorv_tok_");
  // A name used before now points to the new user; the earlier user and token stay in their maps.
  state_.auth.user_id_by_name[username] = u.user_id;
  state_.auth.user_id_by_token[token] = u.user_id;
  state_.auth.users_by_id[u.user_id] = u;
  return token;
}

std::optional<std::string> FakeService::authenticate(const httplib::Request& req, httplib::Response& res,
                                                     SecondFactor second_factor) {
  auto token = req.get_header_value("X-ZoRV-Token");
  std::lock_guard lock(state_.mutex);
  auto it = state_.auth.user_id_by_token.find(token);
  if (token.empty() || it == state_.auth.user_id_by_token.end()) {
    problem(res, 401, "invalid_api_token", "Invalid or missing API token");
    return std::nullopt;
  }
  // Callers that do not require the second factor let a pending token through as its owner.
  if (second_factor == SecondFactor::required && state_.auth.second_factor_pending.contains(token)) {
    problem(res, 401, "mfa_required", "Two-factor verification required");
    return std::nullopt;
  }
  return it->second;
}

// Broken JSON and valid JSON of another type, such as [], end in the same 400, because the parse
// exception is dropped and control falls through. When nothing is returned the answer is already
// written.
std::optional<nlohmann::json> FakeService::json_body(const httplib::Request& req, httplib::Response& res) {
  try {
    auto body = nlohmann::json::parse(req.body);
    if (body.is_object()) return body;
  } catch (const nlohmann::json::exception&) {
  }
  problem(res, 400, "invalid_body", "The request body is not a JSON object");
  return std::nullopt;
}

void problem(httplib::Response& res, int status, const std::string& type, const std::string& detail) {
  FakeService::send_problem(res, status, kProblems + type, detail);
}

std::optional<std::string> text_member(const nlohmann::json& body, const char* key, httplib::Response& res) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) {
    problem(res, 400, "invalid_input", std::string("`") + key + "` must be a string");
    return std::nullopt;
  }
  return it->get<std::string>();
}

// The result says whether the route may go on, not whether text was found: absent and null both
// give true and leave `out` as it was.
bool optional_text_member(const nlohmann::json& body, const char* key, std::optional<std::string>& out,
                          httplib::Response& res) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) {
    problem(res, 400, "invalid_input", std::string("`") + key + "` must be a string or null");
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// Takes no lock itself, so the caller must hold the state mutex, as the answer control does.
std::optional<std::string> user_id_named(const AuthState& auth, const std::string& username, httplib::Response& res) {
  auto it = auth.user_id_by_name.find(username);
  if (it == auth.user_id_by_name.end()) {
    problem(res, 404, "user_not_found", "No user '" + username + "'");
    return std::nullopt;
  }
  return it->second;
}

void FakeService::send_json(httplib::Response& res, const nlohmann::json& body, int status) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void FakeService::send_problem(httplib::Response& res, int status, const std::string& type,
                               const std::string& detail) {
  res.status = status;
  res.set_content(Canned::problem(status, type, detail).body, "application/problem+json");
}

}  // namespace zorv::fake
