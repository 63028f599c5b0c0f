#pragma once

// Moving chosen credentials out of .env files into the wallet: each file is
// backed up, the secret added to the wallet, and the file rewritten to hold
// the wallet key, which the keys cache (scanner_keys.h) then remembers.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::scanner {

struct MigrateRequest {
  std::string file_path;
  std::string env_key;
  std::string ref_name;
  std::string provider;
  std::string upstream_url;
  std::string inject_method;

  static constexpr auto fields = json::record(
      "MigrateRequest", json::field("file_path", &MigrateRequest::file_path),
      json::field("env_key", &MigrateRequest::env_key), json::field("ref_name", &MigrateRequest::ref_name),
      json::field("provider", &MigrateRequest::provider), json::field("upstream_url", &MigrateRequest::upstream_url),
      json::field("inject_method", &MigrateRequest::inject_method));

  // An object with the six texts, or an array of them in field order; an
  // element of the array that is no text fails without naming its member.
  static std::expected<MigrateRequest, std::string> from_json(const json::Json& j);
};

struct MigrateResult {
  std::string env_key;
  std::string ref_name;
  std::string zorvw_token;
  bool file_updated = true;
  std::string backup_path;

  static constexpr auto fields =
      json::fields(json::field("env_key", &MigrateResult::env_key), json::field("ref_name", &MigrateResult::ref_name),
                   json::field("zorvw_token", &MigrateResult::zorvw_token),
                   json::field("file_updated", &MigrateResult::file_updated),
                   json::field("backup_path", &MigrateResult::backup_path));
};

struct MigrateError {
  std::string env_key;
  std::string ref_name;
  std::string error;

  static constexpr auto fields =
      json::fields(json::field("env_key", &MigrateError::env_key), json::field("ref_name", &MigrateError::ref_name),
                   json::field("error", &MigrateError::error));
};

struct BatchMigrateResult {
  std::vector<MigrateResult> migrated;
  std::vector<MigrateError> failed;
  std::uint64_t total = 0;

  static constexpr auto fields = json::fields(json::field("migrated", &BatchMigrateResult::migrated),
                                              json::field("failed", &BatchMigrateResult::failed),
                                              json::field("total", &BatchMigrateResult::total));
};

// Writes `content`, exclusively and with mode 0600, to "<name>.zorv_backup_<seconds>"
// beside `path` (a counter follows when that name is taken), synced to disk.
std::expected<std::filesystem::path, ZorvCommandError> write_backup(const Environment& env,
                                                                    const std::filesystem::path& path,
                                                                    std::string_view content);

// Lets tests act between the steps of one request: another program
// changing the file after it was read, while the wallet add is under way or
// just before it is replaced, or a crash there. Each is called with the
// path of the file that is read and replaced (a link's target).
struct MigrateHooks {
  std::function<void(const std::filesystem::path&)> after_read;
  std::function<void(const std::filesystem::path&)> after_add;
  std::function<void(const std::filesystem::path&)> before_replace;
};

// Held by a migration from its start to its end: two migrations must not back
// up, re-read and replace the same file in between each other, and whatever
// removes the keys cache takes it too, so that no migration writes the cache
// back behind that removal.
std::mutex& migration_lock();

// Each migrated request is saved to the keys cache at once.
BatchMigrateResult migrate_credentials(const Environment& env, const std::vector<MigrateRequest>& requests,
                                       const MigrateHooks& hooks = {});

}  // namespace zorv::scanner
