#include "commands/grants.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::grants {

using json::Json;

std::expected<AddressesResponse, ZorvCommandError> get_wallet_addresses(const Environment& env) {
  return worker_client::decode_as<AddressesResponse>(worker_client::get(env, "/_wallet/addresses"));
}

std::expected<CreateGrantResponse, ZorvCommandError> create_grant(const Environment& env,
                                                                  const std::string& grantee_address,
                                                                  const std::string& ref_name,
                                                                  const GrantLimits& limits) {
  // A free-form body: its keys go out in sorted order.
  Json body = Json(json::to_json(limits));
  body["grantee_address"] = grantee_address;
  body["ref_name"] = ref_name;
  return worker_client::decode_as<CreateGrantResponse>(
      worker_client::post(env, "/_wallet/grant", json::to_ordered(body)));
}

std::expected<RevokeGrantResponse, ZorvCommandError> revoke_grant(const Environment& env, const std::string& grant_id) {
  Json body = {{"grant_id", grant_id}};
  return worker_client::decode_as<RevokeGrantResponse>(
      worker_client::post(env, "/_wallet/grant/revoke", json::to_ordered(body)));
}

std::expected<GrantsListResponse, ZorvCommandError> list_grants(const Environment& env) {
  return worker_client::decode_as<GrantsListResponse>(worker_client::get(env, "/_wallet/grants"));
}

}  // namespace zorv::grants

namespace zorv {

std::vector<CommandEntry> grants_commands() {
  using std::string;
  return {
      {"get_wallet_addresses", [](const CommandCall& c) { return to_reply(grants::get_wallet_addresses(c.env())); }},
      {"create_grant",
       [](const CommandCall& c) {
         auto grantee_address = c.required<string>("grantee_address");
         auto ref_name = c.required<string>("ref_name");
         auto limits = c.record<grants::GrantLimits>();
         return to_reply(grants::create_grant(c.env(), grantee_address, ref_name, limits));
       }},
      {"revoke_grant",
       [](const CommandCall& c) { return to_reply(grants::revoke_grant(c.env(), c.required<string>("grant_id"))); }},
      {"list_grants", [](const CommandCall& c) { return to_reply(grants::list_grants(c.env())); }},
  };
}

}  // namespace zorv
