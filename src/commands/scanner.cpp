#include "commands/scanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "commands/scanner_env.h"
#include "commands/scanner_keys.h"
#include "commands/scanner_migrate.h"
#include "commands/scanner_walk.h"
#include "lib/command.h"
#include "lib/parallel.h"

namespace zorv::scanner {

namespace {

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

json::OrderedJson files_to_json(const std::vector<DiscoveredFile>& files) {
  std::vector<json::OrderedJson> records(files.size());
  parallel_for(files.size(), [&](std::size_t i) { records[i] = json::to_json(files[i]); });
  json::OrderedJson out = json::OrderedJson::array();
  out.get_ref<json::OrderedJson::array_t&>() = std::move(records);
  return out;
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
         return json::to_json(scanner::migrate_credentials(c.env(), requests));
       }},
      {"get_zorv_keys",
       [](const CommandCall& c) -> Reply { return json::to_json(scanner::load_keys_cache(c.env())); },
       Reach::Local},
  };
}

}  // namespace zorv
