#include "commands/user.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::user {

namespace client = worker_client;

std::expected<ProfileResponse, std::string> ProfileResponse::from_json(const json::Json& j) {
  ProfileResponse p;
  json::FieldReader r(j);
  r.required("id", p.id)
      .required("username", p.username)
      .required("tier", p.tier)
      .optional("email", p.email)
      .optional("display_name", p.display_name)
      .optional("avatar_url", p.avatar_url)
      .required("auth_provider", p.auth_provider)
      .required("login_count", p.login_count)
      .optional("last_login_at", p.last_login_at)
      .required("email_verified", p.email_verified)
      .required("created", p.created)
      .optional("subscription", p.subscription);
  return r.finish(std::move(p));
}

json::OrderedJson ProfileResponse::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["id"] = id;
  o["username"] = username;
  o["tier"] = tier;
  json::put_or_null(o, "email", email);
  json::put_or_null(o, "display_name", display_name);
  json::put_or_null(o, "avatar_url", avatar_url);
  o["auth_provider"] = auth_provider;
  o["login_count"] = login_count;
  json::put_or_null(o, "last_login_at", last_login_at);
  o["email_verified"] = email_verified;
  o["created"] = created;
  o["subscription"] = subscription ? json::to_ordered(*subscription) : json::OrderedJson(nullptr);
  return o;
}

json::OrderedJson UpdateProfileRequest::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  json::put_if(o, "email", email);
  json::put_if(o, "display_name", display_name);
  json::put_if(o, "avatar_url", avatar_url);
  json::put_if(o, "current_password_hash", current_password_hash);
  json::put_if(o, "new_password_hash", new_password_hash);
  return o;
}

json::OrderedJson OAuthLoginRequest::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["provider"] = provider;
  o["token"] = token;
  json::put_if(o, "is_access_token", is_access_token);
  json::put_if(o, "display_name", display_name);
  return o;
}

json::OrderedJson OAuthUnlinkRequest::to_json() const { return {{"provider", provider}}; }

json::OrderedJson PasswordResetRequestBody::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  json::put_if(o, "username", username);
  json::put_if(o, "email", email);
  return o;
}

json::OrderedJson PasswordResetConfirmBody::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["token"] = token;
  o["new_password_hash"] = new_password_hash;
  return o;
}

json::OrderedJson EmailVerifyConfirmBody::to_json() const { return {{"token", token}}; }

json::OrderedJson MfaVerifyBody::to_json() const { return {{"code", code}}; }

json::OrderedJson MfaDisableBody::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["password_hash"] = password_hash;
  o["code"] = code;
  return o;
}

json::OrderedJson UpgradeRequest::to_json() const { return {{"tier", tier}}; }

std::expected<ProfileResponse, ZorvCommandError> get_profile(const Environment& env) {
  return client::decode_as<ProfileResponse>(client::get(env, "/_wallet/profile"));
}

ServiceAnswer update_profile(const Environment& env, const UpdateProfileRequest& request) {
  return client::patch(env, "/_wallet/profile", request.to_json());
}

ServiceAnswer login_oauth(const Environment& env, const OAuthLoginRequest& request) {
  return client::post_public(env, "/_wallet/login/oauth", request.to_json());
}

ServiceAnswer oauth_link(const Environment& env, const OAuthLinkRequest& request) {
  return client::post(env, "/_wallet/oauth/link", request.to_json());
}

ServiceAnswer oauth_unlink(const Environment& env, const OAuthUnlinkRequest& request) {
  return client::post(env, "/_wallet/oauth/unlink", request.to_json());
}

ServiceAnswer oauth_accounts(const Environment& env) { return client::get(env, "/_wallet/oauth/accounts"); }

ServiceAnswer password_reset_request(const Environment& env, const PasswordResetRequestBody& request) {
  return client::post_public(env, "/_wallet/password-reset/request", request.to_json());
}

ServiceAnswer password_reset_confirm(const Environment& env, const PasswordResetConfirmBody& request) {
  return client::post_public(env, "/_wallet/password-reset/confirm", request.to_json());
}

ServiceAnswer email_verify_send(const Environment& env) {
  return client::post(env, "/_wallet/email/verify/send", json::OrderedJson::object());
}

ServiceAnswer email_verify_confirm(const Environment& env, const EmailVerifyConfirmBody& request) {
  return client::post_public(env, "/_wallet/email/verify/confirm", request.to_json());
}

