#include "commands/settings.h"

#include <mutex>
#include <vector>

#include "commands/auth.h"
#include "commands/scanner_keys.h"
#include "commands/scanner_migrate.h"
#include "lib/atomic_file.h"
#include "lib/command.h"

namespace zorv::settings {

std::filesystem::path settings_path(const Environment& env) {
  return (env.config_dir ? *env.config_dir : std::filesystem::path(".")) / "settings.json";
}

std::expected<Settings, ZorvCommandError> get_settings(const Environment& env) {
  auto path = settings_path(env);
  std::error_code ec;
  if (auto st = std::filesystem::status(path, ec); ec || !std::filesystem::exists(st)) return Settings{};
  auto text = read_regular_file(path);
  if (!text) return std::unexpected(ZorvCommandError::io_error("Failed to read settings: " + text.error()));
  if (!json::is_valid_utf8(*text))
    return std::unexpected(ZorvCommandError::io_error("Failed to read settings: stream did not contain valid UTF-8"));
  auto settings = json::decode<Settings>(*text);
  if (!settings) return Settings{};
  return *settings;
}

namespace {

// Saves from one process reach the file in the order they were made, and a
// reset's removal is not overtaken by a save that started before it.
std::mutex file_order;

}  // namespace

std::expected<void, ZorvCommandError> set_settings(const Environment& env, const Settings& settings) {
  std::lock_guard lock(file_order);
  auto path = settings_path(env);
  if (auto parent = path.parent_path(); !parent.empty()) {
    if (auto made = create_private_dirs(parent); !made)
      return std::unexpected(ZorvCommandError::io_error("Failed to create settings directory: " + made.error()));
  }
  std::string text = json::dump_pretty(json::to_json(settings));
  if (auto written = write_file_atomic(path, text); !written)
    return std::unexpected(ZorvCommandError::io_error("Failed to write settings: " + written.error()));
  return {};
}

UpdateInfo check_update() { return UpdateInfo{}; }

std::expected<void, ZorvCommandError> reset_wallet(const Environment& env) {
  std::vector<std::string> left;
  if (auto signed_out = auth::clear_session(env); !signed_out)
    left.push_back("the stored sign-in: " + signed_out.error().message());
  if (auto cache = scanner::keys_cache_file(env)) {
    std::lock_guard lock(scanner::migration_lock());
    if (auto removed = remove_file(*cache); !removed) left.push_back("the keys cache (zorv_keys.json): " + removed.error());
  }
  {
    std::lock_guard lock(file_order);
    if (auto removed = remove_file(settings_path(env)); !removed)
      left.push_back("the settings file (settings.json): " + removed.error());
  }
  if (left.empty()) return {};
  std::string message = "Could not remove " + left.front();
  for (std::size_t i = 1; i < left.size(); ++i) message += "; " + left[i];
  return std::unexpected(ZorvCommandError::unknown(message));
}

}  // namespace zorv::settings

namespace zorv {

std::vector<CommandEntry> settings_commands() {
  return {
      {"get_settings", [](const CommandCall& c) { return to_reply(settings::get_settings(c.env())); }, Reach::Local},
      {"set_settings",
       [](const CommandCall& c) {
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
