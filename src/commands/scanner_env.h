#pragma once

// Reading and rewriting environment files. Text in, text out: nothing here
// touches the file system, and nothing needs <expected>, so the fuzz targets
// (built with clang) compile it as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::scanner {

struct EnvEntry {
  std::string key;
  std::string value;
  std::uint64_t line_number = 0;
};

// One entry per line that assigns a non-empty value to a non-empty key, in
// line order. Never fails; any bytes are accepted.
std::vector<EnvEntry> parse_env_file(std::string_view text);

// The text with every line that assigns `key` ending in "=" + `new_value`;
// every output line ends with a single line feed.
std::string replace_in_env(std::string_view text, std::string_view key, std::string_view new_value);

// One line of an environment file as the parser and the rewrite read it.
struct EnvLine {
  std::string_view text;     // the line without its line break
  std::uint64_t number = 0;  // 1-based
};

// Cuts text into lines: a line ends at a line feed, a carriage return just
// before it belongs to the break, and a final line feed adds no empty line.
std::vector<EnvLine> split_env_lines(std::string_view text);

// The key that a line assigns, after trimming and an "export " prefix; empty
// when the line is blank, a comment or has no "=". `raw_value` gets the
// trimmed text after the first "=".
std::string_view assigned_key(std::string_view line, std::string_view* raw_value = nullptr);

// The value the parser reads from a line's trimmed raw value: the inside of
// matching quotes, else the text before an inline " #" comment.
std::string_view unquote_value(std::string_view raw_value);

// The value the migration moves out of a line's trimmed raw value: what
// unquote_value reads, except that quotes followed by an inline comment
// (KEY="value" # note) give the text inside them. Nothing when a quote opens
// the value and no quote closes it on the line (a value quoted over several
// lines, or a stray quote), since the line then does not hold the value.
std::optional<std::string_view> migration_value(std::string_view raw_value);

// Removes Unicode White_Space from both ends.
std::string_view trim(std::string_view text);

}  // namespace zorv::scanner
