#pragma once

// Tells credentials from other settings, names their provider and suggests
// the wallet entry for them. Needs no <expected>, so the fuzz targets (built
// with clang) compile it as it is.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json_record.h"

namespace zorv::scanner {

struct DiscoveredCredential {
  std::string env_key;
  std::string provider;
  std::string masked_value;
  double confidence = 0.0;
  std::string suggested_ref_name;
  std::string suggested_upstream_url;
  std::string suggested_inject_method;
  bool is_real = false;
  std::uint64_t line_number = 0;

  static constexpr auto fields = json::fields(
      json::field("env_key", &DiscoveredCredential::env_key), json::field("provider", &DiscoveredCredential::provider),
      json::field("masked_value", &DiscoveredCredential::masked_value),
      json::field("confidence", &DiscoveredCredential::confidence),
      json::field("suggested_ref_name", &DiscoveredCredential::suggested_ref_name),
      json::field("suggested_upstream_url", &DiscoveredCredential::suggested_upstream_url),
      json::field("suggested_inject_method", &DiscoveredCredential::suggested_inject_method),
      json::field("is_real", &DiscoveredCredential::is_real),
      json::field("line_number", &DiscoveredCredential::line_number));
};

DiscoveredCredential identify_credential(std::string_view key, std::string_view value);

// All asterisks below 9 bytes, else the first and last four bytes around
// "...", each cut moved inward to a character boundary.
std::string mask_value(std::string_view value);

// Lower-cased letters, digits and "_" of the key, "k_" before a leading
// digit, at most 64 bytes of whole characters.
std::string sanitize_ref_name(std::string_view key);

// True when the value holds none of the placeholder markers.
bool is_real_value(std::string_view value);

// The full Unicode case mappings (locale-independent). Bytes that are not
// UTF-8 come through unchanged.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace zorv::scanner
