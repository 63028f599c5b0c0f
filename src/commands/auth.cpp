#include "commands/auth.h"

#include <iostream>
#include <system_error>

#include "lib/atomic_file.h"
#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::auth {

namespace {

ZorvCommandError no_config_dir() { return ZorvCommandError::unknown("No config dir"); }

bool any_value(const json::Json&) { return true; }

std::expected<void, std::string> store_in_keychain(const Environment& env, const std::string& text) {
  if (!env.keychain) return std::unexpected("no keychain available");
  return env.keychain->set(kAppId, worker_client::kSessionAccount, text);
}

std::expected<void, std::string> remove_from_keychain(const Environment& env) {
  if (!env.keychain) return {};
  return env.keychain->remove(kAppId, worker_client::kSessionAccount);
}

}  // namespace

std::string SessionRecord::to_text() const { return json::dump(json::Json(json::to_json(*this))); }

std::expected<void, ZorvCommandError> save_session(const Environment& env, const SessionRecord& session) {
  std::string text = session.to_text();
  // The keychain item travels over the session bus, which drops a
  // connection that sends a message this large; no real session comes near.
  if (text.size() > kMaxSessionBytes)
    return std::unexpected(ZorvCommandError{ErrorKind::InvalidInput, "the session record is larger than " +
                                                                         std::to_string(kMaxSessionBytes / 1024) +
                                                                         " KiB"});
  auto file = worker_client::session_file(env);
  auto stored = store_in_keychain(env, text);
  if (stored) {
    // A file left by an earlier fallback would hold an outdated token.
    if (file) {
      std::error_code ignored;
      std::filesystem::remove(*file, ignored);
    }
    return {};
  }
  std::cerr << "save_session: keychain write failed, falling back to session.json: " << stored.error() << std::endl;

  if (!file) return std::unexpected(no_config_dir());
  if (auto made = create_private_dirs(file->parent_path()); !made)
    return std::unexpected(ZorvCommandError::io_error(made.error()));
  if (auto written = write_file_atomic(*file, text, 0600); !written)
    return std::unexpected(ZorvCommandError::io_error(written.error()));
  // The keychain is read first: an older item left there would shadow the
  // session just written, so that is a failure to say.
  if (auto removed = remove_from_keychain(env); !removed)
    return std::unexpected(ZorvCommandError::unknown(
        "The session was written to session.json, but an older one in the keychain could not be removed: " +
        removed.error()));
  return {};
}

std::expected<json::Json, ZorvCommandError> get_session(const Environment& env) {
  auto session = worker_client::stored_session(env, any_value, no_config_dir());
  if (!session) return std::unexpected(std::move(session.error()));
  return session->value_or(json::Json(nullptr));
}

std::expected<void, ZorvCommandError> clear_session(const Environment& env) {
  auto from_keychain = remove_from_keychain(env);
  auto file = worker_client::session_file(env);
  if (!file) return std::unexpected(no_config_dir());
  auto from_file = remove_file(*file);
  // Signing out that leaves the token in either place must not look done.
  std::string left;
  if (!from_keychain) left = "Failed to delete the keychain entry: " + from_keychain.error();
  if (!from_file) left += std::string(left.empty() ? "" : "; ") + "Failed to remove session.json: " + from_file.error();
  if (!left.empty()) return std::unexpected(ZorvCommandError::unknown(left));
  return {};
}

std::expected<RegisterResponse, ZorvCommandError> register_account(const Environment& env,
                                                                   const LoginRequest& request) {
  return worker_client::decode_as<RegisterResponse>(
      worker_client::post_public(env, "/_wallet/register", json::to_json(request)));
}

std::expected<LoginResponse, ZorvCommandError> login(const Environment& env, const LoginRequest& request) {
  return worker_client::decode_as<LoginResponse>(
      worker_client::post_public(env, "/_wallet/login", json::to_json(request)));
}

std::expected<RotateTokenResponse, ZorvCommandError> rotate_token(const Environment& env) {
  return worker_client::decode_as<RotateTokenResponse>(
      worker_client::post(env, "/_wallet/rotate-token", json::OrderedJson::object()));
}

}  // namespace zorv::auth

namespace zorv {

std::vector<CommandEntry> auth_commands() {
  return {
      {"save_session",
       [](const CommandCall& c) { return to_reply(auth::save_session(c.env(), c.record<auth::SessionRecord>())); },
       Reach::Local},
      {"get_session", [](const CommandCall& c) { return to_reply(auth::get_session(c.env())); }, Reach::Local},
      {"clear_session", [](const CommandCall& c) { return to_reply(auth::clear_session(c.env())); }, Reach::Local},
      {"register",
       [](const CommandCall& c) {
         return to_reply(auth::register_account(c.env(), c.record<auth::LoginRequest>()));
       }},
      {"login", [](const CommandCall& c) { return to_reply(auth::login(c.env(), c.record<auth::LoginRequest>())); }},
      {"rotate_token", [](const CommandCall& c) { return to_reply(auth::rotate_token(c.env())); }},
  };
}

}  // namespace zorv
