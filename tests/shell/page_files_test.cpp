#include "shell/page_files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zorv::shell
