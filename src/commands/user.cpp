/*
 * Turns the page's account commands into requests to the wallet service. An entry of the
 * user_commands table takes the environment and, where there is input, a typed record from the
 * CommandCall, runs the matching function in zorv::user and wraps its result with to_reply. Those
 * functions keep no state: they choose the path, the HTTP method and whether the call is public,
 * and leave the transport to worker_client.
 */
#include "commands/user.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::user {

namespace client = worker_client;

std::expected<ProfileResponse, ZorvCommandError> get_profile(const Environment& env) {
  // The raw result of the GET goes straight into decode_as, so a failed request and an answer that
  // does not fit ProfileResponse both have to come back through the one returned expected.
  return client::decode_as<ProfileResponse>(client::get(env, "/_wallet/profile"));
}

ServiceAnswer update_profile(const Environment& env, const UpdateProfileRequest& request) {
  // PATCH carries just the fields that were set: with display_name alone given, the body has that
  // one key and no nulls for the rest.
  return client::patch(env, "/_wallet/profile", json::to_json(request));
}

ServiceAnswer login_oauth(const Environment& env, const OAuthLoginRequest& request) {
  // post_public rather than post, because at this point there may be no session yet whose token
  // could be sent.
  return client::post_public(env, "/_wallet/login/oauth", json::to_json(request));
}

ServiceAnswer oauth_link(const Environment& env, const OAuthLinkRequest& request) {
  // OAuthLinkRequest is an alias of OAuthLoginRequest, so a field added for the login also appears
  // in this body. Unlike the login, this goes through the non-public post.
  return client::post(env, "/_wallet/oauth/link", json::to_json(request));
}

ServiceAnswer oauth_unlink(const Environment& env, const OAuthUnlinkRequest& request) {
  return client::post(env, "/_wallet/oauth/unlink", json::to_json(request));
}

ServiceAnswer oauth_accounts(const Environment& env) { return client::get(env, "/_wallet/oauth/accounts"); }

ServiceAnswer password_reset_request(const Environment& env, const PasswordResetRequestBody& request) {
  // Both fields are optional; a request that has only the e-mail address sends no username key.
  return client::post_public(env, "/_wallet/password-reset/request", json::to_json(request));
}

ServiceAnswer password_reset_confirm(const Environment& env, const PasswordResetConfirmBody& request) {
  return client::post_public(env, "/_wallet/password-reset/confirm", json::to_json(request));
}

ServiceAnswer email_verify_send(const Environment& env) {
  // There is no input to send, yet post takes a body, so an empty JSON object fills the place.
  return client::post(env, "/_wallet/email/verify/send", json::OrderedJson::object());
}

ServiceAnswer email_verify_confirm(const Environment& env, const EmailVerifyConfirmBody& request) {
  // Public, unlike email_verify_send: the token in the body has to be enough, since no session
  // goes with the request.
  return client::post_public(env, "/_wallet/email/verify/confirm", json::to_json(request));
}

ServiceAnswer mfa_status(const Environment& env) { return client::get(env, "/_wallet/mfa/status"); }

ServiceAnswer mfa_enroll(const Environment& env) {
  return client::post(env, "/_wallet/mfa/enroll", json::OrderedJson::object());
}

ServiceAnswer mfa_verify(const Environment& env, const MfaVerifyBody& request) {
  return client::post(env, "/_wallet/mfa/verify", json::to_json(request));
}

ServiceAnswer mfa_disable(const Environment& env, const MfaDisableBody& request) {
  // Password digest and code are both plain fields, so both keys are written in each request.
  return client::post(env, "/_wallet/mfa/disable", json::to_json(request));
}

ServiceAnswer get_subscription(const Environment& env) { return client::get(env, "/_wallet/subscription"); }

ServiceAnswer upgrade(const Environment& env, const UpgradeRequest& request) {
  return client::post(env, "/_wallet/upgrade", json::to_json(request));
}

}  // namespace zorv::user

namespace zorv {

// The names here are strings, tied to the functions only by their entry; renaming a function does
// not rename its command. The lambdas capture nothing, so whatever a command needs has to come out
// of the CommandCall it is given.
std::vector<CommandEntry> user_commands() {
  return {
      {"get_profile", [](const CommandCall& c) { return to_reply(user::get_profile(c.env())); }},
      {"update_profile",
       [](const CommandCall& c) {
         return to_reply(user::update_profile(c.env(), c.record<user::UpdateProfileRequest>()));
       }},
      {"login_oauth",
       [](const CommandCall& c) { return to_reply(user::login_oauth(c.env(), c.record<user::OAuthLoginRequest>())); }},
      {"oauth_link",
       [](const CommandCall& c) { return to_reply(user::oauth_link(c.env(), c.record<user::OAuthLinkRequest>())); }},
      {"oauth_unlink",
       [](const CommandCall& c) {
         return to_reply(user::oauth_unlink(c.env(), c.record<user::OAuthUnlinkRequest>()));
       }},
      {"oauth_accounts", [](const CommandCall& c) { return to_reply(user::oauth_accounts(c.env())); }},
      {"password_reset_request",
       [](const CommandCall& c) {
         return to_reply(user::password_reset_request(c.env(), c.record<user::PasswordResetRequestBody>()));
       }},
      {"password_reset_confirm",
       [](const CommandCall& c) {
         return to_reply(user::password_reset_confirm(c.env(), c.record<user::PasswordResetConfirmBody>()));
       }},
      {"email_verify_send", [](const CommandCall& c) { return to_reply(user::email_verify_send(c.env())); }},
      {"email_verify_confirm",
       [](const CommandCall& c) {
         return to_reply(user::email_verify_confirm(c.env(), c.record<user::EmailVerifyConfirmBody>()));
       }},
      {"mfa_status", [](const CommandCall& c) { return to_reply(user::mfa_status(c.env())); }},
      {"mfa_enroll", [](const CommandCall& c) { return to_reply(user::mfa_enroll(c.env())); }},
      {"mfa_verify",
       [](const CommandCall& c) { return to_reply(user::mfa_verify(c.env(), c.record<user::MfaVerifyBody>())); }},
      {"mfa_disable",
       [](const CommandCall& c) {
         // The environment and the record are arguments of the call, so the input has been read
         // before any request is made.
         return to_reply(user::mfa_disable(c.env(), c.record<user::MfaDisableBody>()));
       }},
      {"get_subscription", [](const CommandCall& c) { return to_reply(user::get_subscription(c.env())); }},
      {"upgrade",
       [](const CommandCall& c) { return to_reply(user::upgrade(c.env(), c.record<user::UpgradeRequest>())); }},
  };
}

}  // namespace zorv
