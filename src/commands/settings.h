#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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

  // Every field takes its default when absent.
  static constexpr auto fields =
      json::fields(json::default_field("theme", &Settings::theme),
                   json::default_field("sidebar_mode", &Settings::sidebar_mode),
                   json::default_field("proxy_port", &Settings::proxy_port),
                   json::default_field("cloud_router_port", &Settings::cloud_router_port),
                   json::default_field("start_on_launch", &Settings::start_on_launch),
                   json::default_field("session_ttl", &Settings::session_ttl),
                   json::default_field("inactivity_timeout", &Settings::inactivity_timeout),
                   json::default_field("wallet_directory", &Settings::wallet_directory),
                   json::default_field("version", &Settings::version));
};

struct UpdateInfo {
  bool update_available = false;
  std::string current_version = kAppVersion;
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;

  static constexpr auto fields = json::fields(json::field("update_available", &UpdateInfo::update_available),
                                              json::field("current_version", &UpdateInfo::current_version),
                                              json::nullable_field("latest_version", &UpdateInfo::latest_version),
                                              json::nullable_field("download_url", &UpdateInfo::download_url));
};

// settings.json in the app's config folder; nothing when there is no
// folder, and then the settings are neither read nor written.
std::optional<std::filesystem::path> settings_path(const Environment& env);

// Let a test stand inside a save and see a reset arrive at it.
struct SaveHooks {
  std::function<void()> before_write;  // the save holds the file's turn
};
struct ResetHooks {
  std::function<void()> waiting_for_save;  // a save holds the file's turn
};

std::expected<Settings, ZorvCommandError> get_settings(const Environment& env);
std::expected<void, ZorvCommandError> set_settings(const Environment& env, const Settings& settings,
                                                   const SaveHooks& hooks = {});
UpdateInfo check_update();

// Removes this machine's wallet data: the stored sign-in (keychain and
// session.json), the keys cache and the settings file. Each is tried; what
// could not be removed (or found, without its folder) is reported, and a
// file already gone is no failure. A settings save or a migration under way
// finishes first. The wallet at the service is untouched.
std::expected<void, ZorvCommandError> reset_wallet(const Environment& env, const ResetHooks& hooks = {});

}  // namespace zorv::settings
