#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "lib/keychain.h"

namespace zorv {

inline constexpr const char* kAppId = "dev.zorv.wallet";
inline constexpr const char* kAppVersion = ZORV_VERSION;

// Everything a command takes from the world around it. Commands receive it
// by reference and keep no state of their own, so tests build one that
// points at temporary folders, a fake keychain and the fake service.
struct Environment {
  // The app's folder in the per-user configuration directory
  // (…/dev.zorv.wallet); nothing when no home can be found. Without it the
  // files kept there are neither read nor written anywhere else.
  std::optional<std::filesystem::path> config_dir;
  // The app's folder in the per-user data directory (keys cache).
  std::optional<std::filesystem::path> data_dir;
  // Reads an environment variable; the service URL is looked up anew on
  // every request through it.
  std::function<std::optional<std::string>(const char* name)> getenv;
  // The base URL used when ZORV_WORKER_URL is not set.
  std::string builtin_base_url = ZORV_SERVICE_ORIGIN;
  std::shared_ptr<Keychain> keychain;
  // Whole-request limit of every service request.
  std::chrono::milliseconds request_timeout{30000};
  std::function<std::int64_t()> unix_seconds;
  // Requested when the program closes: service requests in flight give up
  // rather than hold up the exit.
  std::stop_token stopping;

  // The real process: XDG folders, the process environment, the Secret
  // Service and the system clock.
  static Environment from_process();
};

// $XDG_CONFIG_HOME (else ~/.config) and $XDG_DATA_HOME (else
// ~/.local/share), each followed by the app id. A variable that is not an
// absolute path is passed over; without an absolute HOME there is no folder.
std::optional<std::filesystem::path> app_config_dir(
    const std::function<std::optional<std::string>(const char*)>& getenv);
std::optional<std::filesystem::path> app_data_dir(
    const std::function<std::optional<std::string>(const char*)>& getenv);

std::optional<std::string> process_getenv(const char* name);

}  // namespace zorv
