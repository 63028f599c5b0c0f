#pragma once

// The signed-in session (keychain item, else an owner-only file) and the
// commands that obtain or renew an API token. The sign-in commands store
// nothing: the page saves the session itself once they succeed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/error.h"
#include "commands/removal.h"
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

  static constexpr auto fields =
      json::fields(json::field("api_token", &SessionRecord::api_token), json::field("user_id", &SessionRecord::user_id),
                   json::field("username", &SessionRecord::username), json::field("tier", &SessionRecord::tier),
                   json::optional_field("token_obtained_at", &SessionRecord::token_obtained_at));
};

// Keychain first; when the keychain refuses, session.json (0600) with one
// line on standard error, and the keychain item is removed so that it does
// not shadow the file (a failure to remove it is reported). A record above
// kMaxSessionBytes is refused.
std::expected<void, ZorvCommandError> save_session(const Environment& env, const SessionRecord& session);
// The stored JSON as it stands, or null when nothing is stored.
std::expected<json::Json, ZorvCommandError> get_session(const Environment& env);
// Removes the stored session from both places, trying each, and answers
// what stayed.
std::vector<Leftover> remove_stored_session(const Environment& env);
// remove_stored_session, failing with what stayed.
std::expected<void, ZorvCommandError> clear_session(const Environment& env);

struct LoginRequest {
  std::string username;
  std::string password_hash;

  static constexpr auto fields = json::fields(json::field("username", &LoginRequest::username),
                                              json::field("password_hash", &LoginRequest::password_hash));
};

struct LoginResponse {
  std::string user_id;
  std::string username;
  std::string tier;
  std::string api_token;
  std::uint64_t token_expires_in = 0;
  std::optional<bool> mfa_required;

  static constexpr auto fields = json::fields(
      json::field("user_id", &LoginResponse::user_id), json::field("username", &LoginResponse::username),
      json::field("tier", &LoginResponse::tier), json::field("api_token", &LoginResponse::api_token),
      json::field("token_expires_in", &LoginResponse::token_expires_in),
      json::optional_field("mfa_required", &LoginResponse::mfa_required));
};

struct RegisterResponse {
  std::string user_id;
  std::string username;
  std::string tier;
  std::string api_token;
  std::uint64_t token_expires_in = 0;
  json::Json limits;
  std::string price;

  static constexpr auto fields = json::fields(
      json::field("user_id", &RegisterResponse::user_id), json::field("username", &RegisterResponse::username),
      json::field("tier", &RegisterResponse::tier), json::field("api_token", &RegisterResponse::api_token),
      json::field("token_expires_in", &RegisterResponse::token_expires_in),
      json::field("limits", &RegisterResponse::limits), json::field("price", &RegisterResponse::price));
};

struct RotateTokenResponse {
  std::string api_token;
  std::uint64_t token_expires_in = 0;
  bool previous_token_revoked = false;

  static constexpr auto fields =
      json::fields(json::field("api_token", &RotateTokenResponse::api_token),
                   json::field("token_expires_in", &RotateTokenResponse::token_expires_in),
                   json::field("previous_token_revoked", &RotateTokenResponse::previous_token_revoked));
};

std::expected<RegisterResponse, ZorvCommandError> register_account(const Environment& env,
                                                                   const LoginRequest& request);
std::expected<LoginResponse, ZorvCommandError> login(const Environment& env, const LoginRequest& request);
std::expected<RotateTokenResponse, ZorvCommandError> rotate_token(const Environment& env);

}  // namespace zorv::auth
