#include "commands/scanner_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>

#include "lib/atomic_file.h"
#include "lib/json.h"
#include "lib/parallel.h"

namespace zorv::scanner {

bool is_env_file_name(std::string_view name) { return name == ".env" || name.starts_with(".env."); }

const std::vector<std::string_view> kSkippedDirs = {
    "node_modules", ".git",   ".svn",        ".hg",   "dist",    "build",     ".mypy_cache", ".pytest_cache",
    "target",       "vendor", "__pycache__", "venv",  ".venv",   ".tox",      ".next",       ".nuxt",
    ".output",      "Pods",   ".gradle",     ".idea", ".vscode", ".DS_Store",
};

namespace {

bool is_skipped_dir(std::string_view name) { return std::ranges::find(kSkippedDirs, name) != kSkippedDirs.end(); }

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

struct FileId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FileId&) const = default;
};

struct DirTask {
  std::string path;
  std::string relative;  // empty for the root
  unsigned depth = 0;
  std::optional<FileId> claimed;  // a link's target, claimed before its round
};

// A folder link met on the way: not followed in the round that met it.
struct FolderLink {
  DirTask task;
  FileId target;
};

std::string below(const std::string& relative, std::string_view name) {
  return relative.empty() ? std::string(name) : join(relative, name);
}

// Lists folders on several threads, descending into real subfolders, and
// hands every file found to `on_found` on the thread that found it. Folder
// links are collected, not followed. Every folder listed is claimed in
// `listed` (device and inode); one claimed already is not listed again.
// The first exception is rethrown once every thread has stopped.
class ParallelWalk {
 public:
  ParallelWalk(const std::function<void(const FoundFile&)>& on_found, std::set<FileId>& listed)
      : on_found_(on_found), listed_(listed) {}

  std::vector<FolderLink> run(std::vector<DirTask> roots) {
    pending_ = std::move(roots);
    links_.clear();
    run_on_workers([this] { work(); });
    if (error_) std::rethrow_exception(error_);
    return std::move(links_);
  }

 private:
  void work() {
    std::vector<DirTask> subdirs;
    std::vector<FolderLink> links;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      DirTask task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stop_ || !pending_.empty() || busy_ == 0; });
        if (stop_ || pending_.empty()) break;
        task = std::move(pending_.back());
        pending_.pop_back();
        ++busy_;
      }
      std::exception_ptr error;
      try {
        list(task, buffer, subdirs, links);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      --busy_;
      if (error) {
        if (!error_) error_ = error;
        stop_ = true;
      }
      for (auto& s : subdirs) pending_.push_back(std::move(s));
      for (auto& l : links) links_.push_back(std::move(l));
      if (stop_ || !subdirs.empty() || busy_ == 0) ready_.notify_all();
      subdirs.clear();
      links.clear();
      if (stop_) break;
    }
  }

  bool claim(FileId id) {
    std::lock_guard lock(mutex_);
    return listed_.insert(id).second;
  }

  void list(const DirTask& task, std::vector<char>& buffer, std::vector<DirTask>& subdirs,
            std::vector<FolderLink>& links) {
    int fd = ::open(task.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat self {};
    bool mine = ::fstat(fd, &self) == 0 &&
                (task.claimed ? *task.claimed == FileId{self.st_dev, self.st_ino} : claim({self.st_dev, self.st_ino}));
    if (!mine) {
      ::close(fd);
      return;
    }
    bool descend = task.depth < kMaxWalkDepth;
    for (;;) {
      ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
      if (n <= 0) break;  // the end, or a listing that cannot go on: skipped
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool is_dir = entry->d_type == DT_DIR;
        bool is_file = entry->d_type == DT_REG;
        bool is_link = false;
        struct stat target {};
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
          if (::fstatat(fd, entry->d_name, &target, AT_SYMLINK_NOFOLLOW) != 0) continue;
          is_link = S_ISLNK(target.st_mode);
          if (is_link && ::fstatat(fd, entry->d_name, &target, 0) != 0) continue;
          is_dir = S_ISDIR(target.st_mode);
          is_file = S_ISREG(target.st_mode);
        }
        if (is_dir) {
          if (!descend || is_skipped_dir(name)) continue;
          DirTask sub{join(task.path, name), below(task.relative, name), task.depth + 1, std::nullopt};
          if (is_link) links.push_back({std::move(sub), {target.st_dev, target.st_ino}});
          else subdirs.push_back(std::move(sub));
        } else if (is_file && is_env_file_name(name)) {
          on_found_({join(task.path, name), below(task.relative, name)});
        }
      }
    }
    ::close(fd);
  }

  const std::function<void(const FoundFile&)>& on_found_;
  std::set<FileId>& listed_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<DirTask> pending_;
  std::vector<FolderLink> links_;
  unsigned busy_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
};
}  // namespace

bool component_less(std::string_view a, std::string_view b) {
  for (;;) {
    std::size_t ea = a.find('/'), eb = b.find('/');
    if (int c = a.substr(0, ea).compare(b.substr(0, eb)); c != 0) return c < 0;
    if (ea == std::string_view::npos || eb == std::string_view::npos)
      return ea == std::string_view::npos && eb != std::string_view::npos;
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

void walk_env_files(const std::string& root, const std::function<void(const FoundFile&)>& on_found) {
  struct stat st {};
  if (root.find('\0') != std::string::npos || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // Real folders first, then the folders that links lead to, round by
  // round: a link whose target is listed already adds nothing, so links can
  // neither loop nor multiply the work, and which path lists a folder
  // depends only on the tree, never on the threads' timing.
  std::set<FileId> listed;
  ParallelWalk walk(on_found, listed);
  std::vector<DirTask> round{{root, {}, 0, std::nullopt}};
  while (!round.empty()) {
    std::vector<FolderLink> links = walk.run(std::move(round));
    std::ranges::stable_sort(links, [](const FolderLink& a, const FolderLink& b) {
      if (a.task.depth != b.task.depth) return a.task.depth < b.task.depth;
      return component_less(a.task.relative, b.task.relative);
    });
    round.clear();
    for (FolderLink& link : links) {
      if (!listed.insert(link.target).second) continue;
      link.task.claimed = link.target;
      round.push_back(std::move(link.task));
    }
  }
}

std::expected<std::string, std::string> read_env_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
  constexpr std::string_view kTooLarge = "the file is larger than 16 MiB";
  if (static_cast<std::uint64_t>(st.st_size) > kMaxEnvFileBytes) return std::unexpected(std::string(kTooLarge));
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) break;
    // The size can grow while the file is read (a log, a file under /proc).
    if (out.size() + static_cast<std::size_t>(n) > kMaxEnvFileBytes) return std::unexpected(std::string(kTooLarge));
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (!json::is_valid_utf8(out)) return std::unexpected("stream did not contain valid UTF-8");
  return out;
}

std::expected<std::string, std::string> read_env_text(const std::string& path) {
  // Without O_NONBLOCK a FIFO put in the file's place would hold the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto text = read_env_fd(fd);
  ::close(fd);
  return text;
}

}  // namespace zorv::scanner
