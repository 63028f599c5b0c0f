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
  std::optional<std::string> inject_header;
  std::optional<std::string> inject_format;
  std::optional<std::map<std::string, std::string>> extra_headers;
  std::optional<std::string> refresh_token;
  std::optional<json::Json> refresh_config;
  std::optional<bool> route_via_device;
  std::optional<std::string> route_device_id;

  json::OrderedJson to_json() const;
};

struct AddRefResponse {
  std::string ref_name;
  std::string zorvw_token;

  static std::expected<AddRefResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct RemoveRefResponse {
  std::string removed;
  std::uint32_t tokens_revoked = 0;

  static std::expected<RemoveRefResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct UpdateRefResponse {
  bool updated = false;
  std::string ref_name;

  static std::expected<UpdateRefResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

// One stored reference; whatever else the service says about it is dropped.
struct RefEntry {
  std::string token_id;
  std::string expires;

  static std::expected<RefEntry, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct ListRefsResponse {
  std::map<std::string, RefEntry> refs;
  std::string tier;
  json::Json limits;  // passed on as it came, null included

  static std::expected<ListRefsResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct ToggleResponse {
  std::string ref_name;
  bool enabled = false;
  std::string toggled_at;

  static std::expected<ToggleResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct RenameResponse {
  std::string old_name;
  std::string new_name;
  std::string zorvw_token;
  std::uint32_t tokens_revoked = 0;
  std::uint32_t grants_revoked = 0;

  static std::expected<RenameResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

// The optional fields of an update; each is sent only when given.
struct RefChanges {
  std::optional<std::string> provider;
  std::optional<std::string> upstream_url;
  std::optional<std::string> inject_method;
};

std::expected<ListRefsResponse, ZorvCommandError> list_refs(const Environment& env);
std::expected<AddRefResponse, ZorvCommandError> add(const Environment& env, const AddRefRequest& request);
std::expected<RemoveRefResponse, ZorvCommandError> remove(const Environment& env, const std::string& ref_name);
std::expected<UpdateRefResponse, ZorvCommandError> update(const Environment& env, const std::string& ref_name,
                                                          const std::string& secret_value, const RefChanges& changes);
std::expected<ToggleResponse, ZorvCommandError> ref_toggle(const Environment& env, const std::string& ref_name,
                                                           bool enabled);
std::expected<RenameResponse, ZorvCommandError> ref_rename(const Environment& env, const std::string& old_name,
                                                           const std::string& new_name);

}  // namespace zorv::vault
