/*
 * Maps a request path to candidate file keys, picks a media type for the file found, and builds
 * the content security policy for its HTML. A path is percent-decoded before it is checked, so an
 * encoded ".." is judged by what it decodes to. The functions work on their arguments alone and
 * keep no state.
 */
#include "shell/page_files.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zorv::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes once, left to right, so "%252e" becomes "%2e" and stays so. A "%" without two hex digits
// after it is copied as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// A decoded path that could step out of the page folder or hide a NUL
// names no page file.
bool is_plain_path(std::string_view path) {
  // Compares whole segments, so "a/../b" is refused while "a..b" passes.
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// Parts of `text` between separators, trimmed of blanks, empty parts dropped.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    auto part = text.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

// "/vault/" gives "/vault", "/vault.html", "/vault/index.html" and "/index.html". An empty or
// refused path gets the start page alone.
std::vector<std::string> page_lookup_keys(std::string_view url_path) {
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = percent_decode(url_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty() || !is_plain_path(path)) return {"/index.html"};
  return {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
}

std::string media_type(std::string_view key, std::string_view bytes) {
  const std::array<std::pair<std::string_view, const char*>, 4> signatures{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF8", "image/gif"},
      {"RIFF", "image/webp"},
  }};
  for (const auto& [magic, type] : signatures) {
    if (!bytes.starts_with(magic)) continue;
    // RIFF is a container that other formats, such as WAV, share; bytes 8 to 11 name the content.
    if (magic == "RIFF" && (bytes.size() < 12 || bytes.substr(8, 4) != "WEBP")) continue;
    return type;
  }
  const std::array<std::pair<std::string_view, const char*>, 12> extensions{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  for (const auto& [extension, type] : extensions)
    if (key.ends_with(extension)) return type;
  return "application/octet-stream";
}

std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::vector<std::string> directives = split(policy, ';');
  // Taking front() is sound because split drops empty parts, so a directive kept in the list has
  // at least one word.
  auto script_src = std::ranges::find_if(directives, [](const std::string& d) { return split(d, ' ').front() == "script-src"; });
  if (script_src == directives.end()) script_src = directives.insert(directives.end(), "script-src 'self'");
  std::vector<std::string> tokens = split(*script_src, ' ');
  // 'self' stays first and the hashes follow it.
  std::erase(tokens, "'self'");
  // Both inserts go in right after the directive name, so the later one, 'self', pushes the hashes
  // back: "script-src 'self' x" with hash h becomes "script-src 'self' h x".
  tokens.insert(tokens.begin() + 1, hashes.begin(), hashes.end());
  tokens.insert(tokens.begin() + 1, "'self'");
  *script_src = join(tokens, " ");
  return join(directives, "; ");
}

}  // namespace zorv::shell
