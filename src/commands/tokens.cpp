/*
 * Passes two token requests to the worker client and keeps no state: the list comes back as plain
 * JSON, a revocation as a decoded record.
 */
#include "commands/tokens.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::tokens {

std::expected<json::Json, ZorvCommandError> token_list(const Environment& env) {
  return worker_client::get(env, "/_wallet/refs");
}

std::expected<RevokeTokenResponse, ZorvCommandError> token_revoke(const Environment& env, const RevokeRequest& request) {
  // A decoded answer is not yet a revoked token: the caller has to look at `revoked`.
  return worker_client::decode_as<RevokeTokenResponse>(
      worker_client::post(env, "/_wallet/revoke", json::to_json(request)));
}

}  // namespace zorv::tokens

namespace zorv {

std::vector<CommandEntry> tokens_commands() {
  return {
      {"token_list", [](const CommandCall& c) { return to_reply(tokens::token_list(c.env())); }},
      {"token_revoke",
       [](const CommandCall& c) { return to_reply(tokens::token_revoke(c.env(), c.record<tokens::RevokeRequest>())); }},
  };
}

}  // namespace zorv
