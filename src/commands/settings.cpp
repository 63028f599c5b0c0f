#include "commands/settings.h"

#include <mutex>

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

std::expected<void, ZorvCommandError> set_settings(const Environment& env, const Settings& settings) {
  // Saves from one process reach the file in the order they were made.
  static std::mutex save_order;
  std::lock_guard lock(save_order);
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
  };
}

}  // namespace zorv
