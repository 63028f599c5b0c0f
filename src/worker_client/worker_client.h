#pragma once

// The one way commands talk to the wallet service. Every call looks the URL
// and the token up anew and uses a fresh HTTP handle; nothing is cached or
// retried.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::worker_client {

using json::Json;
using json::OrderedJson;

// The keychain item of the signed-in session: service kAppId, this account.
inline constexpr const char* kSessionAccount = "session";

// session.json in the app's config folder; nothing when there is no folder.
std::optional<std::filesystem::path> session_file(const Environment& env);

// session.json read and parsed strictly: an IoError when it cannot be read
// as UTF-8 text, "Corrupted session file: …" when it is not JSON.
std::expected<Json, ZorvCommandError> read_session_file(const std::filesystem::path& file);

// ZORV_WORKER_URL when set and valid UTF-8, else the built-in base URL.
std::string worker_base_url(const Environment& env);

// The signed-in session's API token: keychain item first, else session.json.
std::expected<std::string, ZorvCommandError> get_api_token(const Environment& env);

// The error for a non-2xx answer, from its problem body or its status.
ZorvCommandError map_api_error(std::uint16_t status, std::string_view body);

// Each returns the 2xx answer parsed strictly (a free value: object keys in
// ascending order) or the command error. `path` begins with "/_wallet/".
std::expected<Json, ZorvCommandError> get(const Environment& env, std::string_view path);
std::expected<Json, ZorvCommandError> post(const Environment& env, std::string_view path, const OrderedJson& body);
std::expected<Json, ZorvCommandError> patch(const Environment& env, std::string_view path, const OrderedJson& body);
std::expected<Json, ZorvCommandError> get_public(const Environment& env, std::string_view path);
std::expected<Json, ZorvCommandError> post_public(const Environment& env, std::string_view path,
                                                  const OrderedJson& body);

// Reads a parsed 2xx answer as a record; a misfit is "Parse error: …".
template <class T>
std::expected<T, ZorvCommandError> decode_as(std::expected<Json, ZorvCommandError> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  T out{};
  if (auto e = json::read(*answer, out)) return std::unexpected(ZorvCommandError::unknown("Parse error: " + *e));
  return out;
}

}  // namespace zorv::worker_client
