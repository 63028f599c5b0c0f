#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorv::fake {

// A time as the service writes it: ISO 8601 in UTC, seconds, "Z".
inline std::string iso_time(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

inline std::string iso_now() { return iso_time(std::chrono::system_clock::now()); }

// A user's wallet address is derived from the user name.
inline std::string wallet_address_of(const std::string& username) { return "zorv_" + username; }

struct StoredRef {
  std::string ref_name;
  std::string secret_value;
  std::string provider;
  std::string upstream_url;
  std::string inject_method;
  bool enabled = true;
  std::string token_id;
  std::string zorvw_token;
  std::string created_at;
  std::string expires;
};

struct StoredGrant {
  std::string grant_id;
  std::string owner_user_id;
  std::string owner_address;
  std::string grantee_address;
  std::string ref_name;
  bool revoked = false;
  std::uint64_t uses_count = 0;
  std::optional<std::uint64_t> max_uses;
  std::optional<std::uint32_t> rate_limit_per_minute;
  std::chrono::system_clock::time_point expires;
  std::string created_at;
  std::string zorvw_token;
};

struct AuditEntry {
  std::string user_id;
  std::string action;
  std::string target;
  std::string at;
};

struct WalletState {
  std::map<std::string, std::map<std::string, StoredRef>> refs_by_user;  // user id → name → ref
  std::vector<StoredGrant> grants;
  std::vector<AuditEntry> audit;
  std::map<std::string, std::string> address_created_at;  // user id → time

  void record(const std::string& user_id, const std::string& action, const std::string& target) {
    audit.push_back({user_id, action, target, iso_now()});
  }

  // A wallet address exists from the first time anyone asks for it.
  const std::string& address_since(const std::string& user_id) {
    auto& at = address_created_at[user_id];
    if (at.empty()) at = iso_now();
    return at;
  }
};

}  // namespace zorv::fake
