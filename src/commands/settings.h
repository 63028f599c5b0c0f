#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::settings {

struct Settings {
  std::string theme = "dark";
  std::string sidebar_mode = "expanded";
  std::uint16_t proxy_port = 9800;
  std::uint16_t cloud_router_port = 9801;
  bool start_on_launch = false;
  std::string session_ttl = "24h";
  std::string inactivity_timeout = "30m";
  std::string wallet_directory;
  std::string version = kAppVersion;

  // Every field is optional and takes its default when absent.
  static std::expected<Settings, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct UpdateInfo {
  bool update_available = false;
  std::string current_version = kAppVersion;
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;

  json::OrderedJson to_json() const;
};

// settings.json in the app's config folder, or in the current folder when
// no config folder can be named.
std::filesystem::path settings_path(const Environment& env);

std::expected<Settings, ZorvCommandError> get_settings(const Environment& env);
std::expected<void, ZorvCommandError> set_settings(const Environment& env, const Settings& settings);
UpdateInfo check_update();

}  // namespace zorv::settings
