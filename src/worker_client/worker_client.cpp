#include "worker_client/worker_client.h"

namespace zorv::worker_client {

namespace {
ZorvCommandError not_built() { return ZorvCommandError::unknown("Network error: the service client is not built yet"); }
}  // namespace

std::string worker_base_url(const Environment& env) {
  if (env.getenv) {
    if (auto v = env.getenv("ZORV_WORKER_URL"); v && json::is_valid_utf8(*v)) return *v;
  }
  return env.builtin_base_url;
}

std::expected<std::string, ZorvCommandError> get_api_token(const Environment&) {
  return std::unexpected(ZorvCommandError::unknown("Not logged in. Please login or register first."));
}

ZorvCommandError map_api_error(std::uint16_t status, std::string_view body) {
  return ZorvCommandError::unknown("API error " + std::to_string(status) + ": " + std::string(body));
}

std::expected<Json, ZorvCommandError> get(const Environment&, std::string_view) { return std::unexpected(not_built()); }
std::expected<Json, ZorvCommandError> post(const Environment&, std::string_view, const OrderedJson&) {
  return std::unexpected(not_built());
}
std::expected<Json, ZorvCommandError> patch(const Environment&, std::string_view, const OrderedJson&) {
  return std::unexpected(not_built());
}
std::expected<Json, ZorvCommandError> get_public(const Environment&, std::string_view) {
  return std::unexpected(not_built());
}
std::expected<Json, ZorvCommandError> post_public(const Environment&, std::string_view, const OrderedJson&) {
  return std::unexpected(not_built());
}

}  // namespace zorv::worker_client
