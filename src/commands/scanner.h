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

  json::OrderedJson to_json() const;
};

struct ScanResult {
  std::string root;
  std::vector<DiscoveredFile> files;
  std::uint64_t total_credentials = 0;

  json::OrderedJson to_json() const;
};

std::expected<ScanResult, ZorvCommandError> scan_credentials(const std::string& root_path);

}  // namespace zorv::scanner
