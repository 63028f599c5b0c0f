#pragma once

// The signed-in session (keychain item, else an owner-only file) and the
// commands that obtain or renew an API token. The sign-in commands store
// nothing: the page saves the session itself once they succeed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::auth {

// The largest session record that is stored.
inline constexpr std::size_t kMaxSessionBytes = 16 * 1024;

struct SessionRecord {
  std::string api_token;
  std::string user_id;
  std::string username;
  std::string tier;
  std::optional<std::uint64_t> token_obtained_at;  // milliseconds since the epoch

  // Compact JSON with its keys in ascending order.
  std::string to_text() const;
};

// Keychain first; when the keychain refuses, session.json (0600) with one
// line on standard error, and the keychain item is removed so that it does
// not shadow the file (a failure to remove it is reported). A record above
// kMaxSessionBytes is refused.
std::expected<void, ZorvCommandError> save_session(const Environment& env, const SessionRecord& session);
// The stored JSON as it stands, or null when nothing is stored.
std::expected<json::Json, ZorvCommandError> get_session(const Environment& env);
// Removes both places; a keychain item that could not be removed is
// reported once the file is gone.
std::expected<void, ZorvCommandError> clear_session(const Environment& env);

struct LoginRequest {
  std::string username;
  std::string password_hash;

  json::OrderedJson to_json() const;
};

struct LoginResponse {
  std::string user_id;
  std::string username;
  std::string tier;
  std::string api_token;
  std::uint64_t token_expires_in = 0;
  std::optional<bool> mfa_required;

  static std::expected<LoginResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct RegisterResponse {
  std::string user_id;
  std::string username;
  std::string tier;
  std::string api_token;
  std::uint64_t token_expires_in = 0;
  json::Json limits;
  std::string price;

  static std::expected<RegisterResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct RotateTokenResponse {
  std::string api_token;
  std::uint64_t token_expires_in = 0;
  bool previous_token_revoked = false;

  static std::expected<RotateTokenResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

std::expected<RegisterResponse, ZorvCommandError> register_account(const Environment& env,
                                                                   const LoginRequest& request);
std::expected<LoginResponse, ZorvCommandError> login(const Environment& env, const LoginRequest& request);
std::expected<RotateTokenResponse, ZorvCommandError> rotate_token(const Environment& env);

}  // namespace zorv::auth
