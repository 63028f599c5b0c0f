#pragma once

// The credential scanner's scan: finds .env files under a folder and
// classifies their entries. The walk is in scanner_walk.h, the parsing in
// scanner_env.h and scanner_classify.h, moving credentials into the wallet
// in scanner_migrate.h and the keys it issued in scanner_keys.h.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "commands/error.h"
#include "commands/scanner_classify.h"
#include "lib/json.h"

namespace zorv::scanner {

struct DiscoveredFile {
  std::string path;
  std::string relative_path;
  std::string file_type;
  std::vector<DiscoveredCredential> credentials;

  static constexpr auto fields =
      json::fields(json::field("path", &DiscoveredFile::path),
                   json::field("relative_path", &DiscoveredFile::relative_path),
                   json::field("file_type", &DiscoveredFile::file_type),
                   json::field("credentials", &DiscoveredFile::credentials));
};

// A large scan has thousands of credentials; the files' records are built in
// parallel and joined in order.
json::OrderedJson files_to_json(const std::vector<DiscoveredFile>& files);

struct ScanResult {
  std::string root;
  std::vector<DiscoveredFile> files;
  std::uint64_t total_credentials = 0;

  static constexpr auto fields = json::fields(json::field("root", &ScanResult::root),
                                              json::field("files", &ScanResult::files, files_to_json),
                                              json::field("total_credentials", &ScanResult::total_credentials));
};

std::expected<ScanResult, ZorvCommandError> scan_credentials(const std::string& root_path);

}  // namespace zorv::scanner
