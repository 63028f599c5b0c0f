#include "commands/settings.h"

#include <mutex>

#include "lib/atomic_file.h"
#include "lib/command.h"

namespace zorv::settings {

std::expected<Settings, std::string> Settings::from_json(const json::Json& j) {
  Settings s;
  json::FieldReader r(j);
  r.with_default("theme", s.theme)
      .with_default("sidebar_mode", s.sidebar_mode)
      .with_default("proxy_port", s.proxy_port)
      .with_default("cloud_router_port", s.cloud_router_port)
      .with_default("start_on_launch", s.start_on_launch)
      .with_default("session_ttl", s.session_ttl)
      .with_default("inactivity_timeout", s.inactivity_timeout)
      .with_default("wallet_directory", s.wallet_directory)
      .with_default("version", s.version);
  return r.finish(std::move(s));
}

json::OrderedJson Settings::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["theme"] = theme;
  o["sidebar_mode"] = sidebar_mode;
  o["proxy_port"] = proxy_port;
  o["cloud_router_port"] = cloud_router_port;
  o["start_on_launch"] = start_on_launch;
  o["session_ttl"] = session_ttl;
  o["inactivity_timeout"] = inactivity_timeout;
  o["wallet_directory"] = wallet_directory;
  o["version"] = version;
  return o;
}

json::OrderedJson UpdateInfo::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["update_available"] = update_available;
  o["current_version"] = current_version;
  json::put_or_null(o, "latest_version", latest_version);
  json::put_or_null(o, "download_url", download_url);
  return o;
}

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
  std::string text = json::dump_pretty(settings.to_json());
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
      {"check_update", [](const CommandCall&) -> Reply { return settings::check_update().to_json(); }, Reach::Local},
  };
}

}  // namespace zorv
