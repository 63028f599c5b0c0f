// Any bytes: the parser and the rewrite never fail, and the rewrite changes
// exactly the lines of the key it is given.

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "commands/scanner_env.h"

using namespace zorv::scanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<EnvEntry> entries = parse_env_file(text);
  std::vector<EnvLine> lines = split_env_lines(text);
  std::size_t line_count = lines.size();

  std::uint64_t last = 0;
  for (const EnvEntry& e : entries) {
    FUZZ_CHECK(!e.key.empty() && !e.value.empty());
    FUZZ_CHECK(e.line_number > last && e.line_number <= line_count);
    last = e.line_number;
  }

  // A comment line assigns no key; the migration's reading of a value is
  // the parser's, or lies inside the raw value.
  for (const EnvLine& line : lines) {
    std::string_view raw;
    std::string_view line_key = assigned_key(line.text, &raw);
    if (trim(line.text).starts_with('#')) FUZZ_CHECK(line_key.empty());
    if (line_key.empty()) continue;
    auto value = migration_value(raw);
    if (!raw.empty() && raw.front() != '"' && raw.front() != '\'') FUZZ_CHECK(value && *value == unquote_value(raw));
    if (value) FUZZ_CHECK(value->empty() || (value->data() >= raw.data() && value->data() + value->size() <= raw.data() + raw.size()));
  }

  std::string key = entries.empty() ? std::string("KEY") : entries[size % entries.size()].key;
  std::string out = replace_in_env(text, key, "zorvw_new");
  FUZZ_CHECK(split_env_lines(out).size() == line_count);
  FUZZ_CHECK(out.empty() ? line_count == 0 : out.back() == '\n');

  // Other keys keep their entries; every entry of the key now reads the new value.
  std::vector<EnvEntry> others_before, others_after;
  for (auto& e : entries)
    if (e.key != key) others_before.push_back(e);
  for (auto& e : parse_env_file(out)) {
    if (e.key == key)
      FUZZ_CHECK(e.value == "zorvw_new");
    else
      others_after.push_back(e);
  }
  FUZZ_CHECK(others_before.size() == others_after.size());
  for (std::size_t i = 0; i < others_before.size(); ++i) {
    FUZZ_CHECK(others_before[i].key == others_after[i].key);
    FUZZ_CHECK(others_before[i].value == others_after[i].value);
    FUZZ_CHECK(others_before[i].line_number == others_after[i].line_number);
  }
  // A second rewrite reads the same. (Its bytes may differ: a carriage
  // return that ended a line without a line feed is kept, and a line feed is
  // added after it, so the second pass reads that pair as one line break.)
  std::vector<EnvEntry> once = parse_env_file(out), twice = parse_env_file(replace_in_env(out, key, "zorvw_new"));
  FUZZ_CHECK(once.size() == twice.size());
  for (std::size_t i = 0; i < once.size(); ++i)
    FUZZ_CHECK(once[i].key == twice[i].key && once[i].value == twice[i].value &&
               once[i].line_number == twice[i].line_number);
  return 0;
}
