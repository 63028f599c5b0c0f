/*
 * Builds the settings of the real process and works out its per-user folders. Both folders share
 * one lookup rule and read variables through a function passed in, so the rule works on any source
 * of variables.
 */
#include "lib/environment.h"

#include <cstdlib>

namespace zorv {

std::optional<std::string> process_getenv(const char* name) {
  // The C string belongs to the process environment and may change later, so it is copied. A
  // variable set to nothing comes back as an empty string, not as nullopt.
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace {

// A folder that is not absolute names none: it would be taken relative to
// whatever folder the program was started in.
bool absolute(const std::optional<std::string>& dir) { return dir && !dir->empty() && dir->front() == '/'; }

std::optional<std::filesystem::path> xdg_dir(const std::function<std::optional<std::string>(const char*)>& getenv,
                                             const char* variable, const char* fallback) {
  // With XDG_CONFIG_HOME=/x the result is /x/dev.zorv.wallet; with XDG_CONFIG_HOME=x and
  // HOME=/home/u it is /home/u/.config/dev.zorv.wallet.
  if (auto dir = getenv(variable); absolute(dir)) return std::filesystem::path(*dir) / kAppId;
  auto home = getenv("HOME");
  if (!absolute(home)) return std::nullopt;
  return std::filesystem::path(*home) / fallback / kAppId;
}

}  // namespace

std::optional<std::filesystem::path> app_config_dir(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  return xdg_dir(getenv, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> app_data_dir(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  return xdg_dir(getenv, "XDG_DATA_HOME", ".local/share");
}

Environment Environment::from_process() {
  Environment env;
  // Set before the folders, which are looked up through it.
  env.getenv = process_getenv;
  env.config_dir = app_config_dir(env.getenv);
  env.data_dir = app_data_dir(env.getenv);
  env.keychain = make_secret_service_keychain();
  env.unix_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  return env;
}

}  // namespace zorv
