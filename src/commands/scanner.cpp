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
#include <functional>
#include <mutex>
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
  bool operator==(const FileId&) const = default;
};

struct DirTask {
  std::string path;
  std::string relative;  // empty for the root
  unsigned depth = 0;
  std::vector<FileId> ancestors;  // the folders above this one on its descent path
};

unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

// Runs fn(i) for every i below n, on several threads when n is large
// enough to pay for them.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) fn(i);
  };
  std::vector<std::jthread> threads;
  std::size_t extra = std::min<std::size_t>(worker_count(), (n + 15) / 16);
  for (std::size_t i = 1; i < extra; ++i) threads.emplace_back(work);
  work();
}

// Lists folders on several threads and hands every file found to
// `on_found` on the thread that found it. The order in which folders are
// listed does not matter: callers sort what was found.
class ParallelWalk {
 public:
  explicit ParallelWalk(std::function<void(FoundFile)> on_found) : on_found_(std::move(on_found)) {}

  void run(DirTask root) {
    pending_.push_back(std::move(root));
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < worker_count(); ++i) threads.emplace_back([this] { work(); });
  }

 private:
  void work() {
    std::vector<DirTask> subdirs;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      DirTask task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !pending_.empty() || busy_ == 0; });
        if (pending_.empty()) break;
        task = std::move(pending_.back());
        pending_.pop_back();
        ++busy_;
      }
      list(task, buffer, subdirs);
      std::lock_guard lock(mutex_);
      --busy_;
      for (auto& s : subdirs) pending_.push_back(std::move(s));
      if (!subdirs.empty() || busy_ == 0) ready_.notify_all();
      subdirs.clear();
    }
  }

  void list(const DirTask& task, std::vector<char>& buffer, std::vector<DirTask>& subdirs) {
    int fd = ::open(task.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        std::ranges::find(task.ancestors, FileId{st.st_dev, st.st_ino}) != task.ancestors.end()) {
      ::close(fd);
      return;
    }
    for (;;) {
      ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
      if (n <= 0) break;  // the end, or a listing that cannot go on: skipped
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        visit(task, fd, FileId{st.st_dev, st.st_ino}, *entry, subdirs);
      }
    }
    ::close(fd);
  }

  void visit(const DirTask& task, int fd, FileId self, const struct dirent64& entry, std::vector<DirTask>& subdirs) {
    std::string_view name = entry.d_name;
    if (name == "." || name == "..") return;
    bool is_dir = entry.d_type == DT_DIR;
    bool is_file = entry.d_type == DT_REG;
    if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
      struct stat target {};
      if (::fstatat(fd, entry.d_name, &target, 0) != 0) return;
      is_dir = S_ISDIR(target.st_mode);
      is_file = S_ISREG(target.st_mode);
    }
    if (is_dir) {
      if (task.depth >= kMaxWalkDepth || is_skipped_dir(name)) return;
      DirTask sub;
      sub.path = join(task.path, name);
      sub.relative = task.relative.empty() ? std::string(name) : join(task.relative, name);
      sub.depth = task.depth + 1;
      sub.ancestors = task.ancestors;
      sub.ancestors.push_back(self);
      subdirs.push_back(std::move(sub));
    } else if (is_file && is_env_file_name(name)) {
      on_found_({join(task.path, name), task.relative.empty() ? std::string(name) : join(task.relative, name)});
    }
  }

  std::function<void(FoundFile)> on_found_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<DirTask> pending_;
  unsigned busy_ = 0;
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

std::expected<std::string, std::string> read_env_text(const std::string& path) {
  auto text = read_file(path, OpenMode::NonBlocking);
  if (text && !json::is_valid_utf8(*text)) return std::unexpected("stream did not contain valid UTF-8");
  return text;
}

std::vector<FoundFile> discover_env_files(const std::string& root) {
  std::mutex mutex;
  std::vector<FoundFile> found;
  ParallelWalk([&](FoundFile f) {
    std::lock_guard lock(mutex);
    found.push_back(std::move(f));
  }).run(DirTask{root, {}, 0, {}});
  std::ranges::stable_sort(found, component_less, &FoundFile::relative);
  return found;
}

std::expected<ScanResult, ZorvCommandError> scan_credentials(const std::string& root_path) {
  struct stat st {};
  if (::stat(root_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(ZorvCommandError::unknown("Path does not exist or is not a directory: " + root_path));

  // Each file is read and classified by the thread that found it; in path
  // order afterwards, the first failure decides, as if the files had been
  // read one after another.
  using Scanned = std::pair<std::string, std::expected<DiscoveredFile, ZorvCommandError>>;
  std::mutex mutex;
  std::vector<Scanned> scanned;
  ParallelWalk([&](FoundFile f) {
    auto file = scan_file(f);
    std::lock_guard lock(mutex);
    scanned.emplace_back(std::move(f.relative), std::move(file));
  }).run(DirTask{root_path, {}, 0, {}});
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
       }},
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
       }},
  };
}

}  // namespace zorv
