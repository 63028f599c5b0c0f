#include "commands/grants.h"

#include <initializer_list>

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::grants {

namespace {

using json::FieldReader;
using json::Json;
using json::list_to_json;
using json::OrderedJson;

// The service may send a record as an array of all its fields in
// declaration order; that form is read as the object it stands for, built
// in `converted`. An object is read where it stands, so that the document's
// record of its repeated keys still applies.
std::expected<const Json*, std::string> record_object(const Json& j, const char* record,
                                                      std::initializer_list<const char*> fields, Json& converted) {
  if (j.is_object()) return &j;
  if (j.is_array()) {
    if (j.size() != fields.size())
      return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected struct " + record + " with " +
                             std::to_string(fields.size()) + " elements");
    converted = Json::object();
    std::size_t i = 0;
    for (const char* field : fields) converted[field] = j[i++];
    return &converted;
  }
  return std::unexpected(std::string("invalid type: ") + j.type_name() + ", expected struct " + record);
}

}  // namespace

std::expected<WalletAddress, std::string> WalletAddress::from_json(const Json& j) {
  Json converted;
  auto o = record_object(j, "WalletAddress", {"address", "address_type", "verified", "created_at"}, converted);
  if (!o) return std::unexpected(o.error());
  WalletAddress out;
  FieldReader r(**o);
  r.required("address", out.address)
      .required("address_type", out.address_type)
      .required("verified", out.verified)
      .required("created_at", out.created_at);
  return r.finish(std::move(out));
}

OrderedJson WalletAddress::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["address"] = address;
  o["address_type"] = address_type;
  o["verified"] = verified;
  o["created_at"] = created_at;
  return o;
}

std::expected<AddressesResponse, std::string> AddressesResponse::from_json(const Json& j) {
  Json converted;
  auto o = record_object(j, "AddressesResponse", {"addresses"}, converted);
  if (!o) return std::unexpected(o.error());
  AddressesResponse out;
  FieldReader r(**o);
  r.required("addresses", out.addresses);
  return r.finish(std::move(out));
}

OrderedJson AddressesResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["addresses"] = list_to_json(addresses);
  return o;
}

std::expected<GrantEntry, std::string> GrantEntry::from_json(const Json& j) {
  Json converted;
  auto o = record_object(j, "GrantEntry",
                         {"grant_id", "ref_name", "status", "uses_count", "max_uses", "rate_limit_per_minute",
                          "expires_at", "created_at", "grantee_address", "owner_address"}, converted);
  if (!o) return std::unexpected(o.error());
  GrantEntry out;
  FieldReader r(**o);
  r.required("grant_id", out.grant_id)
      .required("ref_name", out.ref_name)
      .required("status", out.status)
      .required("uses_count", out.uses_count)
      .optional("max_uses", out.max_uses)
      .optional("rate_limit_per_minute", out.rate_limit_per_minute)
      .optional("expires_at", out.expires_at)
      .required("created_at", out.created_at)
      .optional("grantee_address", out.grantee_address)
      .optional("owner_address", out.owner_address);
  return r.finish(std::move(out));
}

OrderedJson GrantEntry::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["grant_id"] = grant_id;
  o["ref_name"] = ref_name;
  o["status"] = status;
  o["uses_count"] = uses_count;
  json::put_or_null(o, "max_uses", max_uses);
  json::put_or_null(o, "rate_limit_per_minute", rate_limit_per_minute);
  json::put_or_null(o, "expires_at", expires_at);
  o["created_at"] = created_at;
  json::put_if(o, "grantee_address", grantee_address);
  json::put_if(o, "owner_address", owner_address);
  return o;
}

std::expected<GrantsListResponse, std::string> GrantsListResponse::from_json(const Json& j) {
  Json converted;
  auto o = record_object(j, "GrantsListResponse", {"created", "received"}, converted);
  if (!o) return std::unexpected(o.error());
  GrantsListResponse out;
  FieldReader r(**o);
  r.required("created", out.created).required("received", out.received);
  return r.finish(std::move(out));
}

OrderedJson GrantsListResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["created"] = list_to_json(created);
  o["received"] = list_to_json(received);
  return o;
}

std::expected<CreateGrantResponse, std::string> CreateGrantResponse::from_json(const Json& j) {
  Json converted;
  auto o = record_object(j, "CreateGrantResponse",
                         {"grant_id", "grantee_address", "ref_name", "zorvw_token", "expires_at"}, converted);
  if (!o) return std::unexpected(o.error());
  CreateGrantResponse out;
  FieldReader r(**o);
  r.required("grant_id", out.grant_id)
      .required("grantee_address", out.grantee_address)
      .required("ref_name", out.ref_name)
      .required("zorvw_token", out.zorvw_token)
      .required("expires_at", out.expires_at);
  return r.finish(std::move(out));
}

OrderedJson CreateGrantResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["grant_id"] = grant_id;
  o["grantee_address"] = grantee_address;
  o["ref_name"] = ref_name;
  o["zorvw_token"] = zorvw_token;
  o["expires_at"] = expires_at;
  return o;
}

std::expected<RevokeGrantResponse, std::string> RevokeGrantResponse::from_json(const Json& j) {
  Json converted;
  auto o = record_object(j, "RevokeGrantResponse", {"revoked", "grant_id"}, converted);
  if (!o) return std::unexpected(o.error());
  RevokeGrantResponse out;
  FieldReader r(**o);
  r.required("revoked", out.revoked).required("grant_id", out.grant_id);
  return r.finish(std::move(out));
}

OrderedJson RevokeGrantResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["revoked"] = revoked;
  o["grant_id"] = grant_id;
  return o;
}

std::expected<AddressesResponse, ZorvCommandError> get_wallet_addresses(const Environment& env) {
  return worker_client::decode_as<AddressesResponse>(worker_client::get(env, "/_wallet/addresses"));
}

std::expected<CreateGrantResponse, ZorvCommandError> create_grant(const Environment& env,
                                                                  const std::string& grantee_address,
                                                                  const std::string& ref_name,
                                                                  const GrantLimits& limits) {
  // A free-form body: its keys go out in sorted order.
  Json body = {{"grantee_address", grantee_address}, {"ref_name", ref_name}};
  if (limits.rate_limit_per_minute) body["rate_limit_per_minute"] = *limits.rate_limit_per_minute;
  if (limits.max_uses) body["max_uses"] = *limits.max_uses;
  if (limits.expires_in_hours) body["expires_in_hours"] = *limits.expires_in_hours;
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
         grants::GrantLimits limits;
         limits.rate_limit_per_minute = c.optional<std::uint32_t>("rate_limit_per_minute");
         limits.max_uses = c.optional<std::uint64_t>("max_uses");
         limits.expires_in_hours = c.optional<std::uint32_t>("expires_in_hours");
         return to_reply(grants::create_grant(c.env(), grantee_address, ref_name, limits));
       }},
      {"revoke_grant",
       [](const CommandCall& c) { return to_reply(grants::revoke_grant(c.env(), c.required<string>("grant_id"))); }},
      {"list_grants", [](const CommandCall& c) { return to_reply(grants::list_grants(c.env())); }},
  };
}

}  // namespace zorv
