#pragma once

// The account's API tokens: the reference list with each reference's token
// data, and revoking one token.

#include <expected>
#include <string>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::tokens {

struct RevokeRequest {
  std::string token;

  static constexpr auto fields = json::fields(json::field("token", &RevokeRequest::token));
};

struct RevokeTokenResponse {
  bool revoked = false;
  // The service's remark, passed on unchanged.
  std::string note;

  static constexpr auto fields = json::fields(json::field("revoked", &RevokeTokenResponse::revoked),
                                              json::field("note", &RevokeTokenResponse::note));
};

// The service's answer as it came, every key kept.
std::expected<json::Json, ZorvCommandError> token_list(const Environment& env);
std::expected<RevokeTokenResponse, ZorvCommandError> token_revoke(const Environment& env, const RevokeRequest& request);

}  // namespace zorv::tokens
