// Shield: the service's records of protected browser sessions, saved site
// passwords (ciphertext only), profiles, audit events and the wrapped master
// key; and, under /_test/shield/, the browser extension that the desktop
// program never talks to: it pairs, wraps the master key and saves
// encrypted passwords with its own key chain.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <utility>

#include "fake_service/fake_service.h"

namespace zorv::fake {

namespace {

namespace sh = shield;
using nlohmann::json;
using Req = httplib::Request;
using Res = httplib::Response;

// Activation polls after a pair code before the extension confirms it.
constexpr int kPairPolls = 3;
// Counted in code points rather than bytes, so a name of 50 two-byte letters passes although its
// string is 100 bytes long.
constexpr std::size_t kProfileNameMax = 50;
// A larger limit is cut down, not refused: `limit=500` still answers, with at most 200 events.
constexpr int kAuditPageMax = 200;
// Lifetimes in minutes for a disposable profile. The invalid_ttl message in profile_create spells
// out the same five values, so change both together.
const std::set<int> kTtlChoices = {30, 60, 120, 360, 1440};

// Only the exact text "free" gets the small limit; any other tier gets 50. The caller refuses once
// the count has reached the limit, so a free account's sixth profile fails.
std::size_t profile_limit(const std::string& tier) { return tier == "free" ? 5 : 50; }

// An absent value becomes a JSON null instead of a missing member, so the answers built with it
// have the same keys for every record.
json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

json session_json(const ShieldSessionEntry& s) {
  return {{"id", s.id},
          {"domain", s.domain},
          {"status", s.status},
          {"cookie_count", s.cookie_count},
          {"captured_at", s.captured_at},
          {"profile_id", optional_text(s.profile_id)}};
}

// Leaves out the ciphertext and the profile. The list and the answers to a save use this short
// form; credential_json is the one that carries the ciphertext.
json credential_summary_json(const ShieldCredentialEntry& c) {
  return {{"id", c.id}, {"domain", c.domain}, {"created_at", c.created_at}};
}

json credential_json(const ShieldCredentialEntry& c) {
  return {{"id", c.id},
          {"domain", c.domain},
          {"profile_id", optional_text(c.profile_id)},
          {"credential_encrypted", c.credential_encrypted},
          {"created_at", c.created_at}};
}

json profile_json(const ShieldProfileEntry& p) {
  return {{"id", p.id},
          {"name", p.name},
          {"icon", optional_text(p.icon)},
          {"is_disposable", p.is_disposable},
          {"ttl_expires_at", optional_text(p.ttl_expires_at)}};
}

json audit_json(const ShieldAuditEntry& e) {
  return {{"id", e.id},
          {"action", e.action},
          {"domain", optional_text(e.domain)},
          {"profile_id", optional_text(e.profile_id)},
          {"actor", e.actor},
          {"created_at", e.created_at}};
}

json device_json(const ShieldDeviceEntry& d) {
  return {{"device_id", d.device_id}, {"name", d.name}, {"paired_at", d.paired_at}};
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text outside A to Z pass
// through untouched.
std::string lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Also true for empty text. The predicate takes unsigned char because std::isspace is undefined
// for the negative values a plain char may hold.
bool blank(const std::string& text) {
  return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; });
}

// Counts every byte except UTF-8 continuation bytes, which have the form 10xxxxxx. For "é", bytes
// C3 A9, C3 masks to C0 and counts, A9 masks to 80 and does not, which gives 1.
std::size_t code_points(const std::string& text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// Keeps an absent parameter apart from an empty one: `?profile_id=` yields an empty string, which
// in_profile then compares like any other id.
std::optional<std::string> query(const Req& req, const char* name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

// Whether a record belongs to the profile asked for; no profile asked for matches all.
bool in_profile(const std::optional<std::string>& owner, const std::optional<std::string>& asked) {
  // A record without a profile matches only when no profile was asked for, because an empty
  // optional never equals one that holds a value.
  return !asked || owner == asked;
}

// Tests only that the text decodes; what the decoded bytes mean is not looked at.
bool is_base64(const std::string& text) { return sh::from_base64(text).has_value(); }

// Handlers for the Shield routes, working on one ShieldAccount per user id inside the shared
// state. The service handlers settle authentication and the body's text members first and take the
// state mutex afterwards, so a refused request leaves the account as it was. The helpers that take
// a ShieldAccount do no locking themselves: their caller must hold the mutex.
class ShieldRoutes {
 public:
  explicit ShieldRoutes(FakeService& service) : service_(service), state_(service.state()) {}

  // cpp-httplib matches a pattern against the whole path, so `/sessions` and `/sessions/<id>` do
  // not shadow each other. The one capture group of a pattern is what its handler reads as
  // `req.matches[1]`.
  void install() {
    auto& s = service_.server();
    s.Get("/_wallet/shield/activate", bind(&ShieldRoutes::activate));
    s.Post("/_wallet/shield-key", bind(&ShieldRoutes::key_create));
    s.Get("/_wallet/shield-key", bind(&ShieldRoutes::key_get));
    s.Put("/_wallet/shield-key", bind(&ShieldRoutes::key_update));
    s.Post("/_wallet/shield/pre-login", bind(&ShieldRoutes::pre_login));
    s.Post("/_wallet/shield/pair-code", bind(&ShieldRoutes::pair_code));
    s.Post("/_wallet/shield/logout", bind(&ShieldRoutes::logout));
    s.Get("/_wallet/shield/sessions", bind(&ShieldRoutes::sessions_list));
    s.Post("/_wallet/shield/sessions", bind(&ShieldRoutes::session_save));
    s.Get(R"(/_wallet/shield/sessions/([^/]+))", bind(&ShieldRoutes::session_get));
    s.Patch(R"(/_wallet/shield/sessions/([^/]+)/status)", bind(&ShieldRoutes::session_status));
    s.Delete(R"(/_wallet/shield/sessions/([^/]+))", bind(&ShieldRoutes::session_delete));
    s.Get("/_wallet/shield/credentials", bind(&ShieldRoutes::credentials_list));
    s.Post("/_wallet/shield/credential", bind(&ShieldRoutes::credential_save));
    // The domain arrives percent-decoded, so a slash in it is part of the segment.
    s.Get(R"(/_wallet/shield/credential/(.+))", bind(&ShieldRoutes::credential_get));
    s.Delete(R"(/_wallet/shield/credential/(.+))", bind(&ShieldRoutes::credential_delete));
    s.Get("/_wallet/shield/profiles", bind(&ShieldRoutes::profiles_list));
    s.Post("/_wallet/shield/profile", bind(&ShieldRoutes::profile_create));
    s.Delete(R"(/_wallet/shield/profile/(.+))", bind(&ShieldRoutes::profile_delete));
    s.Post(R"(/_wallet/shield/blob/(.+))", bind(&ShieldRoutes::blob_save));
    s.Get(R"(/_wallet/shield/blob/(.+))", bind(&ShieldRoutes::blob_get));
    s.Delete(R"(/_wallet/shield/blob/(.+))", bind(&ShieldRoutes::blob_delete));
    s.Get("/_wallet/shield/audit", bind(&ShieldRoutes::audit_list));
    s.Get("/_wallet/shield/devices", bind(&ShieldRoutes::devices_list));
    s.Delete(R"(/_wallet/shield/devices/(.+))", bind(&ShieldRoutes::device_revoke));

    // None of the handlers below authenticates. Those that work on an account find it by username,
    // so a test can prepare one without logging in.
    s.Post("/_test/shield/activate", bind(&ShieldRoutes::test_activate));
    s.Post("/_test/shield/extension", bind(&ShieldRoutes::test_extension));
    s.Post("/_test/shield/credential", bind(&ShieldRoutes::test_credential));
    s.Post("/_test/shield/session", bind(&ShieldRoutes::test_session));
    s.Post("/_test/shield/audit", bind(&ShieldRoutes::test_audit));
    s.Post("/_test/shield/key-opens", bind(&ShieldRoutes::test_key_opens));
    s.Get("/_test/shield/account", bind(&ShieldRoutes::test_account));
    s.Get("/_test/shield/requests", bind(&ShieldRoutes::test_requests));
  }

 private:
  using Handler = void (ShieldRoutes::*)(const Req&, Res&);

  // The object holds only references, so each handler keeps its own copy.
  httplib::Server::Handler bind(Handler handler) const {
    // `mutable` is needed because the captured copy would otherwise be const and the handlers are
    // non-const members. Capturing `this` instead would dangle: register_shield_routes installs
    // from a temporary that is gone when it returns.
    return [self = *this, handler](const Req& req, Res& res) mutable { (self.*handler)(req, res); };
  }

  // Creates an empty account on first use, so a handler never has to deal with a missing one. Even
  // a plain read can therefore change the map and needs the state mutex.
  ShieldAccount& account(const std::string& user_id) { return state_.shield.accounts[user_id]; }

  // Appends, so the audit list runs from oldest to newest and audit_list has to walk it backwards.
  // The caller holds the state mutex.
  void record(ShieldAccount& acc, const std::string& action, std::optional<std::string> domain = std::nullopt,
              std::optional<std::string> profile_id = std::nullopt, const std::string& actor = "user") {
    acc.audit.push_back({service_.new_id("aud_"), action, std::move(domain), std::move(profile_id), actor, iso_now()});
  }

  // The extension's side of a pairing: a master key made once, wrapped
  // under the password confirmed in its popup, and the account's salt.
  // PBKDF2 is slow on purpose, so it runs without holding the state lock:
  // other tests share this service.
  void pair_extension(const std::string& user_id, const std::string& password,
                      const std::optional<std::string>& salt_hex) {
    // These two are copies taken under the first lock, so the slow derivation further down touches
    // no shared state.
    std::string username;
    sh::Bytes master;
    {
      std::lock_guard lock(state_.mutex);
      // Throws for an unknown id, unlike account(), so the id must come from a login or a name
      // lookup.
      username = state_.auth.users_by_id.at(user_id).username;
      auto& acc = account(user_id);
      // A later pairing keeps the existing master key and only wraps it anew, so credentials
      // encrypted earlier still open after a change of password or salt.
      if (acc.master_key.empty()) acc.master_key = sh::random_bytes(sh::kKeyBytes);
      master = acc.master_key;
    }
    // The chain is password, username and salt into the strong key, that and the user id into the
    // wrap key, and that around the master key. test_key_opens repeats it with the same inputs;
    // changing one side alone makes it report a key that does not open.
    auto wrapped = sh::wrap_master_key(master, sh::wrap_key(sh::strong_key(password, username, salt_hex), user_id), user_id);
    // The account is looked up again because the first reference ended with its lock. Salt and
    // wrapped key are stored under one lock, so no other handler sees the new key beside the old
    // salt.
    std::lock_guard lock(state_.mutex);
    auto& acc = account(user_id);
    acc.salt_hex = salt_hex;
    acc.key = wrapped;
    acc.extension_password = password;
    // Ends a countdown that may still be running, for example when test_activate pairs the account
    // while the app is polling.
    acc.pair_polls_left = 0;
    // Pairing again adds no second device. Once device_revoke has emptied the list, the next
    // pairing adds one with a new id.
    if (acc.devices.empty()) acc.devices.push_back({service_.new_id("shd_"), "Shield extension · Chrome", iso_now()});
    record(acc, "shield_key_create", std::nullopt, std::nullopt, "extension");
  }

  // --- service routes -----------------------------------------------------

  void activate(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::optional<std::string> password, salt;
    {
      std::lock_guard lock(state_.mutex);
      auto& acc = account(*uid);
      // With the countdown at 3, the polls take it to 2, 1 and 0, and the third one pairs. The
      // first test keeps a countdown that is not running at 0. Counting under the lock lets
      // exactly one poll reach zero, even when several arrive together.
      if (acc.pair_polls_left > 0 && --acc.pair_polls_left == 0) {
        // A user who never typed a password into the simulated popup gets a
        // key that the account password does not open.
        password = acc.extension_password.value_or(sh::to_hex(sh::random_bytes(16)));
        // A salt the account already has is kept; otherwise 16 random bytes become 32 hex digits.
        salt = acc.salt_hex ? acc.salt_hex : sh::to_hex(sh::random_bytes(16));
      }
    }
    // Must stay outside the block above, since pair_extension takes the state lock itself. It
    // finishes before the answer is built, so the poll that completes the pairing already reports
    // `has_shield_key` as true.
    if (password) pair_extension(*uid, *password, salt);
    std::lock_guard lock(state_.mutex);
    FakeService::send_json(res, {{"has_shield_key", account(*uid).key.has_value()}, {"user_id", *uid}});
  }

  // Shared by key_create and key_update. On nullopt they return at once and rely on the error
  // already being in `res`.
  std::optional<sh::WrappedKey> wrapped_key_body(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return std::nullopt;
    auto wrapped = text_member(*body, "wrapped_key", res);
    if (!wrapped) return std::nullopt;
    auto iv = text_member(*body, "wrap_iv", res);
    if (!iv) return std::nullopt;
    auto iv_bytes = sh::from_base64(*iv);
    // The IV's length is checked on the decoded bytes: 12 bytes arrive as 16 base64 characters.
    // What gets stored is the text as sent, not a re-encoded form.
    if (!is_base64(*wrapped) || !iv_bytes || iv_bytes->size() != sh::kIvBytes) {
      problem(res, 400, "invalid_input", "wrapped_key and wrap_iv must be base64, the IV 12 bytes");
      return std::nullopt;
    }
    return sh::WrappedKey{*wrapped, *iv};
  }

  void key_create(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto key = wrapped_key_body(req, res);
    if (!key) return;
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    // Creating never overwrites; replacing a key goes through key_update. Check and store share
    // one lock, so of two simultaneous creates one gets the 409.
    if (acc.key) return problem(res, 409, "shield_key_exists", "The account already has a Shield key");
    acc.key = *key;
    record(acc, "shield_key_create");
    FakeService::send_json(res, {{"created", true}}, 201);
  }

  void key_get(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    if (!acc.key) return problem(res, 404, "shield_key_not_found", "The account has no Shield key");
    FakeService::send_json(res, {{"wrapped_key", acc.key->wrapped_key}, {"wrap_iv", acc.key->wrap_iv}});
  }

  void key_update(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto key = wrapped_key_body(req, res);
    if (!key) return;
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    if (!acc.key) return problem(res, 404, "shield_key_not_found", "The account has no Shield key");
    // Only the wrapping changes. The salt and the extension's own master key stay, which lets
    // test_key_opens tell whether the new wrapping still holds the same master key.
    acc.key = *key;
    record(acc, "shield_key_update");
    FakeService::send_json(res, {{"updated", true}});
  }

  void pre_login(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto username = text_member(*body, "username", res);
    if (!username) return;
    std::lock_guard lock(state_.mutex);
    // An unknown name answers like a name without a salt: the route tells
    // nobody which accounts exist.
    json salt = nullptr;
    if (auto id = state_.auth.user_id_by_name.find(*username); id != state_.auth.user_id_by_name.end()) {
      // Uses find instead of account(), so asking about a name does not create an empty Shield
      // account for it.
      if (auto acc = state_.shield.accounts.find(id->second); acc != state_.shield.accounts.end() && acc->second.salt_hex)
        salt = *acc->second.salt_hex;
    }
    FakeService::send_json(res, {{"shield_salt", salt}});
  }

  void pair_code(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    // The body has to parse as JSON, but nothing in it is used.
    if (!FakeService::json_body(req, res)) return;
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    // An account that already has a key still gets a code, but no countdown starts and its key
    // stays as it is. Asking again before the pairing completes starts over at 3 polls.
    if (!acc.key) acc.pair_polls_left = kPairPolls;
    // Four random bytes give eight hex digits, put in upper case below.
    std::string code = sh::to_hex(sh::random_bytes(4));
    std::ranges::transform(code, code.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Taking the prepared code also clears it, so it serves one pairing and the next gets a random
    // code again.
    if (acc.next_pair_code) code = *std::exchange(acc.next_pair_code, std::nullopt);
    FakeService::send_json(res, {{"code", code}});
  }

  // Only the login is checked; the Shield account keeps its key, sessions and devices.
  void logout(const Req& req, Res& res) {
    if (!service_.authenticate(req, res)) return;
    FakeService::send_json(res, {{"ok", true}});
  }

  // The records of the profile the query names (all of them when it names
  // none), answered as a list under `name` with their total.
  template <class Entry>
  static void send_profile_list(const Req& req, Res& res, const char* name, const std::vector<Entry>& records,
                                json (*to_json)(const Entry&)) {
    auto profile = query(req, "profile_id");
    json list = json::array();
    for (const auto& r : records)
      if (in_profile(r.profile_id, profile)) list.push_back(to_json(r));
    // `total` counts the records that passed the filter: two of five sessions in the asked profile
    // give a total of 2.
    FakeService::send_json(res, {{name, list}, {"total", list.size()}});
  }

  void sessions_list(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    send_profile_list(req, res, "sessions", account(*uid).sessions, session_json);
  }

  // The session the path names, or a 404 answer written.
  static ShieldSessionEntry* path_session(ShieldAccount& acc, const Req& req, Res& res) {
    std::string id = req.matches[1];
    auto it = std::ranges::find(acc.sessions, id, &ShieldSessionEntry::id);
    // Points into the account's vector, so it holds only while the lock is kept and no session is
    // added or removed.
    if (it != acc.sessions.end()) return &*it;
    problem(res, 404, "session_not_found", "No session '" + id + "'");
    return nullptr;
  }

  void session_get(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    if (auto* s = path_session(account(*uid), req, res)) FakeService::send_json(res, session_json(*s));
  }

  void session_save(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto domain = text_member(*body, "domain", res);
    if (!domain) return;
    std::optional<std::string> profile_id;
    if (!optional_text_member(*body, "profile_id", profile_id, res)) return;
    int cookies = body->value("cookie_count", 0);
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    // Capturing a protected site again refreshes its one record.
    auto it = std::ranges::find_if(acc.sessions, [&](const ShieldSessionEntry& s) {
      // Domain and profile together identify a record: the same site in two profiles gives two
      // sessions. Two absent profiles compare equal, so captures outside any profile also meet in
      // one record.
      return s.domain == *domain && s.profile_id == profile_id;
    });
    if (it == acc.sessions.end()) {
      acc.sessions.push_back({service_.new_id("shs_"), *domain, "active", cookies, iso_now(), profile_id});
      // push_back may move the vector's storage, so the old iterator cannot be used any more and
      // is pointed at the new last element.
      it = acc.sessions.end() - 1;
    } else {
      // The status is left alone, so a locked session stays locked when its site is captured
      // again.
      it->cookie_count = cookies;
      it->captured_at = iso_now();
    }
    record(acc, "protect", *domain, profile_id, "extension");
    FakeService::send_json(res, session_json(*it), 201);
  }

  void session_status(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto status = text_member(*body, "status", res);
    if (!status) return;
    // Tested before the session is looked up, so a bad status on an unknown id answers 400, not
    // 404.
    if (*status != "active" && *status != "locked")
      return problem(res, 400, "invalid_status", "The status must be active or locked");
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    auto* s = path_session(acc, req, res);
    if (!s) return;
    s->status = *status;
    // The event names the request, "locked" as lock and "active" as unlock, and is written even
    // when the session already had that status.
    record(acc, *status == "locked" ? "lock" : "unlock", s->domain, s->profile_id);
    FakeService::send_json(res, {{"id", s->id}, {"status", s->status}});
  }

  void session_delete(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    auto* s = path_session(acc, req, res);
    if (!s) return;
    // Copied because the erase below destroys or overwrites what `s` points at, and the audit
    // record still needs both values.
    auto domain = s->domain;
    auto profile = s->profile_id;
    std::erase_if(acc.sessions, [&](const ShieldSessionEntry& e) { return e.id == req.matches[1]; });
    record(acc, "kill", domain, profile);
    FakeService::send_json(res, {{"deleted", true}});
  }

  void credentials_list(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    send_profile_list(req, res, "credentials", account(*uid).credentials, credential_summary_json);
  }

  // Always appends: a second save for the same domain leaves the older entry in place, and
  // credential_get picks the newer. The returned reference holds only until the list changes, so
  // callers finish with it under their lock.
  ShieldCredentialEntry& save_credential(ShieldAccount& acc, const std::string& domain,
                                         const std::optional<std::string>& profile_id, const std::string& encrypted) {
    acc.credentials.push_back({service_.new_id("shc_"), domain, profile_id, encrypted, iso_now()});
    record(acc, "password_capture", domain, profile_id, "extension");
    return acc.credentials.back();
  }

  void credential_save(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto domain = text_member(*body, "domain", res);
    if (!domain) return;
    auto encrypted = text_member(*body, "credential_encrypted", res);
    if (!encrypted) return;
    std::optional<std::string> profile_id;
    if (!optional_text_member(*body, "profile_id", profile_id, res)) return;
    // The credential routes match at least one character after the slash, so an entry with an
    // empty domain could be neither fetched nor deleted by its path.
    if (domain->empty() || !is_base64(*encrypted))
      return problem(res, 400, "invalid_input", "A domain and base64 credential_encrypted are required");
    std::lock_guard lock(state_.mutex);
    auto& saved = save_credential(account(*uid), *domain, profile_id, *encrypted);
    FakeService::send_json(res, credential_summary_json(saved), 201);
  }

  void credential_get(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::string domain = req.matches[1];
    auto profile = query(req, "profile_id");
    std::lock_guard lock(state_.mutex);
    const auto& list = account(*uid).credentials;
    // The newest saved credential of the domain wins.
    auto it = std::ranges::find_if(list.rbegin(), list.rend(), [&](const ShieldCredentialEntry& c) {
      // Without a profile in the query, the newest entry of the domain is taken across all
      // profiles and those outside any.
      return c.domain == domain && in_profile(c.profile_id, profile);
    });
    if (it == list.rend()) return problem(res, 404, "credential_not_found", "No credential for '" + domain + "'");
    FakeService::send_json(res, credential_json(*it));
  }

  void credential_delete(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::string domain = req.matches[1];
    auto profile = query(req, "profile_id");
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    // Removes every matching entry, not just the newest that credential_get would return. A domain
    // saved twice answers `deleted` as 2, where other deletes answer true.
    auto n = std::erase_if(acc.credentials, [&](const ShieldCredentialEntry& c) {
      return c.domain == domain && in_profile(c.profile_id, profile);
    });
    if (n == 0) return problem(res, 404, "credential_not_found", "No credential for '" + domain + "'");
    // Records the profile the query asked for, which is null when it named none, rather than the
    // profiles of the erased entries.
    record(acc, "credential_delete", domain, profile);
    FakeService::send_json(res, {{"deleted", n}});
  }

  void profiles_list(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    json list = json::array();
    for (const auto& p : account(*uid).profiles) list.push_back(profile_json(p));
    FakeService::send_json(res, {{"profiles", list}});
  }

  void profile_create(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto name = text_member(*body, "name", res);
    if (!name) return;
    std::optional<std::string> icon;
    if (!optional_text_member(*body, "icon", icon, res)) return;
    // An iterator into `*body`, as is `ttl` below; both rely on the body staying unchanged until
    // the handler ends.
    auto disposable = body->find("is_disposable");
    if (disposable == body->end() || !disposable->is_boolean())
      return problem(res, 400, "invalid_input", "`is_disposable` must be a boolean");
    auto ttl = body->find("ttl_minutes");
    if (name->empty() || blank(*name) || code_points(*name) > kProfileNameMax)
      return problem(res, 400, "invalid_name", "A profile name has 1 to 50 characters");
    std::optional<std::string> expires;
    if (disposable->get<bool>()) {
      // The order matters: get<int> throws on a value that is not a number, so the type is tested
      // first. The text "60" and the number 45 both end in the 400 below.
      if (ttl == body->end() || !ttl->is_number_integer() || !kTtlChoices.contains(ttl->get<int>()))
        return problem(res, 400, "invalid_ttl", "ttl_minutes must be 30, 60, 120, 360 or 1440");
      expires = iso_time(std::chrono::system_clock::now() + std::chrono::minutes(ttl->get<int>()));
    } else if (ttl != body->end()) {
      // Only the member's presence counts here, so even a null ttl_minutes is refused for a
      // lasting profile.
      return problem(res, 400, "invalid_ttl", "ttl_minutes is only for a disposable profile");
    }
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    // An exact comparison, so "Work" and "work" can coexist. It comes before the limit, so a
    // repeated name on a full account answers 409 rather than 403.
    if (std::ranges::any_of(acc.profiles, [&](const ShieldProfileEntry& p) { return p.name == *name; }))
      return problem(res, 409, "profile_exists", "A profile named '" + *name + "' exists");
    const auto& tier = state_.auth.users_by_id.at(*uid).tier;
    if (acc.profiles.size() >= profile_limit(tier))
      return problem(res, 403, "tier_limit", "The " + tier + " plan allows " + std::to_string(profile_limit(tier)) +
                                                 " profiles");
    acc.profiles.push_back({service_.new_id("prf_"), *name, icon, disposable->get<bool>(), expires});
    // The id was generated inside the push_back, so it is read back from the stored element.
    record(acc, "profile_create", std::nullopt, acc.profiles.back().id);
    FakeService::send_json(res, profile_json(acc.profiles.back()), 201);
  }

  void profile_delete(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::string id = req.matches[1];
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    // The profile goes first, and an unknown id stops here before sessions or credentials are
    // touched. Saving those does not check that the profile exists, so some may carry an id that
    // no profile has.
    if (std::erase_if(acc.profiles, [&](const ShieldProfileEntry& p) { return p.id == id; }) == 0)
      return problem(res, 404, "profile_not_found", "No profile '" + id + "'");
    // A profile takes its sessions and saved passwords with it.
    std::erase_if(acc.sessions, [&](const ShieldSessionEntry& s) { return s.profile_id == id; });
    // Entries without a profile never equal an id and so survive. Audit events that name the
    // profile are kept as well.
    std::erase_if(acc.credentials, [&](const ShieldCredentialEntry& c) { return c.profile_id == id; });
    record(acc, "profile_delete", std::nullopt, id);
    FakeService::send_json(res, {{"deleted", true}});
  }

  void blob_save(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    std::lock_guard lock(state_.mutex);
    // The whole body is kept under the type from the path and replaces an earlier blob of that
    // type. blob_get returns it unchanged under `data`.
    account(*uid).blobs[req.matches[1]] = *body;
    FakeService::send_json(res, {{"saved", true}});
  }

  void blob_get(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    auto& blobs = account(*uid).blobs;
    auto it = blobs.find(req.matches[1]);
    if (it == blobs.end()) return problem(res, 404, "blob_not_found", "No blob of that type");
    FakeService::send_json(res, {{"type", it->first}, {"data", it->second}});
  }

  void blob_delete(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    if (account(*uid).blobs.erase(req.matches[1]) == 0)
      return problem(res, 404, "blob_not_found", "No blob of that type");
    FakeService::send_json(res, {{"deleted", true}});
  }

  // A non-negative whole number from the query, or the fallback when absent.
  static std::optional<int> count_param(const Req& req, const char* name, int fallback, Res& res) {
    auto text = query(req, name);
    if (!text) return fallback;
    // At most nine digits, so the largest value is 999999999, which fits a 32-bit int and keeps
    // std::stoi from throwing. Allowing digits only also turns away signs, so `-1` answers 400.
    if (text->empty() || text->size() > 9 || !std::ranges::all_of(*text, [](unsigned char c) { return std::isdigit(c); })) {
      problem(res, 400, "invalid_query", std::string("`") + name + "` must be a whole number");
      return std::nullopt;
    }
    return std::stoi(*text);
  }

  void audit_list(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    auto limit = count_param(req, "limit", 50, res);
    if (!limit) return;
    auto offset = count_param(req, "offset", 0, res);
    if (!offset) return;
    auto action = query(req, "action");
    auto domain = query(req, "domain");
    std::lock_guard lock(state_.mutex);
    const auto& audit = account(*uid).audit;
    // Pointers avoid copying the entries. They stay good because the lock is held and the audit
    // list does not change before the answer is built.
    std::vector<const ShieldAuditEntry*> matching;
    for (auto it = audit.rbegin(); it != audit.rend(); ++it) {
      // An empty filter counts as no filter. The action must match exactly, while the domain
      // matches as a part and in either case: `exam` finds "Example.com". With a domain filter,
      // events that have no domain drop out.
      if (action && !action->empty() && it->action != *action) continue;
      if (domain && !domain->empty() && (!it->domain || lower(*it->domain).find(lower(*domain)) == std::string::npos))
        continue;
      matching.push_back(&*it);
    }
    json events = json::array();
    // Both ends are clamped to the number of matches. With 7 matches, offset 5 and limit 50, first
    // is 5 and last is min(55, 7) = 7, so two events follow. Offset 100 makes both ends 7 and
    // gives an empty page. `total` stays 7 in either case.
    auto first = std::min<std::size_t>(static_cast<std::size_t>(*offset), matching.size());
    auto last = std::min<std::size_t>(first + static_cast<std::size_t>(std::min(*limit, kAuditPageMax)), matching.size());
    for (auto i = first; i < last; ++i) events.push_back(audit_json(*matching[i]));
    FakeService::send_json(res, {{"events", events}, {"total", matching.size()}});
  }

  void devices_list(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state_.mutex);
    json list = json::array();
    for (const auto& d : account(*uid).devices) list.push_back(device_json(d));
    FakeService::send_json(res, {{"devices", list}});
  }

  void device_revoke(const Req& req, Res& res) {
    auto uid = service_.authenticate(req, res);
    if (!uid) return;
    std::string id = req.matches[1];
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    // Only the device record goes. The wrapped key stays, so activate keeps reporting that the
    // account has one.
    if (std::erase_if(acc.devices, [&](const ShieldDeviceEntry& d) { return d.device_id == id; }) == 0)
      return problem(res, 404, "device_not_found", "No device '" + id + "'");
    record(acc, "device_revoke");
    FakeService::send_json(res, {{"revoked", true}});
  }

  // --- test-only controls -------------------------------------------------

  // The user id of the body's `username`, or a 404 answer written.
  std::optional<std::string> named_user(const json& body, Res& res) {
    // Looks the name up in the shared login state, so callers take the state mutex before calling
    // this.
    auto username = text_member(body, "username", res);
    if (!username) return std::nullopt;
    return user_id_named(state_.auth, *username, res);
  }

  // {username, password, shield_salt?: hex or null (absent: a fresh salt)}:
  // pairs the extension at once; answers the master key for the test to look for.
  void test_activate(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto password = text_member(*body, "password", res);
    if (!password) return;
    // 16 random bytes, so 32 hex digits.
    std::optional<std::string> salt = sh::to_hex(sh::random_bytes(16));
    if (body->contains("shield_salt")) {
      // Cleared before reading, so the fresh salt cannot survive when the body gives shield_salt
      // as null.
      salt.reset();
      if (!optional_text_member(*body, "shield_salt", salt, res)) return;
    }
    if (salt && !salt->empty() && !sh::from_hex(*salt))
      return problem(res, 400, "invalid_input", "shield_salt must be hex text");
    std::optional<std::string> uid;
    {
      // Held for the name lookup only, because pair_extension below locks for itself.
      std::lock_guard lock(state_.mutex);
      uid = named_user(*body, res);
    }
    if (!uid) return;
    pair_extension(*uid, *password, salt);
    std::lock_guard lock(state_.mutex);
    auto& acc = account(*uid);
    FakeService::send_json(res, {{"user_id", *uid},
                                 {"shield_salt", optional_text(acc.salt_hex)},
                                 {"master_key", sh::to_base64(acc.master_key)}});
  }

  // {username, password, pair_code?}: the password the user will confirm in
  // the extension's popup when a pairing started from the app completes, and
  // the code the next pairing hands out (to see how the app sends odd codes).
  void test_extension(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto password = text_member(*body, "password", res);
    if (!password) return;
    std::optional<std::string> pair_code;
    if (!optional_text_member(*body, "pair_code", pair_code, res)) return;
    std::lock_guard lock(state_.mutex);
    auto uid = named_user(*body, res);
    if (!uid) return;
    // Nothing is paired yet: the password is used when the countdown in activate reaches zero.
    // Leaving out pair_code clears a code set by an earlier call.
    account(*uid).extension_password = *password;
    account(*uid).next_pair_code = pair_code;
    FakeService::send_json(res, {{"ok", true}});
  }

  // {username, domain, login, password, profile_id?, sealed_for_domain?}:
  // the extension captures a site password, encrypted for the domain (or,
  // to test refusals, for another one).
  void test_credential(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto domain = text_member(*body, "domain", res);
    if (!domain) return;
    auto login = text_member(*body, "login", res);
    if (!login) return;
    auto password = text_member(*body, "password", res);
    if (!password) return;
    std::optional<std::string> profile_id, sealed_for;
    if (!optional_text_member(*body, "profile_id", profile_id, res)) return;
    if (!optional_text_member(*body, "sealed_for_domain", sealed_for, res)) return;
    std::lock_guard lock(state_.mutex);
    auto uid = named_user(*body, res);
    if (!uid) return;
    auto& acc = account(*uid);
    // The master key exists only after pair_extension has run. A key stored through key_create is
    // not enough, since the service receives it wrapped.
    if (acc.master_key.empty()) return problem(res, 409, "not_paired", "The extension is not paired");
    std::string plain = json{{"username", *login}, {"password", *password}}.dump();
    // The encryption takes in the profile and a domain along with the master key. With
    // sealed_for_domain set, the record is still filed under `domain` while its ciphertext names
    // the other one. Without a profile the default name goes into the encryption, but the record
    // keeps a null profile.
    std::string encrypted = sh::encrypt_item(acc.master_key, plain, sh::kCredentialKind,
                                                 profile_id.value_or(sh::kDefaultProfile), sealed_for.value_or(*domain));
    FakeService::send_json(res, credential_summary_json(save_credential(acc, *domain, profile_id, encrypted)), 201);
  }

  // {username, domain, status?, cookie_count?, captured_at?, profile_id?}
  void test_session(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto domain = text_member(*body, "domain", res);
    if (!domain) return;
    std::optional<std::string> profile_id;
    if (!optional_text_member(*body, "profile_id", profile_id, res)) return;
    std::lock_guard lock(state_.mutex);
    auto uid = named_user(*body, res);
    if (!uid) return;
    // Always a new record, even for a domain and profile that already have one, and no audit
    // event. The status is taken as given, so a test can also store values session_status would
    // refuse.
    ShieldSessionEntry s{service_.new_id("shs_"), *domain, body->value("status", std::string("active")),
                         body->value("cookie_count", 0), body->value("captured_at", iso_now()), profile_id};
    account(*uid).sessions.push_back(s);
    FakeService::send_json(res, session_json(s), 201);
  }

  // {username, action, domain?, profile_id?, actor?, created_at?}
  void test_audit(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto action = text_member(*body, "action", res);
    if (!action) return;
    std::optional<std::string> domain, profile_id;
    if (!optional_text_member(*body, "domain", domain, res) || !optional_text_member(*body, "profile_id", profile_id, res))
      return;
    std::lock_guard lock(state_.mutex);
    auto uid = named_user(*body, res);
    if (!uid) return;
    // Built by hand instead of through record() so that a test can choose the time. audit_list
    // goes by insertion and not by created_at, so a backdated event added last is still listed
    // first.
    ShieldAuditEntry e{service_.new_id("aud_"), *action, domain, profile_id, body->value("actor", std::string("user")),
                       body->value("created_at", iso_now())};
    account(*uid).audit.push_back(e);
    FakeService::send_json(res, audit_json(e), 201);
  }

  // {username, password}: whether the stored wrapped key opens with this
  // password, and to the extension's own master key.
  void test_key_opens(const Req& req, Res& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto password = text_member(*body, "password", res);
    if (!password) return;
    std::optional<std::string> uid, salt;
    std::optional<sh::WrappedKey> key;
    std::string username;
    sh::Bytes own_master;
    {
      // Copies everything the check needs, so the slow derivation below runs without the lock, as
      // in pair_extension.
      std::lock_guard lock(state_.mutex);
      uid = named_user(*body, res);
      if (!uid) return;
      auto& acc = account(*uid);
      username = state_.auth.users_by_id.at(*uid).username;
      salt = acc.salt_hex;
      key = acc.key;
      own_master = acc.master_key;
    }
    if (!key) return FakeService::send_json(res, {{"opens", false}, {"same_master_key", false}});
    auto master = sh::unwrap_master_key(*key, sh::wrap_key(sh::strong_key(*password, username, salt), *uid), *uid);
    // If unwrapping fails, `master` is empty and never equals the stored key, so both answers are
    // false. A wrapping that opens but holds another master key gives true and false.
    FakeService::send_json(res, {{"opens", master.has_value()}, {"same_master_key", master == own_master}});
  }

  // ?username=: what the service holds for the account.
  void test_account(const Req& req, Res& res) {
    std::lock_guard lock(state_.mutex);
    // Wraps the query parameter in a one-member object, so the lookup and its 404 are the same as
    // for the routes that take a body.
    auto uid = named_user(json{{"username", req.get_param_value("username")}}, res);
    if (!uid) return;
    auto& acc = account(*uid);
    json sessions = json::array(), credentials = json::array(), profiles = json::array();
    for (const auto& s : acc.sessions) sessions.push_back(session_json(s));
    // The full form with the ciphertext, which credentials_list leaves out, so a test can look at
    // what is stored.
    for (const auto& c : acc.credentials) credentials.push_back(credential_json(c));
    for (const auto& p : acc.profiles) profiles.push_back(profile_json(p));
    json key = acc.key ? json{{"wrapped_key", acc.key->wrapped_key}, {"wrap_iv", acc.key->wrap_iv}} : json(nullptr);
    FakeService::send_json(res, {{"user_id", *uid},
                                 {"shield_salt", optional_text(acc.salt_hex)},
                                 {"key", key},
                                 {"sessions", sessions},
                                 {"credentials", credentials},
                                 {"profiles", profiles},
                                 {"audit_count", acc.audit.size()}});
  }

  // Every request the service has received, for tests that check what an
  // app sent (another test's requests may be among them).
  void test_requests(const Req&, Res& res) {
    json list = json::array();
    for (const auto& r : service_.requests()) {
      json headers = json::object();
      // HTTP header names ignore case, so lower-case keys let a test look one up in a fixed
      // spelling. A header sent more than once leaves a single value, the last one visited.
      for (const auto& [name, value] : r.headers) headers[lower(name)] = value;
      list.push_back({{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}});
    }
    // Recorded bodies may hold bytes that are not valid UTF-8, on which dump throws by default.
    // The replace handler writes U+FFFD for them, so one such request does not spoil the whole
    // list.
    res.set_content(list.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
  }

  // Both references are shared by every bound copy of this object, so the service has to live as
  // long as its server can call the handlers.
  FakeService& service_;
  FakeState& state_;
};

}  // namespace

void register_shield_routes(FakeService& service) { ShieldRoutes(service).install(); }

}  // namespace zorv::fake
