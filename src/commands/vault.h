/*
 * Defines the JSON shapes of the reference commands and declares the functions that send them.
 * Each struct carries a static fields table that ties JSON keys to members, and the functions
 * convert requests and answers by means of these tables. Requests use json::fields, while answers
 * use json::record, which also takes the type's name. A new member therefore needs an entry in the
 * table as well, or it takes no part in the conversion.
 */
#pragma once

// The references the service keeps for the signed-in user: list, add,
// update, remove, switch on or off, rename.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::vault {

// The body of POST /_wallet/add. The first five fields are always written;
// the others only when given, never as null.
struct AddRefRequest {
  std::string ref_name;
  std::string secret_value;
  std::string provider;
  std::string upstream_url;
  std::string inject_method;
  // From here on an empty optional means the key is absent from the body, which is not the same as
  // an empty string.
  std::optional<std::string> inject_header;
  std::optional<std::string> inject_format;
  // Being a std::map, this holds one value per header name and goes through the names in sorted
  // order; the same name spelt in different case counts as two keys.
  std::optional<std::map<std::string, std::string>> extra_headers;
  std::optional<std::string> refresh_token;
  // Free JSON: its inner shape is not described or checked by this type.
  std::optional<json::Json> refresh_config;
  // Three states: not given, given as false and given as true. A given false is still a value and
  // is written.
  std::optional<bool> route_via_device;
  std::optional<std::string> route_device_id;

  // The choice between field and optional_field decides whether a key may be left out. Turning a
  // plain member into an optional one means changing both the member's type and its entry here.
  static constexpr auto fields = json::fields(
      json::field("ref_name", &AddRefRequest::ref_name), json::field("secret_value", &AddRefRequest::secret_value),
      json::field("provider", &AddRefRequest::provider), json::field("upstream_url", &AddRefRequest::upstream_url),
      json::field("inject_method", &AddRefRequest::inject_method),
      json::optional_field("inject_header", &AddRefRequest::inject_header),
      json::optional_field("inject_format", &AddRefRequest::inject_format),
      json::optional_field("extra_headers", &AddRefRequest::extra_headers),
      json::optional_field("refresh_token", &AddRefRequest::refresh_token),
      json::optional_field("refresh_config", &AddRefRequest::refresh_config),
      json::optional_field("route_via_device", &AddRefRequest::route_via_device),
      json::optional_field("route_device_id", &AddRefRequest::route_device_id));
};

struct AddRefResponse {
  std::string ref_name;
  std::string zorvw_token;

  // The type's name is repeated as a string, so renaming the struct does not change it.
  static constexpr auto fields = json::record("AddRefResponse", json::field("ref_name", &AddRefResponse::ref_name),
                                              json::field("zorvw_token", &AddRefResponse::zorvw_token));
};

struct RemoveRefResponse {
  std::string removed;
  // Unsigned and 32 bits wide, so the count has no room for a negative number or one above
  // 4294967295.
  std::uint32_t tokens_revoked = 0;

  static constexpr auto fields =
      json::record("RemoveRefResponse", json::field("removed", &RemoveRefResponse::removed),
                   json::field("tokens_revoked", &RemoveRefResponse::tokens_revoked));
};

struct UpdateRefResponse {
  // Starts as false, so an object that was never filled in does not claim a successful update.
  bool updated = false;
  std::string ref_name;

  static constexpr auto fields =
      json::record("UpdateRefResponse", json::field("updated", &UpdateRefResponse::updated),
                   json::field("ref_name", &UpdateRefResponse::ref_name));
};

// One stored reference; whatever else the service says about it is dropped.
struct RefEntry {
  // The entry does not hold its own name; that exists only as the key in ListRefsResponse::refs.
  std::string token_id;
  // Kept as the text the service sent; nothing here parses it as a time.
  std::string expires;

  static constexpr auto fields = json::record("RefEntry", json::field("token_id", &RefEntry::token_id),
                                              json::field("expires", &RefEntry::expires));
};

struct ListRefsResponse {
  // Keyed by string and sorted by key, so the order in which the service listed the entries is not
  // kept.
  std::map<std::string, RefEntry> refs;
  std::string tier;
  json::Json limits;  // passed on as it came, null included

  static constexpr auto fields = json::record("ListRefsResponse", json::field("refs", &ListRefsResponse::refs),
                                              json::field("tier", &ListRefsResponse::tier),
                                              json::field("limits", &ListRefsResponse::limits));
};

struct ToggleResponse {
  std::string ref_name;
  // The state as the service reports it in its answer, separate from the one asked for in the
  // call.
  bool enabled = false;
  std::string toggled_at;

  static constexpr auto fields = json::record("ToggleResponse", json::field("ref_name", &ToggleResponse::ref_name),
                                              json::field("enabled", &ToggleResponse::enabled),
                                              json::field("toggled_at", &ToggleResponse::toggled_at));
};

struct RenameResponse {
  std::string old_name;
  std::string new_name;
  // The answer to a rename has a token field just as AddRefResponse does, next to separate counts
  // of revoked tokens and grants.
  std::string zorvw_token;
  std::uint32_t tokens_revoked = 0;
  std::uint32_t grants_revoked = 0;

  static constexpr auto fields = json::record(
      "RenameResponse", json::field("old_name", &RenameResponse::old_name),
      json::field("new_name", &RenameResponse::new_name), json::field("zorvw_token", &RenameResponse::zorvw_token),
      json::field("tokens_revoked", &RenameResponse::tokens_revoked),
      json::field("grants_revoked", &RenameResponse::grants_revoked));
};

// The optional fields of an update; each is sent only when given.
struct RefChanges {
  // The reference's name and secret value are not part of this record: update takes them as
  // arguments of their own and adds them to the same body.
  std::optional<std::string> provider;
  std::optional<std::string> upstream_url;
  std::optional<std::string> inject_method;

  static constexpr auto fields = json::fields(json::optional_field("provider", &RefChanges::provider),
                                              json::optional_field("upstream_url", &RefChanges::upstream_url),
                                              json::optional_field("inject_method", &RefChanges::inject_method));
};

std::expected<ListRefsResponse, ZorvCommandError> list_refs(const Environment& env);
std::expected<AddRefResponse, ZorvCommandError> add(const Environment& env, const AddRefRequest& request);
std::expected<RemoveRefResponse, ZorvCommandError> remove(const Environment& env, const std::string& ref_name);
// secret_value is not optional, so a caller who wants to change only the provider still has to
// pass one.
std::expected<UpdateRefResponse, ZorvCommandError> update(const Environment& env, const std::string& ref_name,
                                                          const std::string& secret_value, const RefChanges& changes);
std::expected<ToggleResponse, ZorvCommandError> ref_toggle(const Environment& env, const std::string& ref_name,
                                                           bool enabled);
// Old name first, then the new one; the types do not guard against a swap.
std::expected<RenameResponse, ZorvCommandError> ref_rename(const Environment& env, const std::string& old_name,
                                                           const std::string& new_name);

}  // namespace zorv::vault
