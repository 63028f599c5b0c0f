/*
 * Takes a download from a private folder to its final name. make_private_folder comes first,
 * publish_download runs once the file is complete, and discard_private_folder clears up after
 * either outcome. Folders left by an interrupted run are found again by their name prefix.
 */
#include "shell/download_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "shell/web_policy.h"

namespace zorv::shell {

namespace {

// Hidden, so a file manager showing Downloads does not list it.
constexpr std::string_view kPrivateFolderPrefix = ".zorv-download-";

// Owns one file descriptor and closes it on every return path. Copying is deleted because two
// owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Move { kDone, kTaken, kFailed };

// Moves `name` out of `folder` to `target` only where nothing is: a rename
// that refuses to replace, or on file systems without one a second link,
// which cannot replace either.
Move move_without_replacing(int folder, const std::string& name, const std::filesystem::path& target) {
  if (::renameat2(folder, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Move::kDone;
  if (errno == EEXIST) return Move::kTaken;
  // Only these two errors mean that the no-replace rename is unsupported here; any other ends the
  // attempt without trying the link.
  if (errno != EINVAL && errno != ENOSYS) return Move::kFailed;
  if (::linkat(folder, name.c_str(), AT_FDCWD, target.c_str(), 0) != 0)
    return errno == EEXIST ? Move::kTaken : Move::kFailed;
  ::unlinkat(folder, name.c_str(), 0);
  return Move::kDone;
}

}  // namespace

std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path& downloads) {
  std::error_code ec;
  std::filesystem::create_directories(downloads, ec);
  std::string pattern = (downloads / (std::string(kPrivateFolderPrefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen letters over the X's in place, so pattern must be a writable string
  // and holds the real path afterwards. It also fails if the Downloads folder could not be
  // created, which is why ec goes unread above.
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

std::optional<std::filesystem::path> publish_download(const std::filesystem::path& private_folder,
                                                      const std::string& name,
                                                      const std::filesystem::path& downloads) {
  Descriptor folder(::open(private_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  {
    // O_NONBLOCK: a FIFO in its place must not stall the main thread.
    Descriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // Type and mode are handled through the open descriptor, so the file that was checked is the
    // one that gets mode 0600.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fchmod(file.get(), 0600) != 0)
      return std::nullopt;
  }
  // Stays kFailed if no candidate is ever tried.
  Move last = Move::kFailed;
  auto target = unique_download_path(downloads, name, [&](const std::filesystem::path& candidate) {
    // The test for a taken name is the move itself, leaving no gap between check and use. If
    // "a.txt" is taken, the next candidate is tried; success and failure both stop the search, and
    // last tells them apart.
    last = move_without_replacing(folder.get(), name, candidate);
    return last == Move::kTaken;
  });
  if (last != Move::kDone) return std::nullopt;
  return target;
}

void discard_private_folder(const std::filesystem::path& private_folder) {
  std::error_code ec;
  std::filesystem::remove_all(private_folder, ec);
}

void remove_stale_private_folders(const std::filesystem::path& downloads) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(downloads, ec)) {
    if (!entry.path().filename().string().starts_with(kPrivateFolderPrefix)) continue;
    struct stat info {};
    // lstat doesn't follow links, so a symlink bearing the prefix is left alone, as is another
    // user's folder.
    if (::lstat(entry.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
      discard_private_folder(entry.path());
  }
}

}  // namespace zorv::shell
