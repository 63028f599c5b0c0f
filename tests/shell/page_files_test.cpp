#include "shell/page_files.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zorv::shell {
namespace {

TEST(PageLookupKeys, TriesTheFileThenHtmlThenFolderIndexThenTheEntryPage) {
  struct Case {
    std::string path;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases{
      {"/", {"/index.html"}},
      {"", {"/index.html"}},
      {"/index.html", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"/vault", {"/vault", "/vault.html", "/vault/index.html", "/index.html"}},
      {"/vault/", {"/vault", "/vault.html", "/vault/index.html", "/index.html"}},
      {"/assets/a%20b.js", {"/assets/a b.js", "/assets/a b.js.html", "/assets/a b.js/index.html", "/index.html"}},
      {"/bad%zzescape", {"/bad%zzescape", "/bad%zzescape.html", "/bad%zzescape/index.html", "/index.html"}},
      // Decoded dot segments and NULs name no page file.
      {"/assets/%2e%2e/%2e%2e/secret", {"/index.html"}},
      {"/a/../b", {"/index.html"}},
      {"/a%00b", {"/index.html"}},
  };
  for (const auto& c : cases) EXPECT_EQ(page_lookup_keys(c.path), c.keys) << c.path;
}

TEST(MediaType, RecognisesImagesByContentAndTheRestByExtension) {
  struct Case {
    std::string key;
    std::string bytes;
    std::string type;
  };
  const std::vector<Case> cases{
      {"/index.html", "<!doctype html>", "text/html"},
      {"/assets/index-abc.js", "export {}", "text/javascript"},
      {"/assets/index-abc.css", "body{}", "text/css"},
      {"/assets/logo.png", std::string("\x89PNG\r\n\x1a\n....", 12), "image/png"},
      // A PNG under another name is still a PNG.
      {"/assets/logo.bin", std::string("\x89PNG\r\n\x1a\n....", 12), "image/png"},
      {"/assets/icon.svg", "<svg/>", "image/svg+xml"},
      {"/assets/pic.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/assets/sound.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "application/octet-stream"},
      {"/manifest.json", "{}", "application/json"},
      {"/unknown", "abc", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type(c.key, c.bytes), c.type) << c.key;
}

TEST(PolicyWithHashes, AddsTheHashesToScriptSrcAfterSelf) {
  const std::string policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src 'self' https://api.zorv.dev";
  EXPECT_EQ(policy_with_hashes(policy, {"'sha256-a'", "'sha256-b'"}),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-a' 'sha256-b'; "
            "connect-src 'self' https://api.zorv.dev");
  EXPECT_EQ(policy_with_hashes("script-src https://x 'self'", {"'sha256-a'"}), "script-src 'self' 'sha256-a' https://x");
  EXPECT_EQ(policy_with_hashes(policy, {}), policy);
  EXPECT_EQ(policy_with_hashes("default-src 'self'", {"'sha256-a'"}), "default-src 'self'; script-src 'self' 'sha256-a'");
}

// The hash text of a file, worked out here with GLib as a second opinion.
std::string hash_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest.data(), length);
  std::string text = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return text;
}

TEST(PageScriptHashes, HashEveryScriptOfTheBuiltPageSorted) {
  std::vector<std::string> expected;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ZORV_PAGE_DIR))
    if (entry.is_regular_file() && entry.path().extension() == ".js") expected.push_back(hash_text(entry.path()));
  std::ranges::sort(expected);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(page_script_hashes(), expected);
}

}  // namespace
}  // namespace zorv::shell
