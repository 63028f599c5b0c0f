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

  static constexpr auto fields =
      json::record("WalletAddress", json::field("address", &WalletAddress::address),
                   json::field("address_type", &WalletAddress::address_type),
                   json::field("verified", &WalletAddress::verified),
                   json::field("created_at", &WalletAddress::created_at))
          .or_array();
};

struct AddressesResponse {
  std::vector<WalletAddress> addresses;

  static constexpr auto fields =
      json::record("AddressesResponse", json::field("addresses", &AddressesResponse::addresses)).or_array();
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

  static constexpr auto fields =
      json::record("GrantEntry", json::field("grant_id", &GrantEntry::grant_id),
                   json::field("ref_name", &GrantEntry::ref_name), json::field("status", &GrantEntry::status),
                   json::field("uses_count", &GrantEntry::uses_count),
                   json::nullable_field("max_uses", &GrantEntry::max_uses),
                   json::nullable_field("rate_limit_per_minute", &GrantEntry::rate_limit_per_minute),
                   json::nullable_field("expires_at", &GrantEntry::expires_at),
                   json::field("created_at", &GrantEntry::created_at),
                   json::optional_field("grantee_address", &GrantEntry::grantee_address),
                   json::optional_field("owner_address", &GrantEntry::owner_address))
          .or_array();
};

struct GrantsListResponse {
  std::vector<GrantEntry> created;
  std::vector<GrantEntry> received;

  static constexpr auto fields =
      json::record("GrantsListResponse", json::field("created", &GrantsListResponse::created),
                   json::field("received", &GrantsListResponse::received))
          .or_array();
};

struct CreateGrantResponse {
  std::string grant_id;
  std::string grantee_address;
  std::string ref_name;
  std::string zorvw_token;
  std::string expires_at;

  static constexpr auto fields =
      json::record("CreateGrantResponse", json::field("grant_id", &CreateGrantResponse::grant_id),
                   json::field("grantee_address", &CreateGrantResponse::grantee_address),
                   json::field("ref_name", &CreateGrantResponse::ref_name),
                   json::field("zorvw_token", &CreateGrantResponse::zorvw_token),
                   json::field("expires_at", &CreateGrantResponse::expires_at))
          .or_array();
};

struct RevokeGrantResponse {
  bool revoked = false;
  std::string grant_id;

  static constexpr auto fields =
      json::record("RevokeGrantResponse", json::field("revoked", &RevokeGrantResponse::revoked),
                   json::field("grant_id", &RevokeGrantResponse::grant_id))
          .or_array();
};

// The limits of a new grant; each is sent only when given (zero included).
struct GrantLimits {
  std::optional<std::uint32_t> rate_limit_per_minute;
  std::optional<std::uint64_t> max_uses;
  std::optional<std::uint32_t> expires_in_hours;

  static constexpr auto fields =
      json::fields(json::optional_field("rate_limit_per_minute", &GrantLimits::rate_limit_per_minute),
                   json::optional_field("max_uses", &GrantLimits::max_uses),
                   json::optional_field("expires_in_hours", &GrantLimits::expires_in_hours));
};

std::expected<AddressesResponse, ZorvCommandError> get_wallet_addresses(const Environment& env);
std::expected<CreateGrantResponse, ZorvCommandError> create_grant(const Environment& env,
                                                                  const std::string& grantee_address,
                                                                  const std::string& ref_name,
                                                                  const GrantLimits& limits);
std::expected<RevokeGrantResponse, ZorvCommandError> revoke_grant(const Environment& env, const std::string& grant_id);
std::expected<GrantsListResponse, ZorvCommandError> list_grants(const Environment& env);

}  // namespace zorv::grants
