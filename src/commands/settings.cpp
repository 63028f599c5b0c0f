/*
 * Loads and saves the settings as JSON text in one file, and removes this machine's wallet data on
 * a reset. A save replaces the whole file. Saves and the reset's removal of that file take turns
 * on one mutex; loading takes no lock. The command table at the end hands calls to these functions
 * and turns their results into replies.
 */
#include "commands/settings.h"

#include <mutex>
#include <vector>

#include "commands/auth.h"
#include "commands/removal.h"
#include "commands/scanner_keys.h"
#include "commands/scanner_migrate.h"
#include "lib/atomic_file.h"
#include "lib/command.h"

namespace zorv::settings {

std::optional<std::filesystem::path> settings_path(const Environment& env) {
  if (!env.config_dir) return std::nullopt;
  return *env.config_dir / "settings.json";
}

std::expected<Settings, ZorvCommandError> get_settings(const Environment& env) {
  auto path = settings_path(env);
  if (!path) return std::unexpected(ZorvCommandError::no_config_dir());
  std::error_code ec;
  // A status call that fails, say on a parent folder that denies access, counts as no file and
  // gives the defaults rather than an error.
  if (auto st = std::filesystem::status(*path, ec); ec || !std::filesystem::exists(st)) return Settings{};
  auto text = read_regular_file(*path);
  if (!text) return std::unexpected(ZorvCommandError::io_error("Failed to read settings: " + text.error()));
  if (!json::is_valid_utf8(*text))
    return std::unexpected(ZorvCommandError::io_error("Failed to read settings: stream did not contain valid UTF-8"));
  auto settings = json::decode<Settings>(*text);
  // Text that does not decode gives the defaults for every field, not just the bad one; the file
  // stays as it is until the next save.
  if (!settings) return Settings{};
  return *settings;
}

namespace {

// Saves from one process reach the file in the order they were made, and a
// reset's removal is not overtaken by a save that started before it.
std::mutex file_order;

}  // namespace

std::expected<void, ZorvCommandError> set_settings(const Environment& env, const Settings& settings,
                                                   const SaveHooks& hooks) {
  auto path = settings_path(env);
  if (!path) return std::unexpected(ZorvCommandError::no_config_dir());
  // Held until the write returns, so of two saves the one that takes the lock last is the one left
  // on disk.
  std::lock_guard lock(file_order);
  if (auto made = create_private_dirs(path->parent_path()); !made)
    return std::unexpected(ZorvCommandError::io_error("Failed to create settings directory: " + made.error()));
  std::string text = json::dump_pretty(json::to_json(settings));
  if (hooks.before_write) hooks.before_write();
  if (auto written = write_file_atomic(*path, text); !written)
    return std::unexpected(ZorvCommandError::io_error("Failed to write settings: " + written.error()));
  return {};
}

UpdateInfo check_update() { return UpdateInfo{}; }

std::expected<void, ZorvCommandError> reset_wallet(const Environment& env, const ResetHooks& hooks) {
  std::vector<Leftover> left = auth::remove_stored_session(env);
  {
    // Released before the settings file's turn is taken: the two locks are never held together
    // here, so their order cannot deadlock.
    std::lock_guard lock(scanner::migration_lock());
    remove_or_note(left, "the keys cache (zorv_keys.json)", scanner::keys_cache_file(env), "No data dir");
  }
  // Tried first only so that the hook can run before the blocking lock below.
  std::unique_lock turn(file_order, std::try_to_lock);
  if (!turn.owns_lock()) {
    if (hooks.waiting_for_save) hooks.waiting_for_save();
    turn.lock();
  }
  remove_or_note(left, "the settings file (settings.json)", settings_path(env),
                 ZorvCommandError::no_config_dir().message());
  return removal_result(left);
}

}  // namespace zorv::settings

namespace zorv {

std::vector<CommandEntry> settings_commands() {
  return {
      {"get_settings", [](const CommandCall& c) { return to_reply(settings::get_settings(c.env())); }, Reach::Local},
      {"set_settings",
       [](const CommandCall& c) {
         // Nothing is merged with the stored file: a call that sends only a theme sets proxy_port
         // back to 9800.
         auto value = c.required<settings::Settings>("settings");
         return to_reply(settings::set_settings(c.env(), value));
       },
       Reach::Local},
      {"check_update", [](const CommandCall&) -> Reply { return json::to_json(settings::check_update()); },
       Reach::Local},
      {"reset_wallet", [](const CommandCall& c) { return to_reply(settings::reset_wallet(c.env())); }, Reach::Local},
  };
}

}  // namespace zorv
