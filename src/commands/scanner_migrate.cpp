// A user's .env file is never lost or left half-written: it is backed up
// (exclusively, synced) before anything changes, replaced whole by a rename,
// and left alone whenever what the request would do cannot be done
// faithfully.

#include "commands/scanner_migrate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "commands/scanner_env.h"
#include "commands/scanner_keys.h"
#include "commands/scanner_walk.h"
#include "commands/vault.h"
#include "lib/atomic_file.h"
#include "worker_client/worker_client.h"

namespace zorv::scanner {

std::expected<MigrateRequest, std::string> MigrateRequest::from_json(const json::Json& j) {
  MigrateRequest m;
  std::optional<std::string> error;
  if (!j.is_array()) {
    error = json::read_fields(j, m);
  } else {
    constexpr std::size_t count = std::tuple_size_v<decltype(fields.list)>;
    if (j.size() != count)
      return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected struct MigrateRequest with " +
                             std::to_string(count) + " elements");
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((error = error ? error : json::read(j[i++], m.*f.member)), ...); },
               fields.list);
  }
  if (error) return std::unexpected(*error);
  return m;
}

std::expected<std::filesystem::path, ZorvCommandError> write_backup(const Environment& env,
                                                                    const std::filesystem::path& path,
                                                                    std::string_view content) {
  auto failed = [](int err) {
    return std::unexpected(ZorvCommandError::io_error("Failed to create backup: " + os_error(err)));
  };
  std::string base =
      json::sanitize_utf8(path.filename().string()) + ".zorv_backup_" + std::to_string(clock_seconds(env));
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
  if (::fchmod(fd, 0600) != 0 || !write_all(fd, content) || ::fsync(fd) != 0) {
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

// Of the add's answer only the wallet key is needed; unlike the add
// command, a migration does not insist on the echoed reference name.
struct AddedKey {
  std::string zorvw_token;

  static constexpr auto fields = json::fields(json::field("zorvw_token", &AddedKey::zorvw_token));
};

constexpr std::string_view kNotWritten = "Added to wallet but failed to update file: ";

std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something other than a regular file";
}

// A .env file as one request sees it: where it really is, its status when
// it was read, and the bytes that were read.
struct EnvFile {
  std::filesystem::path target;  // the path, or where its link leads
  struct stat st {};
  std::string text;
};

// Where `path` leads: itself, or for a symbolic link the regular file it
// resolves to. The link stays; the file behind it is the one replaced.
std::expected<std::filesystem::path, std::string> resolve_env_path(const std::string& path) {
  // A NUL would end the path early and name some other file.
  if (path.find('\0') != std::string::npos) return std::unexpected("Not a regular .env file: the path holds a NUL");
  std::string shown = json::sanitize_utf8(path);
  if (!is_env_file_name(std::filesystem::path(path).filename().native()))
    return std::unexpected("Not a regular .env file: " + shown);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected("Cannot read file: " + os_error(errno));
  if (S_ISREG(st.st_mode)) return std::filesystem::path(path);
  if (!S_ISLNK(st.st_mode)) return std::unexpected("Not a regular .env file: " + shown);
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return std::unexpected("Not a regular .env file: " + shown + " is a link that leads nowhere (" + os_error(errno) +
                           ")");
  std::filesystem::path target(resolved);
  std::free(resolved);
  if (::stat(target.c_str(), &st) != 0) return std::unexpected("Cannot read file: " + os_error(errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected("Not a regular .env file: " + shown + " is a link to " + std::string(kind_of(st.st_mode)));
  return target;
}

// Opens the file once, without following a link in its place and without
// blocking on a FIFO, and reads it from that one descriptor, so the bytes
// read, the status checked and the file later replaced are the same file.
std::expected<EnvFile, std::string> open_env_file(const std::filesystem::path& target, const std::string& shown) {
  int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return std::unexpected("Not a regular .env file: " + shown);
    return std::unexpected("Cannot read file: " + os_error(errno));
  }
  EnvFile file;
  file.target = target;
  bool regular = ::fstat(fd, &file.st) == 0 && S_ISREG(file.st.st_mode);
  auto text = regular ? read_env_fd(fd) : std::expected<std::string, std::string>();
  ::close(fd);
  if (!regular) return std::unexpected("Not a regular .env file: " + shown);
  if (!text) return std::unexpected("Cannot read file: " + text.error());
  file.text = std::move(*text);
  return file;
}

bool same_version(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool in_own_groups(gid_t gid) {
  if (gid == ::getegid()) return true;
  int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
  n = ::getgroups(n, groups.data());
  return n > 0 && std::ranges::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Whether the file can be replaced as it stands: the replacement is a new
// file renamed over it, so it needs the folder, must be the file's only
// name, and must be able to take over the file's owner and group (a 0640
// file of group www-data must stay readable by that group).
std::optional<std::string> replace_refusal(const EnvFile& file, const std::string& shown) {
  if (file.st.st_nlink > 1)
    return "Cannot rewrite " + shown + ": it has " + std::to_string(file.st.st_nlink) +
           " hard links, and a rewrite would split them apart";
  std::filesystem::path dir = file.target.parent_path();
  if (dir.empty()) dir = ".";
  if (::faccessat(AT_FDCWD, file.target.c_str(), W_OK, AT_EACCESS) != 0 ||
      ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "Cannot write file: " + os_error(errno);
  if (::geteuid() != 0 && (file.st.st_uid != ::geteuid() || !in_own_groups(file.st.st_gid)))
    return "Cannot rewrite " + shown + ": its owner or group could not be kept";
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

// The one secret that the key's lines hold, or why the lines cannot be
// rewritten faithfully. Lines with an empty value hold nothing to move.
std::expected<std::string, std::string> secret_of(std::string_view text, const std::string& key) {
  std::optional<std::string> secret;
  for (std::string_view line : key_lines(text, key)) {
    std::string_view raw;
    assigned_key(line, &raw);
    auto value = migration_value(raw);
    if (!value) {
      if (raw.find(raw.front(), 1) == std::string_view::npos)
        return std::unexpected("Value of '" + key +
                               "' has a quote that is never closed: close it on the same line, "
                               "or move this value by hand");
      return std::unexpected("Value of '" + key +
                             "' has text after its closing quote: remove it or start it with \" #\"");
    }
    if (value->empty()) continue;
    if (has_control_character(*value))
      return std::unexpected("Value of '" + key +
                             "' holds a control character (a tab, a carriage return or similar): "
                             "remove it, or move this value by hand");
    if (secret && *secret != *value)
      return std::unexpected("Key '" + key +
                             "' has different values on several lines: keep one value for it in the file");
    secret = std::string(*value);
  }
  if (!secret) return std::unexpected("Key '" + key + "' not found in file");
  return *secret;
}

// The wallet key stands unquoted in the file, which shells and dotenv
// loaders may source: only characters that neither run nor expand there.
bool is_plain_wallet_key(std::string_view key) {
  return !key.empty() && std::ranges::all_of(key, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._~+/=-").find(c) != std::string_view::npos;
  });
}

// Everything one call shares between its requests.
struct Batch {
  const Environment& env;
  const MigrateHooks& hooks;
  std::map<std::string, std::filesystem::path> backups;  // by file_path as given
  std::set<std::string> wallet_keys;                     // cached and issued in this call
};

// What a request found before anything changed.
struct Checked {
  EnvFile file;
  std::string secret;
  std::vector<std::string_view> lines;  // the key's lines, into file.text
};

// Step one: everything that can refuse the request is checked before the
// wallet hears of it, so a refusal leaves no orphan reference behind.
std::expected<Checked, std::string> check_request(Batch& batch, const MigrateRequest& request) {
  const std::string& path = request.file_path;
  std::string shown = json::sanitize_utf8(path);
  auto target = resolve_env_path(path);
  if (!target) return std::unexpected(target.error());
  auto file = open_env_file(*target, shown);
  if (!file) return std::unexpected(file.error());
  if (batch.hooks.after_read) batch.hooks.after_read(*target);

  Checked checked{std::move(*file), {}, {}};
  auto secret = secret_of(checked.file.text, request.env_key);
  if (!secret) return std::unexpected(secret.error());
  checked.secret = std::move(*secret);
  // A value that is already a wallet key would be stored as a secret and
  // overwrite the real one: the keys cache may not know it (a crash before
  // it was saved, a damaged cache, a file migrated on another machine).
  if (checked.secret.starts_with("zorvw_") || batch.wallet_keys.contains(checked.secret))
    return std::unexpected("Value of '" + request.env_key + "' is already a wallet key");
  if (auto refusal = replace_refusal(checked.file, shown)) return std::unexpected(*refusal);
  checked.lines = key_lines(checked.file.text, request.env_key);
  return checked;
}

// Step two: the file as it was read is backed up once per call, before the
// wallet hears of the request; a later request on the same file reuses it.
std::expected<std::filesystem::path, std::string> backup_once(Batch& batch, const MigrateRequest& request,
                                                              const Checked& checked) {
  auto known = batch.backups.find(request.file_path);
  if (known != batch.backups.end()) return known->second;
  // Exactly the bytes that were parsed, not the file read once more.
  auto backup = write_backup(batch.env, checked.file.target, checked.file.text);
  if (!backup) return std::unexpected("Backup failed: " + backup.error().message());
  return batch.backups.emplace(request.file_path, *backup).first->second;
}

// Step three: the secret goes to the wallet, which answers with its key.
std::expected<std::string, std::string> add_to_wallet(Batch& batch, const MigrateRequest& request,
                                                      const std::string& secret) {
  vault::AddRefRequest add{.ref_name = request.ref_name,
                           .secret_value = secret,
                           .provider = request.provider,
                           .upstream_url = request.upstream_url,
                           .inject_method = request.inject_method};
  // Unlike the add command's, this body goes out with its keys in ascending
  // order.
  json::OrderedJson body = json::to_ordered(json::Json(json::to_json(add)));
  auto added = worker_client::decode_as<AddedKey>(worker_client::post(batch.env, "/_wallet/add", body));
  if (!added) return std::unexpected("Cloud API error: " + added.error().message());
  batch.wallet_keys.insert(added->zorvw_token);
  return std::move(added->zorvw_token);
}

// Writes `text` to a new file beside `file` with the file's mode, owner and
// group, and renames it over the file only if the file is still exactly the
// version that was read: an edit made meanwhile is never lost.
std::expected<void, std::string> replace_file(Batch& batch, const EnvFile& file, std::string_view text) {
  std::filesystem::path dir = file.target.parent_path();
  std::string templ = (dir / ("." + file.target.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (batch.hooks.before_replace) batch.hooks.before_replace(file.target);
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(name.data());
    return std::unexpected(std::move(why));
  };
  struct stat own {};
  if (::fstat(fd, &own) != 0) return fail(os_error(errno));
  if ((own.st_uid != file.st.st_uid || own.st_gid != file.st.st_gid) &&
      ::fchown(fd, file.st.st_uid, file.st.st_gid) != 0)
    return fail(os_error(errno));
  // After the chown, which clears set-id bits.
  if (::fchmod(fd, file.st.st_mode & 07777) != 0 || !write_all(fd, text) || ::fsync(fd) != 0)
    return fail(os_error(errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(os_error(errno));
  struct stat now {};
  if (::lstat(file.target.c_str(), &now) != 0) return fail(os_error(errno));
  if (!same_version(now, file.st)) return fail("the file changed while it was being rewritten");
  if (::rename(name.data(), file.target.c_str()) != 0) return fail(os_error(errno));
  sync_dir(dir);
  return {};
}

// Step four: the add took a network round trip, so the file is read
// again and rewritten only while the key's lines are still the ones the
// secret came from; other lines edited meanwhile are kept.
std::expected<void, std::string> rewrite(Batch& batch, const MigrateRequest& request, const Checked& checked,
                                         const std::string& token) {
  if (!is_plain_wallet_key(token))
    return std::unexpected("the wallet key is not made of letters, digits and . _ ~ + / = -");
  if (batch.hooks.after_add) batch.hooks.after_add(checked.file.target);
  std::string shown = json::sanitize_utf8(request.file_path);
  auto current = open_env_file(checked.file.target, shown);
  if (!current) return std::unexpected(current.error());
  if (auto refusal = replace_refusal(*current, shown)) return std::unexpected(*refusal);
  if (key_lines(current->text, request.env_key) != checked.lines)
    return std::unexpected("the key's lines changed while it was being added");
  return replace_file(batch, *current, replace_in_env(current->text, request.env_key, token));
}

std::expected<MigrateResult, std::string> migrate_one(Batch& batch, const MigrateRequest& request) {
  auto checked = check_request(batch, request);
  if (!checked) return std::unexpected(checked.error());
  auto backup = backup_once(batch, request, *checked);
  if (!backup) return std::unexpected(backup.error());
  auto token = add_to_wallet(batch, request, checked->secret);
  if (!token) return std::unexpected(token.error());
  if (auto written = rewrite(batch, request, *checked, *token); !written)
    return std::unexpected(std::string(kNotWritten) + written.error());
  return MigrateResult{request.env_key, request.ref_name, *token, true, json::sanitize_utf8(backup->native())};
}

}  // namespace

std::mutex& migration_lock() {
  static std::mutex lock;
  return lock;
}

BatchMigrateResult migrate_credentials(const Environment& env, const std::vector<MigrateRequest>& requests,
                                       const MigrateHooks& hooks) {
  std::lock_guard lock(migration_lock());

  BatchMigrateResult result;
  result.total = requests.size();
  if (requests.empty()) return result;

  Batch batch{env, hooks, {}, {}};
  for (const auto& [name, entry] : load_keys_cache(env)) batch.wallet_keys.insert(entry.zorvw_key);

  for (const MigrateRequest& request : requests) {
    auto done = migrate_one(batch, request);
    if (done) {
      // Saved at once: a crash later in the batch must not leave a file
      // holding a wallet key that the cache does not know.
      (void)save_keys_to_cache(env, {{done->ref_name, done->zorvw_token, done->env_key, done->backup_path}});
      result.migrated.push_back(std::move(*done));
    } else {
      result.failed.push_back({request.env_key, request.ref_name, std::move(done.error())});
    }
  }
  return result;
}

}  // namespace zorv::scanner