ServiceAnswer mfa_status(const Environment& env) { return client::get(env, "/_wallet/mfa/status"); }

ServiceAnswer mfa_enroll(const Environment& env) {
  return client::post(env, "/_wallet/mfa/enroll", json::OrderedJson::object());
}

ServiceAnswer mfa_verify(const Environment& env, const MfaVerifyBody& request) {
  return client::post(env, "/_wallet/mfa/verify", request.to_json());
}

ServiceAnswer mfa_disable(const Environment& env, const MfaDisableBody& request) {
  return client::post(env, "/_wallet/mfa/disable", request.to_json());
}

ServiceAnswer get_subscription(const Environment& env) { return client::get(env, "/_wallet/subscription"); }

ServiceAnswer upgrade(const Environment& env, const UpgradeRequest& request) {
  return client::post(env, "/_wallet/upgrade", request.to_json());
}

}  // namespace zorv::user

namespace zorv {

namespace {

// Both identity-provider bodies take the same four arguments in this order.
user::OAuthLoginRequest oauth_request(const CommandCall& c) {
  user::OAuthLoginRequest r;
  r.provider = c.required<std::string>("provider");
  r.token = c.required<std::string>("token");
  r.is_access_token = c.optional<bool>("is_access_token");
  r.display_name = c.optional<std::string>("display_name");
  return r;
}

}  // namespace

std::vector<CommandEntry> user_commands() {
  using std::string;
  return {
      {"get_profile", [](const CommandCall& c) { return to_reply(user::get_profile(c.env())); }},
      {"update_profile",
       [](const CommandCall& c) {
         user::UpdateProfileRequest r;
         r.email = c.optional<string>("email");
         r.display_name = c.optional<string>("display_name");
         r.avatar_url = c.optional<string>("avatar_url");
         r.current_password_hash = c.optional<string>("current_password_hash");
         r.new_password_hash = c.optional<string>("new_password_hash");
         return to_reply(user::update_profile(c.env(), r));
       }},
      {"login_oauth", [](const CommandCall& c) { return to_reply(user::login_oauth(c.env(), oauth_request(c))); }},
      {"oauth_link", [](const CommandCall& c) { return to_reply(user::oauth_link(c.env(), oauth_request(c))); }},
      {"oauth_unlink",
       [](const CommandCall& c) {
         return to_reply(user::oauth_unlink(c.env(), {c.required<string>("provider")}));
       }},
      {"oauth_accounts", [](const CommandCall& c) { return to_reply(user::oauth_accounts(c.env())); }},
      {"password_reset_request",
       [](const CommandCall& c) {
         user::PasswordResetRequestBody r;
         r.username = c.optional<string>("username");
         r.email = c.optional<string>("email");
         return to_reply(user::password_reset_request(c.env(), r));
       }},
      {"password_reset_confirm",
       [](const CommandCall& c) {
         user::PasswordResetConfirmBody r;
         r.token = c.required<string>("token");
         r.new_password_hash = c.required<string>("new_password_hash");
         return to_reply(user::password_reset_confirm(c.env(), r));
       }},
      {"email_verify_send", [](const CommandCall& c) { return to_reply(user::email_verify_send(c.env())); }},
      {"email_verify_confirm",
       [](const CommandCall& c) {
         return to_reply(user::email_verify_confirm(c.env(), {c.required<string>("token")}));
       }},
      {"mfa_status", [](const CommandCall& c) { return to_reply(user::mfa_status(c.env())); }},
      {"mfa_enroll", [](const CommandCall& c) { return to_reply(user::mfa_enroll(c.env())); }},
      {"mfa_verify",
       [](const CommandCall& c) { return to_reply(user::mfa_verify(c.env(), {c.required<string>("code")})); }},
      {"mfa_disable",
       [](const CommandCall& c) {
         user::MfaDisableBody r;
         r.password_hash = c.required<string>("password_hash");
         r.code = c.required<string>("code");
         return to_reply(user::mfa_disable(c.env(), r));
       }},
      {"get_subscription", [](const CommandCall& c) { return to_reply(user::get_subscription(c.env())); }},
      {"upgrade",
       [](const CommandCall& c) { return to_reply(user::upgrade(c.env(), {c.required<string>("tier")})); }},
  };
}

}  // namespace zorv
