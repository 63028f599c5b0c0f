// Times scan_credentials against ripgrep doing the same work on the same
// generated project trees, at half, full and double size. The full tree has
// about 200,000 files in 20,000 folders, with dependency, VCS and build
// folders, and 1,000 .env files holding realistic fake credentials.
//
// ripgrep gets the same walk: the scan lists folders down to eight levels
// below the root and reads the .env files inside the deepest of them, which
// for ripgrep is --max-depth 9; it skips the same folder names and reads
// every .env file. Its process start is timed apart (ripgrep on an empty
// folder) and shown both included and taken off. Prints min, median and max
// of each over the runs, and the ratios of the medians.
//
//   zorv_scan_bench [--runs N] [--keep]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/scanner_walk.h"
#include "lib/dispatch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class TreeBuilder {
 public:
  explicit TreeBuilder(fs::path root) : root_(std::move(root)) {}

  void folder(const std::string& rel) {
    fs::create_directories(root_ / rel);
    ++folders_;
  }
  void file(const std::string& rel, const std::string& content) {
    int fd = ::open((root_ / rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(rel.c_str());
      std::exit(1);
    }
    if (::write(fd, content.data(), content.size()) < 0) std::perror("write");
    ::close(fd);
    ++files_;
  }
  // A folder with `n` ordinary source files in it.
  void filled_folder(const std::string& rel, int n) {
    folder(rel);
    static const char* names[] = {"index.js", "util.ts", "README.md", "main.rs", "app.py", "style.css", "data.json"};
    for (int i = 0; i < n; ++i)
      file(rel + "/" + std::to_string(i) + "_" + names[i % std::size(names)], "export const a = 1;\n");
  }

  std::mt19937_64 rng{42};
  std::string random_text(std::size_t n, std::string_view alphabet) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    return s;
  }

  std::string env_file() {
    static constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string s = "# Generated for the scan benchmark; none of these are real.\nNODE_ENV=production\nPORT=3000\n";
    s += "OPENAI_API_KEY=sk-proj-" + random_text(48, kAlnum) + "\n";
    s += "STRIPE_SECRET_KEY=sk_live_" + random_text(32, kAlnum) + "\n";
    s += "export DATABASE_URL=\"postgres://app:" + random_text(16, kAlnum) + "@db.internal:5432/app\"\n";
    s += "AWS_ACCESS_KEY_ID=AKIA" + random_text(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") + "\n";
    s += "AWS_SECRET_ACCESS_KEY=" + random_text(40, kAlnum) + "\n";
    s += "GITHUB_TOKEN=ghp_" + random_text(36, kAlnum) + "\n";
    s += "SENTRY_DSN=https://" + random_text(32, kHex) + "@o1234.ingest.sentry.io/5678\n";
    s += "DATADOG_API_KEY=" + random_text(32, kHex) + "\n";
    s += "API_KEY=your_api_key_here  # fill in\nLOG_LEVEL=debug\nFEATURE_FLAGS=a,b,c\n\n";
    s += "SLACK_WEBHOOK_TOKEN=xoxb-" + random_text(24, kAlnum) + "\nREDIS_URL=redis://cache:6379/0\n";
    return s;
  }

  int folders() const { return folders_; }
  int files() const { return files_; }

 private:
  fs::path root_;
  int folders_ = 0;
  int files_ = 0;
};

