#pragma once

// The signed-in account's own matters: profile, sign-in through an outside
// identity provider, password reset and e-mail verification, two-factor
// authentication and the subscription. Each command is one request to the
// wallet service; only the profile has a record of its own, every other
// answer goes to the page as the service sent it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::user {

// A free answer of the service, passed on unchanged.
using ServiceAnswer = std::expected<json::Json, ZorvCommandError>;

struct ProfileResponse {
  std::string id;
  std::string username;
  std::string tier;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::string auth_provider;
  std::int64_t login_count = 0;
  std::optional<std::string> last_login_at;
  // 0 means the address is not verified.
  std::int64_t email_verified = 0;
  std::string created;
  std::optional<json::Json> subscription;
  // All twelve fields are written, a missing one as null.
  static constexpr auto fields = json::fields(
      json::field("id", &ProfileResponse::id), json::field("username", &ProfileResponse::username),
      json::field("tier", &ProfileResponse::tier), json::nullable_field("email", &ProfileResponse::email),
      json::nullable_field("display_name", &ProfileResponse::display_name),
      json::nullable_field("avatar_url", &ProfileResponse::avatar_url),
      json::field("auth_provider", &ProfileResponse::auth_provider),
      json::field("login_count", &ProfileResponse::login_count),
      json::nullable_field("last_login_at", &ProfileResponse::last_login_at),
      json::field("email_verified", &ProfileResponse::email_verified),
      json::field("created", &ProfileResponse::created),
      json::nullable_field("subscription", &ProfileResponse::subscription));
};

// Fields without a value are left out of the body.
struct UpdateProfileRequest {
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::optional<std::string> current_password_hash;
  std::optional<std::string> new_password_hash;

  static constexpr auto fields =
      json::fields(json::optional_field("email", &UpdateProfileRequest::email),
                   json::optional_field("display_name", &UpdateProfileRequest::display_name),
                   json::optional_field("avatar_url", &UpdateProfileRequest::avatar_url),
                   json::optional_field("current_password_hash", &UpdateProfileRequest::current_password_hash),
                   json::optional_field("new_password_hash", &UpdateProfileRequest::new_password_hash));
};

struct OAuthLoginRequest {
  std::string provider;
  // The provider's credential: an authorization code, or an access token
  // when is_access_token is true.
  std::string token;
  std::optional<bool> is_access_token;
  std::optional<std::string> display_name;

  static constexpr auto fields =
      json::fields(json::field("provider", &OAuthLoginRequest::provider),
                   json::field("token", &OAuthLoginRequest::token),
                   json::optional_field("is_access_token", &OAuthLoginRequest::is_access_token),
                   json::optional_field("display_name", &OAuthLoginRequest::display_name));
};
using OAuthLinkRequest = OAuthLoginRequest;

struct OAuthUnlinkRequest {
  std::string provider;

  static constexpr auto fields = json::fields(json::field("provider", &OAuthUnlinkRequest::provider));
};

struct PasswordResetRequestBody {
  std::optional<std::string> username;
  std::optional<std::string> email;

  static constexpr auto fields = json::fields(json::optional_field("username", &PasswordResetRequestBody::username),
                                              json::optional_field("email", &PasswordResetRequestBody::email));
};

struct PasswordResetConfirmBody {
  std::string token;
  std::string new_password_hash;

  static constexpr auto fields =
      json::fields(json::field("token", &PasswordResetConfirmBody::token),
                   json::field("new_password_hash", &PasswordResetConfirmBody::new_password_hash));
};

struct EmailVerifyConfirmBody {
  std::string token;

  static constexpr auto fields = json::fields(json::field("token", &EmailVerifyConfirmBody::token));
};

struct MfaVerifyBody {
  std::string code;

  static constexpr auto fields = json::fields(json::field("code", &MfaVerifyBody::code));
};

// The digest is the page's client-side password hash; it is sent as given.
struct MfaDisableBody {
  std::string password_hash;
  std::string code;

  static constexpr auto fields = json::fields(json::field("password_hash", &MfaDisableBody::password_hash),
                                              json::field("code", &MfaDisableBody::code));
};

struct UpgradeRequest {
  std::string tier;

  static constexpr auto fields = json::fields(json::field("tier", &UpgradeRequest::tier));
};

std::expected<ProfileResponse, ZorvCommandError> get_profile(const Environment& env);
ServiceAnswer update_profile(const Environment& env, const UpdateProfileRequest& request);

// Public: needs no session and sends no token.
ServiceAnswer login_oauth(const Environment& env, const OAuthLoginRequest& request);
ServiceAnswer oauth_link(const Environment& env, const OAuthLinkRequest& request);
ServiceAnswer oauth_unlink(const Environment& env, const OAuthUnlinkRequest& request);
ServiceAnswer oauth_accounts(const Environment& env);

// Public, except email_verify_send, which belongs to the signed-in account.
ServiceAnswer password_reset_request(const Environment& env, const PasswordResetRequestBody& request);
ServiceAnswer password_reset_confirm(const Environment& env, const PasswordResetConfirmBody& request);
ServiceAnswer email_verify_send(const Environment& env);
ServiceAnswer email_verify_confirm(const Environment& env, const EmailVerifyConfirmBody& request);

ServiceAnswer mfa_status(const Environment& env);
ServiceAnswer mfa_enroll(const Environment& env);
ServiceAnswer mfa_verify(const Environment& env, const MfaVerifyBody& request);
ServiceAnswer mfa_disable(const Environment& env, const MfaDisableBody& request);

ServiceAnswer get_subscription(const Environment& env);
ServiceAnswer upgrade(const Environment& env, const UpgradeRequest& request);

}  // namespace zorv::user
