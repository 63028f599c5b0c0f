#include "commands/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "lib/command.h"

namespace zorv::scanner {


bool is_env_file_name(std::string_view name) { return name == ".env" || name.starts_with(".env."); }

const std::vector<std::string_view> kSkippedDirs = {
    "node_modules", ".git",   ".svn",        ".hg",   "dist",    "build",     ".mypy_cache", ".pytest_cache",
    "target",       "vendor", "__pycache__", "venv",  ".venv",   ".tox",      ".next",       ".nuxt",
    ".output",      "Pods",   ".gradle",     ".idea", ".vscode", ".DS_Store",
};

json::OrderedJson DiscoveredFile::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["path"] = path;
  o["relative_path"] = relative_path;
  o["file_type"] = file_type;
  o["credentials"] = json::list_to_json(credentials);
  return o;
}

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

unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

// Runs fn(i) for every i below n, on several threads when n is large
// enough to pay for them. An exception thrown by fn stops the work and is
// rethrown here once every thread has ended, so it reaches the command's
// own error handling instead of ending the process.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex error_mutex;
  std::exception_ptr error;
  auto work = [&] {
    try {
      for (std::size_t i; !stop && (i = next.fetch_add(1)) < n;) fn(i);
    } catch (...) {
      std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
      stop = true;
    }
  };
  {
    std::vector<std::jthread> threads;
    std::size_t extra = std::min<std::size_t>(worker_count(), (n + 15) / 16);
    for (std::size_t i = 1; i < extra; ++i) threads.emplace_back(work);
    work();
  }
  if (error) std::rethrow_exception(error);
}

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
    {
      std::vector<std::jthread> threads;
      for (unsigned i = 1; i < worker_count(); ++i) threads.emplace_back([this] { work(); });
      work();
    }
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

// Component by component, each pair by its bytes; a component that is a
// prefix of the other sorts first.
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

std::string final_name(std::string_view relative) {
  std::size_t slash = relative.rfind('/');
  return std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

std::expected<DiscoveredFile, ZorvCommandError> scan_file(const FoundFile& found) {
  DiscoveredFile file;
  file.path = json::sanitize_utf8(found.path);
  auto text = read_env_text(found.path);
  if (!text) return std::unexpected(ZorvCommandError::io_error("Cannot read " + file.path + ": " + text.error()));
  for (const EnvEntry& entry : parse_env_file(*text)) {
    DiscoveredCredential c = identify_credential(entry.key, entry.value);
    if (c.provider == "non_secret") continue;
    c.line_number = entry.line_number;
    file.credentials.push_back(std::move(c));
  }
  file.relative_path = json::sanitize_utf8(found.relative);
  file.file_type = json::sanitize_utf8(final_name(found.relative));
  return file;
}

}  // namespace

json::OrderedJson ScanResult::to_json() const {
  // A large scan has thousands of credentials; their records are built in
  // parallel and joined in order.
  std::vector<json::OrderedJson> records(files.size());
  parallel_for(files.size(), [&](std::size_t i) { records[i] = files[i].to_json(); });
  json::OrderedJson o = json::OrderedJson::object();
  o["root"] = root;
  (o["files"] = json::OrderedJson::array()).get_ref<json::OrderedJson::array_t&>() = std::move(records);
  o["total_credentials"] = total_credentials;
  return o;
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

std::vector<FoundFile> discover_env_files(const std::string& root) {
  std::mutex mutex;
  std::vector<FoundFile> found;
  walk_env_files(root, [&](const FoundFile& f) {
    std::lock_guard lock(mutex);
    found.push_back(f);
  });
  std::ranges::stable_sort(found, component_less, &FoundFile::relative);
  return found;
}

std::expected<ScanResult, ZorvCommandError> scan_credentials(const std::string& root_path) {
  struct stat st {};
  // A NUL would end the path early and scan some other folder.
  if (root_path.find('\0') != std::string::npos || ::stat(root_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(ZorvCommandError::unknown("Path does not exist or is not a directory: " + root_path));

  // Each file is read and classified by the thread that found it; in path
  // order afterwards, the first failure decides, as if the files had been
  // read one after another.
  using Scanned = std::pair<std::string, std::expected<DiscoveredFile, ZorvCommandError>>;
  std::mutex mutex;
  std::vector<Scanned> scanned;
  walk_env_files(root_path, [&](const FoundFile& f) {
    auto file = scan_file(f);
    std::lock_guard lock(mutex);
    scanned.emplace_back(f.relative, std::move(file));
  });
  std::ranges::stable_sort(scanned, component_less, &Scanned::first);

  ScanResult result;
  result.root = root_path;
  result.files.reserve(scanned.size());
  for (auto& [relative, file] : scanned) {
    if (!file) return std::unexpected(std::move(file.error()));
    result.total_credentials += file->credentials.size();
    result.files.push_back(std::move(*file));
  }
  return result;
}

}  // namespace zorv::scanner

namespace zorv {

std::vector<CommandEntry> scanner_commands() {
  return {
      {"scan_credentials",
       [](const CommandCall& c) {
         auto root_path = c.required<std::string>("root_path");
         return to_reply(scanner::scan_credentials(root_path));
       },
       Reach::Local},
      {"migrate_credentials",
       [](const CommandCall& c) -> Reply {
         auto requests = c.required<std::vector<scanner::MigrateRequest>>("requests");
         return scanner::migrate_credentials(c.env(), requests).to_json();
       }},
      {"get_zorv_keys",
       [](const CommandCall& c) -> Reply {
         json::OrderedJson o = json::OrderedJson::object();
         for (const auto& [name, entry] : scanner::load_keys_cache(c.env())) o[name] = entry.to_json();
         return o;
       },
       Reach::Local},
  };
}

}  // namespace zorv
