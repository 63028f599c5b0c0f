#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zorv {

// Replaces `path` with `bytes` so that readers see the old file or the new
// one, never a mix: a temporary file in the same folder is written, synced,
// given its mode and renamed over the target, then the folder is synced.
// `mode` nothing keeps the mode of an existing target (0666 & ~umask for a
// new one). On failure the old file is left whole, no temporary file stays
// behind, and the error is the operating system's text.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   std::optional<mode_t> mode = std::nullopt);

// Reads a whole file of our own folders (settings, session): opened without
// blocking and refused unless it is a regular file, so a FIFO or a device
// put in its place is an error instead of a reader that never returns.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

// The operating system's text for an errno value, with its number.
std::string os_error(int err);

// Writes every byte to `fd`, going on after interruptions; false with errno
// set when the write fails.
bool write_all(int fd, std::string_view bytes);

// Makes a rename or a new file in `dir` durable; failures are ignored.
void sync_dir(const std::filesystem::path& dir);

// Removes the file at `path`; one that is already gone is no failure. A
// folder in its place is not removed: that is a failure, as is any other.
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// Creates the folder and its parents; new folders get mode 0700.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

}  // namespace zorv
