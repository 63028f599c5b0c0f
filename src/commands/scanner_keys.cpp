/*
 * Keeps issued wallet keys as a JSON map on disk, loading it whole and merging new keys into it.
 * Loading and saving both get the path from keys_cache_path, which creates the folder, and sort
 * the outcome of the read into the states of CacheFile. Loading turns every state but Read into an
 * empty map; saving must tell them apart, because it replaces the whole file. A save reads, merges
 * and writes without a lock of its own; migrate_credentials calls it while holding migration_lock.
 */
#include "commands/scanner_keys.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>

#include "lib/atomic_file.h"

namespace zorv::scanner {

std::optional<std::filesystem::path> keys_cache_file(const Environment& env) {
  if (!env.data_dir) return std::nullopt;
  return *env.data_dir / "zorv_keys.json";
}

std::expected<std::filesystem::path, ZorvCommandError> keys_cache_path(const Environment& env) {
  auto file = keys_cache_file(env);
  if (!file) return std::unexpected(ZorvCommandError::unknown("Cannot determine config directory."));
  if (auto made = create_private_dirs(file->parent_path()); !made)
    return std::unexpected(ZorvCommandError::io_error(made.error()));
  return *file;
}

namespace {

struct CacheFile {
  enum class State { Absent, Read, Damaged, Unreadable } state;
  KeysCache entries;
  std::string error;  // for Unreadable
};

// read_regular_file makes a FIFO or a device in the cache's place an error
// at once, never a hung call.
CacheFile read_cache_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path);
  if (!text) {
    // The error is text, so a missing file is known only by its exact ENOENT message; with other
    // wording a first save would fail as Unreadable.
    if (text.error() == os_error(ENOENT)) return {CacheFile::State::Absent, {}, {}};
    return {CacheFile::State::Unreadable, {}, std::move(text.error())};
  }
  auto entries = json::decode<KeysCache>(*text);
  if (!entries) return {CacheFile::State::Damaged, {}, {}};
  return {CacheFile::State::Read, std::move(*entries), {}};
}

// Keeps a damaged cache under a new name beside it rather than writing over
// it: it may still hold keys the user wants back.
std::expected<void, ZorvCommandError> move_aside(const std::filesystem::path& path, std::int64_t seconds) {
  std::string base = path.string() + ".damaged_" + std::to_string(seconds);
  for (int n = 0; n < 1000; ++n) {
    std::string target = n == 0 ? base : base + "." + std::to_string(n);
    // RENAME_NOREPLACE makes a taken name fail with EEXIST instead of overwriting an earlier
    // damaged copy. At second 100 the names tried end in .damaged_100, then .damaged_100.1, up to
    // .damaged_100.999.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) break;
  }
  return std::unexpected(ZorvCommandError::io_error(os_error(errno)));
}

}  // namespace

std::int64_t clock_seconds(const Environment& env) {
  return env.unix_seconds ? std::max<std::int64_t>(env.unix_seconds(), 0) : 0;
}

KeysCache load_keys_cache(const Environment& env) {
  auto path = keys_cache_path(env);
  if (!path) return {};
  CacheFile file = read_cache_file(*path);
  return file.state == CacheFile::State::Read ? std::move(file.entries) : KeysCache{};
}

std::expected<void, ZorvCommandError> save_keys_to_cache(const Environment& env,
                                                         const std::vector<IssuedKey>& issued) {
  auto path = keys_cache_path(env);
  if (!path) return std::unexpected(path.error());
  CacheFile file = read_cache_file(*path);
  if (file.state == CacheFile::State::Unreadable) return std::unexpected(ZorvCommandError::io_error(file.error));
  if (file.state == CacheFile::State::Damaged) {
    // If the move fails, nothing is written and the damaged file stays in place; if it succeeds,
    // the new cache starts from empty entries.
    if (auto moved = move_aside(*path, clock_seconds(env)); !moved) return moved;
  }
  std::string created_at = std::to_string(clock_seconds(env)) + "s";
  // A reference name already in the cache gets its entry replaced, and other entries stay. At
  // clock 1700 each key in the call is dated "1700s".
  for (const IssuedKey& k : issued) file.entries[k.ref_name] = {k.zorvw_key, k.env_key, k.file_path, created_at};
  if (auto written = write_file_atomic(*path, json::dump_pretty(json::to_json(file.entries)), 0600); !written)
    return std::unexpected(ZorvCommandError::io_error(written.error()));
  return {};
}

}  // namespace zorv::scanner
