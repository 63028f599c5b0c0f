/*
 * Performs one HTTP exchange per call and turns the outcome into a parsed document or a command
 * error. The public functions all end in send; the signed-in ones first fetch the token through
 * stored_session. send prepares a curl handle, vets the URL, adds headers and body, and collects
 * the answer up to a size cap. It then parses a 2xx answer or hands status and text to
 * map_api_error. Calls share only curl's one-time set-up, but each handle points into the caller's
 * environment, which must outlive the transfer.
 */
#include "worker_client/worker_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>

#include "lib/atomic_file.h"

namespace zorv::worker_client {

namespace {

// ---- Problem bodies ------------------------------------------------------

struct ProblemDetails {
  // Searched for known words by map_api_error; when absent it matches none of them and the error
  // becomes a general one.
  std::optional<std::string> type;
  std::optional<std::string> title;
  std::optional<std::uint16_t> status;
  std::optional<std::string> detail;

  static constexpr auto fields = json::fields(
      json::optional_field("type", &ProblemDetails::type), json::optional_field("title", &ProblemDetails::title),
      json::optional_field("status", &ProblemDetails::status), json::optional_field("detail", &ProblemDetails::detail));
};

// ---- The token -----------------------------------------------------------

const std::string* token_of(const Json& session) {
  if (!session.is_object()) return nullptr;
  auto it = session.find("api_token");
  if (it == session.end() || !it->is_string()) return nullptr;
  // Points into `session`, so it is good only while that value lives unchanged. An empty string
  // still counts as a token.
  return &it->get_ref<const std::string&>();
}

// The `fits` test for the token lookup: a keychain item without a string token is passed over in
// favour of session.json.
bool holds_token(const Json& session) { return token_of(session) != nullptr; }

// The service's text in an error message: whole when short, else its start
// and a note that it was cut, so a huge error page stays readable.
std::string cut_detail(std::string_view text) {
  if (text.size() <= kMaxErrorDetailBytes) return std::string(text);
  // The early return guarantees that text[end] exists. If a three-byte character fills bytes 4095
  // to 4097, text[4096] is a continuation byte, so the cut moves back to 4095 and drops the
  // character whole.
  std::size_t end = kMaxErrorDetailBytes;
  // Never split a UTF-8 sequence: step back over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "… (cut: " + std::to_string(text.size()) + " bytes in all)";
}

// A header value with a line break or other control byte could smuggle
// further headers, so such a token is never put on the wire.
bool is_header_safe(std::string_view value) {
  // Read as unsigned, because with a signed char the bytes from 0x80 up would be negative and
  // count as control bytes.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// ---- The HTTP handle -----------------------------------------------------

struct CurlDeleter {
  // One deleter serves all three handle types; the pointer type picks the matching release
  // function.
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlDeleter>;

ZorvCommandError network_error(std::string_view what) { return ZorvCommandError::unknown("Network error: " + std::string(what)); }

std::expected<CurlHandle, ZorvCommandError> build_client(const Environment& env) {
  // curl's global set-up is not safe to race; every later handle reuses it.
  static std::once_flag global_init;
  // Kept for the life of the process: a failed global set-up is not tried again, and every later
  // call reports the same error.
  static CURLcode init_result = CURLE_OK;
  std::call_once(global_init, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_result != CURLE_OK)
    return std::unexpected(ZorvCommandError::unknown(std::string("HTTP client error: ") + curl_easy_strerror(init_result)));
  CurlHandle h(curl_easy_init());
  if (!h) return std::unexpected(ZorvCommandError::unknown("HTTP client error: cannot create a transfer handle"));
  // Keeps curl from using signals for its timeouts, which is unsafe when transfers run on several
  // threads.
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  // Limits the whole transfer, not just connecting. curl reads 0 as no limit.
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(env.request_timeout.count()));
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect would carry the token header to wherever it points.
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
  // The first option checks the certificate chain, the second that the certificate names this
  // host; neither replaces the other.
  curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  // A closing program does not wait out a slow service.
  curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
  // curl calls this only while NOPROGRESS is 0. The plus sign turns the lambda into the plain
  // function pointer that a variadic call needs.
  curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION,
                   +[](void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                     // Any value but 0 makes curl abort the transfer, which send then sees as a
                     // failed result code.
                     return static_cast<const std::stop_token*>(stopping)->stop_requested() ? 1 : 0;
                   });
  curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &env.stopping);
  return h;
}

bool is_loopback_host(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // An IPv6 host keeps its brackets in a URL, as in "[::1]", while inet_pton takes only the bare
  // address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // A missing part becomes an empty string, so an empty scheme ends in the unsupported-scheme
  // error of request_url.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// The request URL, refused unless it is https, or plain http to this machine.
std::expected<CurlUrl, ZorvCommandError> request_url(const Environment& env, std::string_view path) {
  // Joined as plain text: since `path` starts with "/", a base that ends in "/" would give a
  // double slash.
  std::string text = worker_base_url(env) + std::string(path);
  CurlUrl url(curl_url());
  if (!url) return std::unexpected(network_error("cannot parse the service URL"));
  // With no flags set, curl refuses a URL without a scheme rather than assuming one.
  if (auto rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(network_error(std::string("invalid service URL: ") + curl_url_strerror(rc)));
  std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (scheme == "https") return url;
  if (scheme == "http") {
    if (is_loopback_host(url_part(url.get(), CURLUPART_HOST))) return url;
    return std::unexpected(network_error("plain http is allowed only to a loopback address; use https"));
  }
  return std::unexpected(network_error("unsupported URL scheme \"" + json::sanitize_utf8(scheme) + "\""));
}

struct Collected {
  std::string body;
  // curl itself reports only a failed write, so this flag lets send name the real cause.
  bool too_large = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto* collected = static_cast<Collected*>(out);
  // Checked before appending, so the body never grows past the cap. Exactly 16777216 bytes are
  // accepted; one more ends the transfer.
  if (collected->body.size() + size * count > kMaxAnswerBytes) {
    // Returning less than was given ends the transfer.
    collected->too_large = true;
    return 0;
  }
  collected->body.append(data, size * count);
  return size * count;
}

enum class Method { Get, Post, Patch };

// The steps every request shares, after the token lookup: client, URL,
// headers, body, send, then the 2xx decoding or the error mapping.
Answer send(const Environment& env, Method method, std::string_view path, const std::optional<std::string>& token,
            const OrderedJson* body) {
  auto client = build_client(env);
  if (!client) return std::unexpected(client.error());
  auto url = request_url(env, path);
  if (!url) return std::unexpected(url.error());
  CURL* h = client->get();
  // Passes on the same parsed URL that was checked, so the check and the request cannot read the
  // address differently. It must live until the transfer ends.
  curl_easy_setopt(h, CURLOPT_CURLU, url->get());

  if (token && !is_header_safe(*token))
    return std::unexpected(network_error("the stored API token is not a valid header value"));

  // curl keeps only a pointer to this list, so it has to outlive the transfer.
  CurlHeaders header_list;
  // The head is compared before the reset because resetting to the same pointer would free the
  // list still in use.
  auto add_header = [&](const std::string& line) {
    // Appending returns the head, which is new only for the first line.
    if (curl_slist* head = curl_slist_append(header_list.get(), line.c_str()); head && head != header_list.get())
      header_list.reset(head);
  };
  // libcurl would add "Expect: 100-continue" to larger bodies and wait for it.
  add_header("Expect:");
  // "Name;" is libcurl's way to send a header whose value is empty.
  if (token) add_header(token->empty() ? "X-ZoRV-Token;" : "X-ZoRV-Token: " + *token);
  // Declared outside the branch because CURLOPT_POSTFIELDS stores the pointer without copying the
  // text.
  std::string body_text;
  if (body) {
    body_text = json::dump(*body);
    add_header("Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_text.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_text.c_str());
    // POSTFIELDS has already made this a POST; the option only replaces the method word in the
    // request.
    if (method == Method::Patch) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PATCH");
  } else {
    // The presence of a body, not `method`, picks this branch. The callers below pass no body only
    // with Method::Get.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

  Collected collected;
  std::string& answer = collected.body;
  // Starts empty so that, when curl writes no details of its own, the general text for the result
  // code is used.
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Comes before the other checks, since stopping the transfer also sets rc and a 2xx answer would
  // then be reported as unreadable. The shift turns bytes into MiB: 16777216 >> 20 is 16.
  if (collected.too_large)
    return std::unexpected(network_error("the answer is larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB"));
  std::string failure = rc == CURLE_OK ? "" : (error_text[0] ? error_text : curl_easy_strerror(rc));
  // No status line means no answer at all; a failure after it means the
  // answer arrived but its body could not be read.
  if (rc != CURLE_OK && status == 0) return std::unexpected(network_error(json::sanitize_utf8(failure)));

  if (status >= 200 && status <= 299) {
    if (rc != CURLE_OK)
      return std::unexpected(
          ZorvCommandError::unknown("Parse error: error decoding response body: " + json::sanitize_utf8(failure)));
    auto parsed = json::parse(answer);
    if (!parsed) return std::unexpected(ZorvCommandError::unknown("Parse error: " + parsed.error()));
    return std::move(*parsed);
  }
  // A body that broke off is not used as an explanation; the status alone decides the error.
  if (rc != CURLE_OK) answer.clear();
  // Redirects end here too, as they are not followed: a 302 without a problem body becomes "API
  // error 302: " and its text.
  return std::unexpected(map_api_error(static_cast<std::uint16_t>(status), json::sanitize_utf8(answer)));
}

Answer send_authenticated(const Environment& env, Method method, std::string_view path, const OrderedJson* body) {
  // Looked up before any network work, so a caller who is not signed in fails without a request
  // being sent.
  auto token = get_api_token(env);
  if (!token) return std::unexpected(token.error());
  return send(env, method, path, *token, body);
}

}  // namespace

std::optional<std::filesystem::path> session_file(const Environment& env) {
  if (!env.config_dir) return std::nullopt;
  return *env.config_dir / "session.json";
}

std::expected<std::optional<Json>, ZorvCommandError> stored_session(const Environment& env,
                                                                    bool (*fits)(const Json& value),
                                                                    const ZorvCommandError& no_config_dir) {
  if (env.keychain) {
    // The first test is for a read that worked, the second for an item that exists. Falling short
    // of either leads on to the file.
    if (auto secret = env.keychain->get(kAppId, kSessionAccount); secret && *secret) {
      if (auto parsed = json::parse(**secret); parsed && fits(parsed->value)) return std::move(parsed->value);
    }
  }
  auto file = session_file(env);
  if (!file) return std::unexpected(no_config_dir);
  std::error_code ec;
  // A failed check, such as a folder that may not be searched, counts as no file and so as no
  // session.
  if (!std::filesystem::exists(*file, ec) || ec) return std::nullopt;
  auto text = read_regular_file(*file);
  if (!text) return std::unexpected(ZorvCommandError::io_error(text.error()));
  // Tested before parsing, so that bad bytes are reported as a read error and not as a corrupted
  // session.
  if (!json::is_valid_utf8(*text))
    return std::unexpected(ZorvCommandError::io_error("stream did not contain valid UTF-8"));
  auto parsed = json::parse(*text);
  if (!parsed) return std::unexpected(ZorvCommandError::unknown("Corrupted session file: " + parsed.error()));
  // `fits` is not applied to the file's content, so callers must check its shape themselves, as
  // get_api_token does.
  return std::move(parsed->value);
}

std::string worker_base_url(const Environment& env) {
  if (env.getenv) {
    if (auto v = env.getenv("ZORV_WORKER_URL"); v && json::is_valid_utf8(*v)) return *v;
  }
  return env.builtin_base_url;
}

std::expected<std::string, ZorvCommandError> get_api_token(const Environment& env) {
  auto session = stored_session(env, holds_token, ZorvCommandError::unknown("Cannot determine config directory."));
  if (!session) return std::unexpected(std::move(session.error()));
  // The outer layer of `session` tells of a failed lookup, this inner one of no session at all.
  if (!*session) return std::unexpected(ZorvCommandError::unknown("Not logged in. Please login or register first."));
  const std::string* token = token_of(**session);
  if (token == nullptr)
    return std::unexpected(ZorvCommandError::unknown("Session file missing api_token. Please login again."));
  // Returned as a copy, because the pointer leads into the local session, which ends here.
  return *token;
}

ZorvCommandError map_api_error(std::uint16_t status, std::string_view body) {
  // A problem body outranks the status: a 503 whose type is unknown gives its own detail, not the
  // fixed text below. Without a detail, the raw body is the message.
  if (auto problem = json::decode<ProblemDetails>(body)) {
    std::string message = cut_detail(problem->detail ? *problem->detail : body);
    std::string_view type = problem->type ? std::string_view(*problem->type) : std::string_view();
    auto has = [&](std::string_view part) { return type.find(part) != std::string_view::npos; };
    // Matches anywhere in the type, and the first hit wins, so the order matters: a type with both
    // "not_found" and "unauthorized" gives DeviceNotFound.
    if (has("not_found")) return {ErrorKind::DeviceNotFound, message};
    if (has("max_devices")) return {ErrorKind::MaxDevicesReached, message};
    if (has("tier_not_allowed")) return {ErrorKind::TierNotAllowed, message};
    if (has("push_token_conflict")) return {ErrorKind::PushTokenConflict, message};
    if (has("device_routing_disabled")) return {ErrorKind::DeviceRoutingDisabled};
    if (has("unauthorized") || has("invalid_api_token"))
      return ZorvCommandError::unknown("Authentication failed: " + message);
    return ZorvCommandError::unknown(message);
  }
  // Reached only when the body does not decode as a problem, such as an HTML error page or an
  // empty answer.
  switch (status) {
    case 401: return ZorvCommandError::unknown("Authentication failed. Try: zorv cloud enable");
    case 403: return {ErrorKind::TierNotAllowed, cut_detail(body)};
    case 404: return {ErrorKind::DeviceNotFound, cut_detail(body)};
    case 429: return ZorvCommandError::unknown("Rate limited. Try again shortly.");
    case 503: return ZorvCommandError::unknown("Service temporarily unavailable.");
    default: return ZorvCommandError::unknown("API error " + std::to_string(status) + ": " + cut_detail(body));
  }
}

Answer get(const Environment& env, std::string_view path) {
  return send_authenticated(env, Method::Get, path, nullptr);
}

Answer post(const Environment& env, std::string_view path, const OrderedJson& body) {
  return send_authenticated(env, Method::Post, path, &body);
}

Answer patch(const Environment& env, std::string_view path, const OrderedJson& body) {
  return send_authenticated(env, Method::Patch, path, &body);
}

Answer get_public(const Environment& env, std::string_view path) {
  // With nullopt the session is never read and no token header is sent, so this works without
  // being signed in.
  return send(env, Method::Get, path, std::nullopt, nullptr);
}

Answer post_public(const Environment& env, std::string_view path, const OrderedJson& body) {
  return send(env, Method::Post, path, std::nullopt, &body);
}

}  // namespace zorv::worker_client
