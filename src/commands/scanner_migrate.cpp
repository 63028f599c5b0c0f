// Moving credentials out of .env files into the wallet. A user's .env file
// is never lost or left half-written: it is backed up (exclusively, synced)
// before anything changes, replaced whole by a rename, and left alone
// whenever what the request would do cannot be done faithfully.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "commands/scanner.h"
#include "lib/atomic_file.h"
#include "worker_client/worker_client.h"

namespace zorv::scanner {

std::expected<MigrateRequest, std::string> MigrateRequest::from_json(const json::Json& j) {
  MigrateRequest m;
  std::string* fields[] = {&m.file_path, &m.env_key, &m.ref_name, &m.provider, &m.upstream_url, &m.inject_method};
  if (j.is_array()) {
    if (j.size() != std::size(fields))
      return std::unexpected("invalid length " + std::to_string(j.size()) +
                             ", expected struct MigrateRequest with 6 elements");
    for (std::size_t i = 0; i < std::size(fields); ++i)
      if (auto e = json::read(j[i], *fields[i])) return std::unexpected(*e);
    return m;
  }
  json::FieldReader r(j, "MigrateRequest");
  r.required("file_path", m.file_path)
      .required("env_key", m.env_key)
      .required("ref_name", m.ref_name)
      .required("provider", m.provider)
      .required("upstream_url", m.upstream_url)
      .required("inject_method", m.inject_method);
  return r.finish(std::move(m));
}

json::OrderedJson MigrateResult::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["env_key"] = env_key;
  o["ref_name"] = ref_name;
  o["zorvw_token"] = zorvw_token;
  o["file_updated"] = file_updated;
  o["backup_path"] = backup_path;
  return o;
}

json::OrderedJson MigrateError::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["env_key"] = env_key;
  o["ref_name"] = ref_name;
  o["error"] = error;
  return o;
}

json::OrderedJson BatchMigrateResult::to_json() const {
  json::OrderedJson o = json::OrderedJson::object();
  o["migrated"] = json::list_to_json(migrated);
  o["failed"] = json::list_to_json(failed);
  o["total"] = total;
  return o;
}

std::expected<std::filesystem::path, ZorvCommandError> backup_file(const Environment& env,
                                                                   const std::filesystem::path& path) {
  auto failed = [](int err) {
    return std::unexpected(ZorvCommandError::io_error("Failed to create backup: " + os_error(err)));
  };
  std::string base =
      json::sanitize_utf8(path.filename().string()) + ".zorv_backup_" + std::to_string(clock_seconds(env));

  auto content = read_file(path);
  if (!content) return std::unexpected(ZorvCommandError::io_error("Failed to create backup: " + content.error()));
  // Never over an earlier backup: a second run within the same second gets
  // a counter.
  std::filesystem::path backup;
  int fd = -1;
  for (int n = 0; n < 1000 && fd < 0; ++n) {
    backup = path.parent_path() / (n == 0 ? base : base + "." + std::to_string(n));
    fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return failed(errno);
  }
  if (fd < 0) return failed(EEXIST);
  if (::fchmod(fd, 0600) != 0 || !write_all(fd, *content) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(backup.c_str());
    return failed(err);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(backup.c_str());
    return failed(err);
  }
  sync_dir(path.parent_path());
  return backup;
}

namespace {

struct AddResponse {
  std::string zorvw_token;

  static std::expected<AddResponse, std::string> from_json(const json::Json& j) {
    AddResponse a;
    json::FieldReader r(j);
    r.required("zorvw_token", a.zorvw_token);
    return r.finish(std::move(a));
  }
};

constexpr std::string_view kNotWritten = "Added to wallet but failed to update file: ";

// A regular file (not a link to one) named .env or .env.*.
std::optional<std::string> check_env_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "Cannot read file: " + os_error(errno);
  if (!S_ISREG(st.st_mode) || !is_env_file_name(std::filesystem::path(path).filename().native()))
    return "Not a regular .env file: " + json::sanitize_utf8(path);
  return std::nullopt;
}

// The lines that the rewrite would change for the key.
std::vector<std::string_view> key_lines(std::string_view text, std::string_view key) {
  std::vector<std::string_view> lines;
  for (const EnvLine& line : split_env_lines(text))
    if (assigned_key(line.text) == key) lines.push_back(line.text);
  return lines;
}

bool has_control_character(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F
    if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// The wallet key stands unquoted in the file, so it must read back as
// itself: printable ASCII without spaces, quotes, backslashes or "#".
bool is_plain_wallet_key(std::string_view key) {
  if (key.empty()) return false;
  for (char ch : key) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || ch == '"' || ch == '\'' || ch == '`' || ch == '\\' || ch == '#') return false;
  }
  return true;
}

