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

// The stored session, as the session commands and the token lookup both
// find it: the keychain item when it reads as JSON that `fits` (any keychain
// failure is silent), else session.json, else nothing. Fails with
// `no_config_dir` when the file's folder cannot be named, with an IoError
// when the file cannot be read as UTF-8 text or is not a regular file, and
// with "Corrupted session file: …" when it is not JSON.
std::expected<std::optional<Json>, ZorvCommandError> stored_session(const Environment& env,
                                                                    bool (*fits)(const Json& value),
                                                                    const ZorvCommandError& no_config_dir);

// ZORV_WORKER_URL when set and valid UTF-8, else the built-in base URL.
std::string worker_base_url(const Environment& env);

// The signed-in session's API token: keychain item first, else session.json.
std::expected<std::string, ZorvCommandError> get_api_token(const Environment& env);

// The error for a non-2xx answer, from its problem body or its status.
ZorvCommandError map_api_error(std::uint16_t status, std::string_view body);

// The most of an answer that is read; a larger one is an error.
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;
// The most of the service's own text that goes into an error message.
inline constexpr std::size_t kMaxErrorDetailBytes = 4 * 1024;

// A 2xx answer, parsed. Where a command passes it on as a free value it
// converts to Json (object keys in ascending order, a repeated key keeping
// its last value); decode_as reads it as a record.
using Answer = std::expected<json::Document, ZorvCommandError>;

// Each returns the 2xx answer or the command error. `path` begins with
// "/_wallet/".
Answer get(const Environment& env, std::string_view path);
Answer post(const Environment& env, std::string_view path, const OrderedJson& body);
Answer patch(const Environment& env, std::string_view path, const OrderedJson& body);
Answer get_public(const Environment& env, std::string_view path);
Answer post_public(const Environment& env, std::string_view path, const OrderedJson& body);

// Reads a 2xx answer as a record; a misfit is "Parse error: …".
template <class T>
std::expected<T, ZorvCommandError> decode_as(Answer answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  T out{};
  if (auto e = json::read(*answer, out)) return std::unexpected(ZorvCommandError::unknown("Parse error: " + *e));
  return out;
}

}  // namespace zorv::worker_client
