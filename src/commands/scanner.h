#pragma once

// The credential scanner: finds .env files under a folder, classifies their
// entries, and moves chosen credentials into the wallet, rewriting each file
// after a backup and remembering the issued keys in the keys cache.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/error.h"
#include "commands/scanner_classify.h"
#include "commands/scanner_env.h"
#include "lib/atomic_file.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::scanner {

// ---- Scan -----------------------------------------------------------------

struct DiscoveredFile {
  std::string path;
  std::string relative_path;
  std::string file_type;
  std::vector<DiscoveredCredential> credentials;

  json::OrderedJson to_json() const;
};

struct ScanResult {
  std::string root;
  std::vector<DiscoveredFile> files;
  std::uint64_t total_credentials = 0;

  json::OrderedJson to_json() const;
};

// Folder names the walk never enters.
extern const std::vector<std::string_view> kSkippedDirs;
inline constexpr unsigned kMaxWalkDepth = 8;

// A found file: its path as the walk joined it from the root, and the same
// path below the root ("api/.env").
struct FoundFile {
  std::string path;
  std::string relative;
};

// Hands every .env and .env.* regular file under `root`, down to
// kMaxWalkDepth folders below it, to `on_found`, from several threads at
// once and in no set order. Folders that cannot be listed are skipped. A
// real folder (device and inode) is listed once: under its own path when
// the walk reaches it without a link, else under the first link path in
// level-then-path order; so links can neither loop nor multiply the work.
// The first exception `on_found` throws is rethrown once the walk stopped.
void walk_env_files(const std::string& root, const std::function<void(const FoundFile&)>& on_found);

// What walk_env_files finds, in component-wise byte order.
std::vector<FoundFile> discover_env_files(const std::string& root);

std::expected<ScanResult, ZorvCommandError> scan_credentials(const std::string& root_path);

// ".env" or ".env." followed by anything.
bool is_env_file_name(std::string_view name);

// A larger .env file is reported as unreadable instead of loaded: several
// are read at once, and none has a reason to be this big.
inline constexpr std::uint64_t kMaxEnvFileBytes = 16 << 20;

// The whole regular file open at `fd` as UTF-8 text, or why it cannot be
// read as such (not a regular file, too large, a read error, not UTF-8).
std::expected<std::string, std::string> read_env_fd(int fd);
// The same for a path, opened without blocking and following links.
std::expected<std::string, std::string> read_env_text(const std::string& path);

// ---- Keys cache -----------------------------------------------------------

struct KeyCacheEntry {
  std::string zorvw_key;
  std::string env_key;
  std::string file_path;
  std::string created_at;

  static std::expected<KeyCacheEntry, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

using KeysCache = std::map<std::string, KeyCacheEntry>;

// The environment's clock in whole seconds, never below 0; 0 without a
// clock. Names backups and damaged caches, and dates cache entries.
std::int64_t clock_seconds(const Environment& env);

std::expected<std::filesystem::path, ZorvCommandError> keys_cache_path(const Environment& env);
// Never fails: anything wrong with the file gives an empty cache.
KeysCache load_keys_cache(const Environment& env);

// ---- Migration ------------------------------------------------------------

struct MigrateRequest {
  std::string file_path;
  std::string env_key;
  std::string ref_name;
  std::string provider;
  std::string upstream_url;
  std::string inject_method;

  // An object with the six texts, or an array of them in field order.
  static std::expected<MigrateRequest, std::string> from_json(const json::Json& j);
};

struct MigrateResult {
  std::string env_key;
  std::string ref_name;
  std::string zorvw_token;
  bool file_updated = true;
  std::string backup_path;

  json::OrderedJson to_json() const;
};

struct MigrateError {
  std::string env_key;
  std::string ref_name;
  std::string error;

  json::OrderedJson to_json() const;
};

struct BatchMigrateResult {
  std::vector<MigrateResult> migrated;
  std::vector<MigrateError> failed;
  std::uint64_t total = 0;

  json::OrderedJson to_json() const;
};

// Merges results into the cache file (the migration saves after each
// migrated request); a damaged file is moved
// aside first, an unreadable one is left alone and the save fails.
std::expected<void, ZorvCommandError> save_keys_to_cache(const Environment& env,
                                                         const std::vector<MigrateResult>& migrated);

// Copies the file, exclusively and with mode 0600, to "<name>.zorv_backup_<seconds>"
// beside it (a counter follows when that name is taken), synced to disk.
std::expected<std::filesystem::path, ZorvCommandError> backup_file(const Environment& env,
                                                                   const std::filesystem::path& path);

// The same, for content already read.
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

BatchMigrateResult migrate_credentials(const Environment& env, const std::vector<MigrateRequest>& requests,
                                       const MigrateHooks& hooks = {});

}  // namespace zorv::scanner
