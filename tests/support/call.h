#pragma once

// Runs one command through the real table and argument reading, on the
// calling thread, and keeps its answer as the page would get it.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "lib/dispatch.h"
#include "lib/json.h"

namespace zorv::testing {

struct Answer {
  enum class Kind { Resolved, Rejected, RejectedText, NotFound } kind;
  std::string text;  // result JSON, IpcError JSON, or the plain text

  bool ok() const { return kind == Kind::Resolved; }
  json::Json value() const { return json::Json::parse(text); }
};

// Arguments as the bridge reads them out of the page's text, which must be JSON.
inline CallArguments arguments(std::string_view json_text) {
  auto document = json::parse(json_text);
  if (!document) throw std::invalid_argument("test arguments are not JSON: " + document.error());
  return CallArguments(std::move(*document));
}

inline Answer call(const Environment& env, const std::string& name, const std::string& args_json = "{}") {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) return {Answer::Kind::NotFound, "Command " + name + " not found"};
  Answer answer{Answer::Kind::RejectedText, {}};
  Resolver resolver{
      [&](std::string t) { answer = {Answer::Kind::Resolved, std::move(t)}; },
      [&](std::string t) { answer = {Answer::Kind::Rejected, std::move(t)}; },
      [&](std::string t) { answer = {Answer::Kind::RejectedText, std::move(t)}; },
  };
  run_command(*entry, arguments(args_json), env, resolver);
  return answer;
}

// A private temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zorv-test-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An environment with its folders in `root`, no process variables, no
// keychain unless one is set, and a fixed clock.
inline Environment test_environment(const std::filesystem::path& root) {
  Environment env;
  env.config_dir = root / "config" / kAppId;
  env.data_dir = root / "data" / kAppId;
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.unix_seconds = [] { return std::int64_t{1700000000}; };
  return env;
}

}  // namespace zorv::testing
