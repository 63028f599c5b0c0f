// Any key and value: the classifier answers with one of its fixed outcomes,
// and the masked value and suggested name keep their promised shape.

#include <cstdint>
#include <string>

#include "check.h"
#include "commands/scanner_classify.h"

using namespace zorv::scanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\0');
  std::string_view key = input.substr(0, cut);
  std::string_view value = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  DiscoveredCredential c = identify_credential(key, value);
  FUZZ_CHECK(c.env_key == key);
  FUZZ_CHECK(c.line_number == 0);
  if (c.provider == "non_secret") {
    FUZZ_CHECK(c.confidence == 0.0 && !c.is_real && c.suggested_upstream_url.empty());
  } else if (c.provider == "unknown") {
    FUZZ_CHECK(c.confidence == 0.3 && c.suggested_upstream_url.empty() && c.suggested_inject_method == "bearer");
  } else {
    FUZZ_CHECK(c.confidence == 0.5 || c.confidence == 1.0);
  }
  FUZZ_CHECK(c.suggested_inject_method == "bearer" || c.suggested_inject_method == "query" ||
             c.suggested_inject_method == "basic");

  FUZZ_CHECK(c.masked_value == mask_value(value));
  if (value.size() < 9) {
    FUZZ_CHECK(c.masked_value == std::string(value.size(), '*'));
  } else {
    FUZZ_CHECK(c.masked_value.size() <= 11 && c.masked_value.find("...") != std::string::npos);
    if (valid_utf8(value)) FUZZ_CHECK(valid_utf8(c.masked_value));
  }

  FUZZ_CHECK(c.suggested_ref_name.size() <= 64);
  FUZZ_CHECK(valid_utf8(c.suggested_ref_name));
  FUZZ_CHECK(c.suggested_ref_name.empty() || !(c.suggested_ref_name[0] >= '0' && c.suggested_ref_name[0] <= '9'));

  // ASCII maps by arithmetic, whatever the locale.
  bool ascii = true;
  for (char ch : key) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string upper(key);
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    FUZZ_CHECK(to_upper(key) == upper);
  }
  // Case mapping is total: it never loses text on valid input.
  if (valid_utf8(key)) FUZZ_CHECK(valid_utf8(to_upper(key)) && valid_utf8(to_lower(key)));
  (void)zorv::json::to_json(c).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
