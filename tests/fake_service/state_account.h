#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_service/totp.h"

namespace zorv::fake {

// What the account routes keep beside the user record of AuthState.
struct AccountProfile {
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::string auth_provider = "password";
  std::int64_t login_count = 0;
  std::optional<std::string> last_login_at;
  std::int64_t email_verified = 0;
  std::string created = "2024-01-15T10:30:00Z";
};

struct OAuthLink {
  std::string provider;
  std::string provider_user;
  std::string linked_at;
};

struct MfaState {
  bool enabled = false;
  std::string secret;  // base32, while enabled
  // Set by an enrolment until its first code switches two-factor on.
  std::optional<std::string> pending_secret;
  std::vector<std::string> pending_recovery_codes;
  std::vector<std::string> recovery_codes;  // unused ones
  // The newest step whose authenticator code was accepted: a code is good
  // once, so none of this step or an earlier one is taken again.
  std::optional<std::uint64_t> last_step;
};

struct AccountState {
  // The clock authenticator codes are checked against; tests may set it.
  std::function<std::int64_t()> now = unix_now;
  std::map<std::string, AccountProfile> profiles;          // by user id
  std::map<std::string, std::vector<OAuthLink>> links;    // by user id
  std::map<std::string, MfaState> mfa;                     // by user id
  std::map<std::string, std::string> reset_tokens;         // one-time token → user id
  std::map<std::string, std::string> verify_tokens;        // one-time token → user id
  std::set<std::string> revoked_tokens;

  // Every sign-in counts and stamps the account's profile.
  void record_sign_in(const std::string& user_id, std::string at) {
    AccountProfile& p = profiles[user_id];
    ++p.login_count;
    p.last_login_at = std::move(at);
  }

  // A deleted account leaves nothing of its own behind.
  void forget(const std::string& user_id) {
    profiles.erase(user_id);
    links.erase(user_id);
    mfa.erase(user_id);
    std::erase_if(reset_tokens, [&](const auto& entry) { return entry.second == user_id; });
    std::erase_if(verify_tokens, [&](const auto& entry) { return entry.second == user_id; });
  }
};

}  // namespace zorv::fake
