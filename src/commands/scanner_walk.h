#pragma once

// Finding .env files under a folder, and reading one safely: the file
// system side of the scanner, shared by the scan and the migration.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::scanner {

// Folder names the walk never enters.
extern const std::vector<std::string_view> kSkippedDirs;
inline constexpr unsigned kMaxWalkDepth = 8;

// ".env" or ".env." followed by anything.
bool is_env_file_name(std::string_view name);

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

// The order found files are reported in: component by component, each
// pair by its bytes; a component that is a prefix of the other sorts first.
bool component_less(std::string_view a, std::string_view b);

// A larger .env file is reported as unreadable instead of loaded: several
// are read at once, and none has a reason to be this big.
inline constexpr std::uint64_t kMaxEnvFileBytes = 16 << 20;

// The whole regular file open at `fd` as UTF-8 text, or why it cannot be
// read as such (not a regular file, too large, a read error, not UTF-8).
std::expected<std::string, std::string> read_env_fd(int fd);
// The same for a path, opened without blocking and following links.
std::expected<std::string, std::string> read_env_text(const std::string& path);

}  // namespace zorv::scanner
