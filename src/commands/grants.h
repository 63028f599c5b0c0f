#pragma once

// The user's wallet addresses and the keys (grants) handed out for a
// reference: create, list, revoke.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::grants {

// Each record below reads from a JSON object, or from a JSON array holding
// all of its fields in declaration order.

struct WalletAddress {
  std::string address;
  std::string address_type;
  bool verified = false;
  std::string created_at;

  static std::expected<WalletAddress, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct AddressesResponse {
  std::vector<WalletAddress> addresses;

  static std::expected<AddressesResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct GrantEntry {
  std::string grant_id;
  std::string ref_name;
  std::string status;
  std::uint64_t uses_count = 0;
  std::optional<std::uint64_t> max_uses;               // written as null when absent
  std::optional<std::uint32_t> rate_limit_per_minute;  // written as null when absent
  std::optional<std::string> expires_at;               // written as null when absent
  std::string created_at;
  std::optional<std::string> grantee_address;  // left out when absent
  std::optional<std::string> owner_address;    // left out when absent

  static std::expected<GrantEntry, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct GrantsListResponse {
  std::vector<GrantEntry> created;
  std::vector<GrantEntry> received;

  static std::expected<GrantsListResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct CreateGrantResponse {
  std::string grant_id;
  std::string grantee_address;
  std::string ref_name;
  std::string zorvw_token;
  std::string expires_at;

  static std::expected<CreateGrantResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct RevokeGrantResponse {
  bool revoked = false;
  std::string grant_id;

  static std::expected<RevokeGrantResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

// The limits of a new grant; each is sent only when given (zero included).
struct GrantLimits {
  std::optional<std::uint32_t> rate_limit_per_minute;
  std::optional<std::uint64_t> max_uses;
  std::optional<std::uint32_t> expires_in_hours;
};

std::expected<AddressesResponse, ZorvCommandError> get_wallet_addresses(const Environment& env);
std::expected<CreateGrantResponse, ZorvCommandError> create_grant(const Environment& env,
                                                                  const std::string& grantee_address,
                                                                  const std::string& ref_name,
                                                                  const GrantLimits& limits);
std::expected<RevokeGrantResponse, ZorvCommandError> revoke_grant(const Environment& env, const std::string& grant_id);
std::expected<GrantsListResponse, ZorvCommandError> list_grants(const Environment& env);

}  // namespace zorv::grants
