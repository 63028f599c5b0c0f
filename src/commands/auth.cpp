/*
 * Keeps the signed-in session in one of two places and calls the service endpoints that hand out
 * API tokens. Saving tries the keychain and turns to the session file only when that fails;
 * whichever place wins, the other copy is removed so that two sessions do not compete. Reading
 * goes through worker_client::stored_session, and clearing tries both places. The token calls only
 * return the service's decoded reply, so a new token reaches storage through a separate
 * save_session call. The table at the end binds these functions to command names.
 */
#include "commands/auth.h"

#include <iostream>
#include <system_error>

#include "lib/atomic_file.h"
#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::auth {

namespace {

// Accepts whatever JSON is stored, so get_session adds no check of its own on the record's shape.
bool any_value(const json::Json&) { return true; }

// A missing keychain is an error here, which is what sends save_session on to the file.
std::expected<void, std::string> store_in_keychain(const Environment& env, const std::string& text) {
  if (!env.keychain) return std::unexpected("no keychain available");
  return env.keychain->set(kAppId, worker_client::kSessionAccount, text);
}

// A missing keychain counts as success here, since there is no item to remove. Were it an error,
// save_session would fail after writing the file on a system without a keychain.
std::expected<void, std::string> remove_from_keychain(const Environment& env) {
  if (!env.keychain) return {};
  return env.keychain->remove(kAppId, worker_client::kSessionAccount);
}

}  // namespace

// The conversion to json::Json is what sorts the keys: tier comes out before user_id, though it is
// declared after it.
std::string SessionRecord::to_text() const { return json::dump(json::Json(json::to_json(*this))); }

// The size check comes before any write, so a refused record leaves the earlier session in place.
// Exactly 16384 bytes still passes.
std::expected<void, ZorvCommandError> save_session(const Environment& env, const SessionRecord& session) {
  std::string text = session.to_text();
  // The keychain item travels over the session bus, which drops a
  // connection that sends a message this large; no real session comes near.
  if (text.size() > kMaxSessionBytes)
    return std::unexpected(ZorvCommandError{ErrorKind::InvalidInput, "the session record is larger than " +
                                                                         std::to_string(kMaxSessionBytes / 1024) +
                                                                         " KiB"});
  // An unknown file path is no error yet: it matters only once the keychain has refused.
  auto file = worker_client::session_file(env);
  auto stored = store_in_keychain(env, text);
  if (stored) {
    // A file left by an earlier fallback would hold an outdated token.
    if (file) {
      // A failed removal does not fail the save, because the keychain copy just written is read
      // before the file.
      std::error_code ignored;
      std::filesystem::remove(*file, ignored);
    }
    return {};
  }
  std::cerr << "save_session: keychain write failed, falling back to session.json: " << stored.error() << std::endl;

  if (!file) return std::unexpected(ZorvCommandError::no_config_dir());
  // The parent folder has to exist before the atomic write below can create anything in it.
  if (auto made = create_private_dirs(file->parent_path()); !made)
    return std::unexpected(ZorvCommandError::io_error(made.error()));
  // The file is written before the keychain item is removed, so a failed write does not cost the
  // user the older session.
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
  auto session = worker_client::stored_session(env, any_value, ZorvCommandError::no_config_dir());
  if (!session) return std::unexpected(std::move(session.error()));
  // Nothing stored is a success carrying JSON null, which the caller can tell apart from a failed
  // read.
  return session->value_or(json::Json(nullptr));
}

std::vector<Leftover> remove_stored_session(const Environment& env) {
  std::vector<Leftover> left;
  // A keychain failure is noted and the work goes on, so the file is still tried. An empty list
  // means that nothing was left behind.
  if (auto removed = remove_from_keychain(env); !removed) left.push_back({"the keychain entry", removed.error()});
  remove_or_note(left, "the session file (session.json)", worker_client::session_file(env),
                 ZorvCommandError::no_config_dir().message());
  return left;
}

// Signing out that leaves the token in either place must not look done.
std::expected<void, ZorvCommandError> clear_session(const Environment& env) {
  return removal_result(remove_stored_session(env));
}

std::expected<RegisterResponse, ZorvCommandError> register_account(const Environment& env,
                                                                   const LoginRequest& request) {
  // The request's result goes into decode_as unopened, so a failed call and an unreadable reply
  // both reach the caller as a ZorvCommandError.
  return worker_client::decode_as<RegisterResponse>(
      worker_client::post_public(env, "/_wallet/register", json::to_json(request)));
}

std::expected<LoginResponse, ZorvCommandError> login(const Environment& env, const LoginRequest& request) {
  return worker_client::decode_as<LoginResponse>(
      worker_client::post_public(env, "/_wallet/login", json::to_json(request)));
}

std::expected<RotateTokenResponse, ZorvCommandError> rotate_token(const Environment& env) {
  // The endpoint takes no arguments, so the body is an empty object. The stored session keeps the
  // old token until the caller saves the new one.
  return worker_client::decode_as<RotateTokenResponse>(
      worker_client::post(env, "/_wallet/rotate-token", json::OrderedJson::object()));
}

}  // namespace zorv::auth

namespace zorv {

// The three session commands are marked Reach::Local because they touch only the keychain and the
// file. The others call the service and keep the entry's default reach.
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