// Everything one call shares between its requests.
struct Batch {
  const Environment& env;
  const MigrateHooks& hooks;
  std::map<std::string, std::filesystem::path> backups;  // by file_path as given
  std::set<std::string> wallet_keys;                     // cached and issued in this call
};

std::expected<MigrateResult, std::string> migrate_one(Batch& batch, const MigrateRequest& request) {
  const std::string& path = request.file_path;
  if (auto bad = check_env_file(path)) return std::unexpected(*bad);
  auto text = read_env_text(path);
  if (!text) return std::unexpected("Cannot read file: " + text.error());

  auto entries = parse_env_file(*text);
  auto entry = std::ranges::find(entries, request.env_key, &EnvEntry::key);
  if (entry == entries.end()) return std::unexpected("Key '" + request.env_key + "' not found in file");
  const std::string& secret = entry->value;

  // Every line of the key gets the same wallet key, so they must all hold
  // the same secret now.
  std::vector<std::string_view> lines = key_lines(*text, request.env_key);
  for (std::string_view line : lines) {
    std::string_view raw;
    assigned_key(line, &raw);
    if (unquote_value(raw) != secret)
      return std::unexpected("Key '" + request.env_key + "' has different values on several lines");
  }
  // An unclosed or multi-line quote, or a control character, means the line
  // does not hold the whole value as read.
  if (secret.front() == '"' || secret.front() == '\'' || has_control_character(secret))
    return std::unexpected("Value of '" + request.env_key + "' starts with a quote or holds a control character");
  if (batch.wallet_keys.contains(secret))
    return std::unexpected("Value of '" + request.env_key + "' is already a wallet key");

  auto known = batch.backups.find(path);
  if (known == batch.backups.end()) {
    auto backup = backup_file(batch.env, path);
    if (!backup) return std::unexpected("Backup failed: " + backup.error().message());
    known = batch.backups.emplace(path, *backup).first;
  }

  json::OrderedJson body = json::OrderedJson::object();
  body["inject_method"] = request.inject_method;
  body["provider"] = request.provider;
  body["ref_name"] = request.ref_name;
  body["secret_value"] = secret;
  body["upstream_url"] = request.upstream_url;
  auto added = worker_client::decode_as<AddResponse>(worker_client::post(batch.env, "/_wallet/add", body));
  if (!added) return std::unexpected("Cloud API error: " + added.error().message());
  const std::string& token = added->zorvw_token;
  batch.wallet_keys.insert(token);
  if (!is_plain_wallet_key(token))
    return std::unexpected(std::string(kNotWritten) + "the wallet key is not plain printable text");

  // The add took a network round trip: read the file again and write only
  // when the key's lines are still the ones the secret came from.
  if (batch.hooks.after_add) batch.hooks.after_add(path);
  if (auto bad = check_env_file(path)) return std::unexpected(std::string(kNotWritten) + *bad);
  auto current = read_env_text(path);
  if (!current) return std::unexpected(std::string(kNotWritten) + current.error());
  if (key_lines(*current, request.env_key) != lines)
    return std::unexpected(std::string(kNotWritten) + "the key's lines changed while it was being added");
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return std::unexpected(std::string(kNotWritten) + os_error(errno));

  std::string rewritten = replace_in_env(*current, request.env_key, token);
  if (batch.hooks.before_replace) batch.hooks.before_replace(path);
  if (auto written = write_file_atomic(path, rewritten); !written)
    return std::unexpected(std::string(kNotWritten) + written.error());

  return MigrateResult{request.env_key, request.ref_name, token, true, json::sanitize_utf8(known->second.native())};
}

}  // namespace

BatchMigrateResult migrate_credentials(const Environment& env, const std::vector<MigrateRequest>& requests,
                                       const MigrateHooks& hooks) {
  // One migration at a time: two calls must not back up, re-read and
  // replace the same file in between each other.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);

  BatchMigrateResult result;
  result.total = requests.size();
  if (requests.empty()) return result;

  Batch batch{env, hooks, {}, {}};
  for (const auto& [name, entry] : load_keys_cache(env)) batch.wallet_keys.insert(entry.zorvw_key);

  for (const MigrateRequest& request : requests) {
    auto done = migrate_one(batch, request);
    if (done)
      result.migrated.push_back(std::move(*done));
    else
      result.failed.push_back({request.env_key, request.ref_name, std::move(done.error())});
  }
  if (!result.migrated.empty()) (void)save_keys_to_cache(env, result.migrated);
  return result;
}

}  // namespace zorv::scanner
