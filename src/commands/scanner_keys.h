#pragma once

// The keys cache: the wallet keys that migrations wrote into .env files,
// by reference name, in zorv_keys.json of the app's data folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::scanner {

struct KeyCacheEntry {
  std::string zorvw_key;
  std::string env_key;
  std::string file_path;
  std::string created_at;

  static constexpr auto fields =
      json::fields(json::field("zorvw_key", &KeyCacheEntry::zorvw_key), json::field("env_key", &KeyCacheEntry::env_key),
                   json::field("file_path", &KeyCacheEntry::file_path),
                   json::field("created_at", &KeyCacheEntry::created_at));
};

using KeysCache = std::map<std::string, KeyCacheEntry>;

// The environment's clock in whole seconds, never below 0; 0 without a
// clock. Names backups and damaged caches, and dates cache entries.
std::int64_t clock_seconds(const Environment& env);

// zorv_keys.json in the data folder; nothing when there is no data folder.
std::optional<std::filesystem::path> keys_cache_file(const Environment& env);
// The same, with its folder created for a write.
std::expected<std::filesystem::path, ZorvCommandError> keys_cache_path(const Environment& env);
// Never fails: anything wrong with the file gives an empty cache.
KeysCache load_keys_cache(const Environment& env);

// A key that a migration wrote into a file, under its reference name.
struct IssuedKey {
  std::string ref_name;
  std::string zorvw_key;
  std::string env_key;
  std::string file_path;
};

// Merges the keys, dated now, into the cache file; a damaged file is moved
// aside first, an unreadable one is left alone and the save fails.
std::expected<void, ZorvCommandError> save_keys_to_cache(const Environment& env,
                                                         const std::vector<IssuedKey>& issued);

}  // namespace zorv::scanner
