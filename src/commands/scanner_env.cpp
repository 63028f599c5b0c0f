/*
 * Cuts the text of an environment file into lines, finds the key and raw value of an assignment,
 * strips quotes and inline comments, and puts a new value in place of an old one. Parsing and
 * rewriting both go through split_env_lines and assigned_key, so they agree on which line assigns
 * which key. The helpers pass views into the caller's text, which must outlive them;
 * parse_env_file and replace_in_env return copies.
 */
#include "commands/scanner_env.h"

namespace zorv::scanner {

namespace {

constexpr std::string_view kExport = "export ";

// Byte length of the White_Space character that starts at `s`, or 0.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                    // U+1680
  if (c == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A && b(2) >= 0x80)) return 3;  // U+2000..U+200A
  if (c == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Byte length of the White_Space character that ends `s`, or 0.
std::size_t space_at_back(std::string_view s) {
  for (std::size_t len : {1u, 2u, 3u}) {
    if (s.size() < len) break;
    // The match must span the whole suffix: for "x y" the last two bytes " y" give 1, not 2, so
    // nothing is cut.
    if (space_at_front(s.substr(s.size() - len)) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
  while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

std::vector<EnvLine> split_env_lines(std::string_view text) {
  std::vector<EnvLine> lines;
  std::uint64_t number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      // Without a line feed there is no break, so a carriage return at the end of this last line
      // stays in it.
      text = {};
    } else {
      text.remove_prefix(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    lines.push_back({line, ++number});
  }
  return lines;
}

std::string_view assigned_key(std::string_view line, std::string_view* raw_value) {
  std::string_view rest = trim(line);
  if (rest.starts_with('#')) return {};
  if (rest.starts_with(kExport)) rest.remove_prefix(kExport.size());
  std::size_t eq = rest.find('=');
  // raw_value is written only once a "=" is found; on the empty returns it keeps what the caller
  // put there.
  if (eq == std::string_view::npos) return {};
  if (raw_value != nullptr) *raw_value = trim(rest.substr(eq + 1));
  return trim(rest.substr(0, eq));
}

std::string_view unquote_value(std::string_view raw) {
  // The size check keeps a lone quote from matching itself as both ends, which would make size() -
  // 2 wrap around.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
    return raw.substr(1, raw.size() - 2);
  // The space is part of the marker: abc #1 gives abc, while abc#1 stays whole.
  if (std::size_t comment = raw.find(" #"); comment != std::string_view::npos) return trim(raw.substr(0, comment));
  return raw;
}

std::optional<std::string_view> migration_value(std::string_view raw) {
  if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) return unquote_value(raw);
  if (raw.size() >= 2 && raw.back() == raw.front()) return raw.substr(1, raw.size() - 2);
  // Here the last byte is not the opening quote, so only a comment may follow the closing one. For
  // "a b" # note the quote closes at index 4 and the three bytes from index 1 are returned.
  std::size_t close = raw.find(raw.front(), 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = raw.substr(close + 1);
  if (rest.empty() || space_at_front(rest) == 0 || !trim(rest).starts_with('#')) return std::nullopt;
  return raw.substr(1, close - 1);
}

std::vector<EnvEntry> parse_env_file(std::string_view text) {
  std::vector<EnvEntry> entries;
  for (const EnvLine& line : split_env_lines(text)) {
    std::string_view trimmed = trim(line.text);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::string_view raw;
    std::string_view key = assigned_key(trimmed, &raw);
    if (key.empty()) continue;
    std::string_view value = unquote_value(raw);
    if (value.empty()) continue;
    entries.push_back({std::string(key), std::string(value), line.number});
  }
  return entries;
}

std::string replace_in_env(std::string_view text, std::string_view key, std::string_view new_value) {
  std::string out;
  out.reserve(text.size());
  for (const EnvLine& line : split_env_lines(text)) {
    std::string_view line_key = assigned_key(line.text);
    if (!line_key.empty() && line_key == key) {
      // Indentation, "export " and spaces before the "=" survive; old quotes and an inline comment
      // go with the old value. With the new value K, export A = "x" # n becomes export A =K.
      out.append(line.text.substr(0, line.text.find('=') + 1));
      out.append(new_value);
    } else {
      out.append(line.text);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace zorv::scanner