// `scale` 1 is the full tree; every count below is multiplied by it.
void build_tree(TreeBuilder& t, double scale) {
  auto scaled = [&](int n) { return static_cast<int>(n * scale); };
  const int env_target = scaled(1000);
  // Version control: object fan-out folders.
  for (int i = 0; i < scaled(256); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, ".git/objects/%03x", i);
    t.filled_folder(name, 12);
  }
  // A large dependency folder at the top, and a small one in every app.
  for (int i = 0; i < scaled(1500); ++i) {
    std::string pkg = "node_modules/pkg" + std::to_string(i);
    t.filled_folder(pkg, 12);
    t.filled_folder(pkg + "/lib", 12);
  }
  int env_files = 0;
  const char* env_names[] = {".env", ".env.local", ".env.production", ".env.development", ".env.example"};
  for (int app = 0; app < scaled(100); ++app) {
    std::string base = "apps/app" + std::to_string(app);
    t.filled_folder(base, 8);
    // Source folders nested up to nine levels below the root, some beyond
    // the walk's depth limit.
    for (int m = 0; m < 140; ++m) {
      std::string dir = base + "/src";
      for (int level = 0; level <= m % 5; ++level) dir += "/m" + std::to_string((m + level) % 10);
      t.filled_folder(dir + "/f" + std::to_string(m), 10);
      if (m % 14 == 0 && env_files < env_target) {
        t.file(dir + "/f" + std::to_string(m) + "/" + env_names[env_files % 5], t.env_file());
        ++env_files;
      }
    }
    for (const char* skipped : {"build", "dist", "node_modules", "target", ".next"}) {
      for (int k = 0; k < 4; ++k) t.filled_folder(base + "/" + skipped + "/out" + std::to_string(k), 8);
      t.file(base + "/" + skipped + "/out0/.env", t.env_file());
    }
  }
  while (env_files < env_target) {
    std::string dir = "config/env" + std::to_string(env_files);
    t.filled_folder(dir, 4);
    t.file(dir + "/" + env_names[env_files % 5], t.env_file());
    ++env_files;
  }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double time_scan(const std::string& root, std::size_t* found, std::size_t* credentials) {
  const zorv::CommandEntry* entry = zorv::find_command("scan_credentials");
  zorv::Environment env;
  std::string answer;
  zorv::Resolver resolver{[&](std::string t) { answer = std::move(t); }, [&](std::string t) { answer = std::move(t); },
                          [&](std::string t) { answer = std::move(t); }};
  zorv::json::Document document;
  document.value = zorv::json::Json{{"root_path", root}};
  zorv::CallArguments args(std::move(document));
  auto start = Clock::now();
  zorv::run_command(*entry, args, env, resolver);
  double s = seconds_since(start);
  auto result = zorv::json::Json::parse(answer);
  *found = result["files"].size();
  *credentials = result["total_credentials"];
  return s;
}

double time_rg(const std::string& root) {
  std::vector<std::string> args = {"rg", "--hidden", "--no-ignore", "--max-depth", "9"};
  for (auto name : zorv::scanner::kSkippedDirs) args.push_back("-g!" + std::string(name));
  for (auto more : {"-g.env*", "=", root.c_str()}) args.push_back(more);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("rg");
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double s = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return s;
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> v) {
  std::ranges::sort(v);
  return {v.front(), v[v.size() / 2], v.back()};
}

void print_row(const char* name, const Spread& s) {
  std::printf("  %-22s min %8.1f  median %8.1f  max %8.1f ms\n", name, s.min * 1e3, s.median * 1e3, s.max * 1e3);
}

void run_size(const char* label, double scale, int runs, bool keep, const fs::path& empty) {
  std::string templ = (fs::temp_directory_path() / "zorv-scan-bench-XXXXXX").string();
  fs::path root = ::mkdtemp(templ.data());
  auto start = Clock::now();
  TreeBuilder tree(root);
  build_tree(tree, scale);
  std::printf("%s tree: %d folders, %d files in %s (built in %.1f s)\n", label, tree.folders(), tree.files(),
              root.c_str(), seconds_since(start));

  std::size_t found = 0, credentials = 0;
  time_scan(root, &found, &credentials);  // warm the caches for both
  time_rg(root);
  std::vector<double> scans, rgs, starts;
  for (int i = 0; i < runs; ++i) {
    scans.push_back(time_scan(root, &found, &credentials));
    rgs.push_back(time_rg(root));
    starts.push_back(time_rg(empty));
  }
  Spread scan = spread(scans), rg = spread(rgs), rg_start = spread(starts);
  // Less the median start: one slow start must not make a run look free.
  std::vector<double> walks;
  for (double r : rgs) walks.push_back(r - rg_start.median);
  Spread rg_walk = spread(walks);
  std::printf("  %zu .env files, %zu credentials; %d runs each\n", found, credentials, runs);
  print_row("scan_credentials", scan);
  print_row("rg", rg);
  print_row("rg process start", rg_start);
  print_row("rg less its start", rg_walk);
  std::printf("  ratio scan/rg %.2f, scan/(rg less its start) %.2f\n\n", scan.median / rg.median,
              scan.median / rg_walk.median);
  if (!keep) fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(7, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--keep") == 0)
      keep = true;
  }
  std::string templ = (fs::temp_directory_path() / "zorv-scan-bench-empty-XXXXXX").string();
  fs::path empty = ::mkdtemp(templ.data());
  run_size("half", 0.5, runs, keep, empty);
  run_size("full", 1.0, runs, keep, empty);
  run_size("double", 2.0, runs, keep, empty);
  fs::remove_all(empty);
  return 0;
}
