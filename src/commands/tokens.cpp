#include "commands/tokens.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::tokens {

json::OrderedJson RevokeRequest::to_json() const { return {{"token", token}}; }

std::expected<RevokeTokenResponse, std::string> RevokeTokenResponse::from_json(const json::Json& j) {
  RevokeTokenResponse r;
  json::FieldReader reader(j);
  reader.required("revoked", r.revoked).required("note", r.note);
  return reader.finish(std::move(r));
}

json::OrderedJson RevokeTokenResponse::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["revoked"] = revoked;
  o["note"] = note;
  return o;
}

std::expected<json::Json, ZorvCommandError> token_list(const Environment& env) {
  return worker_client::get(env, "/_wallet/refs");
}

std::expected<RevokeTokenResponse, ZorvCommandError> token_revoke(const Environment& env, const RevokeRequest& request) {
  return worker_client::decode_as<RevokeTokenResponse>(worker_client::post(env, "/_wallet/revoke", request.to_json()));
}

}  // namespace zorv::tokens

namespace zorv {

std::vector<CommandEntry> tokens_commands() {
  return {
      {"token_list", [](const CommandCall& c) { return to_reply(tokens::token_list(c.env())); }},
      {"token_revoke",
       [](const CommandCall& c) {
         return to_reply(tokens::token_revoke(c.env(), {c.required<std::string>("token")}));
       }},
  };
}

}  // namespace zorv
