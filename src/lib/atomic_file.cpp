/*
 * File helpers built directly on POSIX calls, reporting failures as text made by os_error.
 * write_file_atomic writes a temporary file through write_all, syncs it, renames it over the
 * target and calls sync_dir; read_regular_file checks what it opened before read_and_close takes
 * over the descriptor. The order of these steps is what gives the guarantees.
 */
#include "lib/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace zorv {

// For ENOENT on Linux: "No such file or directory (os error 2)".
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked: if it takes 4 of 10, the loop goes on with the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::expected<void, std::string> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
  return {};
}

namespace {

// A new name beside the target: the same folder, so the rename stays on one
// file system, and hidden, so a reader of the folder passes it over.
std::string temporary_name(const std::filesystem::path& dir, const std::filesystem::path& target, unsigned attempt) {
  // The process id separates processes and the atomic counter separates threads, as in
  // .settings.json.tmp-42-0-0.
  static std::atomic<unsigned> counter{0};
  return (dir / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter.fetch_add(1)) + "-" + std::to_string(attempt)))
      .string();
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   std::optional<mode_t> mode) {
  auto dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // The mode is given to the file itself (fchmod), never through the
  // process-wide umask, which other threads rely on meanwhile. A new file
  // without a mode gets what the kernel makes of 0666 and the umask.
  std::optional<mode_t> final_mode = mode;
  struct stat st {};
  // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640.
  if (!final_mode && ::stat(path.c_str(), &st) == 0) final_mode = st.st_mode & 07777;

  std::string name;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    name = temporary_name(dir, path, attempt);
    // O_EXCL refuses a name already in use, and the loop then tries another. When a mode is to be
    // set, the file starts as 0600 so that nobody else can open it before fchmod.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, final_mode ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  }
  if (fd < 0) return std::unexpected(os_error(EEXIST));

  // The error number is passed by value, so the close and unlink here cannot overwrite it.
  auto fail = [&](int err) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(name.c_str());
    return std::unexpected(os_error(err));
  };

  if (final_mode && ::fchmod(fd, *final_mode) != 0) return fail(errno);
  if (!write_all(fd, bytes)) return fail(errno);
  // The data must reach the disk before the rename; otherwise a crash could leave the target name
  // on an incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  // Cleared before the result is checked, so that fail does not close the descriptor twice.
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(name.c_str(), path.c_str()) != 0) return fail(errno);
  sync_dir(dir);
  return {};
}

namespace {

// Reads to the end and closes `fd`.
std::expected<std::string, std::string> read_and_close(int fd, const struct stat& st) {
  std::string out;
  // The size is only a hint for the allocation; the loop reads until end of file even if the file
  // has grown.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(os_error(errno));
  struct stat st {};
  // The check uses the open descriptor, not the path, so it concerns the very file that is read. A
  // folder gets the system's EISDIR text.
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected("not a regular file");
  }
  if (err != 0) {
    ::close(fd);
    return std::unexpected(os_error(err));
  }
  return read_and_close(fd, st);
}

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  // The root is its own parent, which ends the recursion. For /a/b/c with only /a present, /a/b is
  // made first, then /a/b/c.
  if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto r = create_private_dirs(parent); !r) return r;
  }
  // Another process may create the folder between the check and mkdir, so EEXIST is accepted.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace zorv
