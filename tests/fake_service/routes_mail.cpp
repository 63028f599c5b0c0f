/*
 * Simulates a mail alias service: users create, disable and delete aliases, read messages, change
 * settings and see statistics, while a test-only route plays the part of incoming mail. The user
 * routes are wrapped by with_account, which authenticates, locks the state and hands over that
 * user's account, so their handlers must not lock again. Delivery has no signed-in user and
 * searches all accounts for the alias address instead. It stores each message and raises a counter
 * on the alias; the breach report is computed from the stored messages, the statistics from the
 * counters. Settings first appear when an account creates an alias.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "fake_service/fake_service.h"

namespace zorv::fake {

namespace {

using nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

constexpr const char* kMailDomain = "mail.zorv.dev";
// Measured by utf16_length, not in bytes. The refusal message spells out the same 30, so change
// both together.
constexpr std::size_t kMaxLabel = 30;
// Blocked messages within a day that make an alias look leaked.
constexpr int kBreachBlocked = 3;

// Mail times are written without a zone designator; they are UTC.
std::string mail_time(Clock::time_point t) {
  // Cuts exactly one character, which relies on iso_time ending in a one-letter zone mark.
  std::string zoned = iso_time(t);
  return zoned.substr(0, zoned.size() - 1);
}

// Takes ordered_json so the members go out in the order written; plain nlohmann::json would sort
// them by name.
void send(httplib::Response& res, const ordered_json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// An alias without a domain carries an explicit null, so the member is present either way.
ordered_json alias_json(const MailAliasRecord& a) {
  ordered_json o = {{"id", a.id}, {"label", a.label}, {"alias_address", a.alias_address}};
  o["domain"] = a.domain ? ordered_json(*a.domain) : ordered_json(nullptr);
  o["status"] = a.status;
  o["forwarded_count"] = a.forwarded_count;
  o["blocked_count"] = a.blocked_count;
  return o;
}

// The message text is not part of the listing; it has its own route.
ordered_json email_json(const MailMessage& m) {
  return {{"id", m.id},
          {"alias_id", m.alias_id},
          {"sender", m.sender},
          {"sender_domain", m.sender_domain},
          {"subject", m.subject},
          {"snippet", m.snippet},
          {"status", m.status},
          {"spam_score", m.spam_score},
          {"received_at", mail_time(m.received)},
          {"spf", m.spf},
          {"dkim", m.dkim},
          {"dmarc", m.dmarc}};
}

ordered_json settings_json(const MailSettingsRecord& s) {
  return {{"forward_to", s.forward_to},
          {"auto_alias", s.auto_alias},
          {"strip_trackers", s.strip_trackers},
          {"block_remote", s.block_remote},
          {"spam_threshold", s.spam_threshold}};
}

// The length the page's label field counts (its maxlength): UTF-16 code
// units, so a character beyond the Basic Multilingual Plane counts two. The
// text is valid UTF-8, as the JSON reader checked.
std::size_t utf16_length(const std::string& text) {
  std::size_t units = 0;
  // Continuation bytes have the form 10xxxxxx and add nothing, so each character is counted at its
  // first byte. A first byte of 0xF0 or more starts a four-byte sequence, which needs two UTF-16
  // units. A plain letter, an accented letter of two bytes and an emoji of four bytes thus give 1
  // + 1 + 2 = 4. The loop variable is unsigned because the comparisons would fail for negative
  // char values.
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  // Text made up of blanks ends here, so the second search below is sure to find a character.
  // Blanks inside the text are kept.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The local part of a new alias address: the label's letters and digits.
std::string address_for(const std::string& label, std::int64_t id) {
  std::string slug;
  for (unsigned char c : label) {
    // Limiting this to ASCII first drops every byte of a longer UTF-8 character, whatever the
    // locale says about it. Adding 32 turns an ASCII capital into its small letter.
    if (c < 0x80 && std::isalnum(c)) slug.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  // A label without ASCII letters or digits still needs a local part. The id keeps addresses
  // distinct when labels are equal: "My Shop 2" with id 7 gives myshop2.7, and a label of symbols
  // gives alias.7.
  if (slug.empty()) slug = "alias";
  return slug + "." + std::to_string(id) + "@" + kMailDomain;
}

// The id in a path segment, or nothing when it is not one of ours.
std::optional<std::int64_t> path_id(const std::string& segment) {
  // Eighteen digits always fit a signed 64-bit number, so the conversion cannot overflow and
  // throw. Signs, blanks and letters are refused; leading zeros pass, and 007 means 7.
  if (segment.empty() || segment.size() > 18 || !std::ranges::all_of(segment, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(segment);
}

MailAliasRecord* find_alias(MailAccount& account, const std::string& segment) {
  // Searches just the given account, so malformed, unknown and other users' ids all yield nullptr
  // and the same 404. The pointer is good until the alias list changes.
  auto id = path_id(segment);
  if (!id) return nullptr;
  auto it = std::ranges::find(account.aliases, *id, &MailAliasRecord::id);
  return it == account.aliases.end() ? nullptr : &*it;
}

void not_found(httplib::Response& res, const std::string& what) {
  problem(res, 404, "not_found", what + " not found");
}

void invalid(httplib::Response& res, const std::string& detail) {
  problem(res, 400, "invalid_input", detail);
}

// Requires a JSON integer: true, 1.0 and "1" are all refused.
bool switch_value(const nlohmann::json& v) { return v.is_number_integer() && (v == 0 || v == 1); }

}  // namespace

void register_mail_routes(FakeService& service) {
  auto& server = service.server();
  auto& state = service.state();

  // Runs `handler` with the signed-in user's mail account, under the state lock.
  auto with_account = [&](auto handler) {
    return [&service, &state, handler](const httplib::Request& req, httplib::Response& res) {
      auto uid = service.authenticate(req, res);
      if (!uid) return;
      std::lock_guard lock(state.mutex);
      handler(req, res, state.mail.accounts[*uid], *uid);
    };
  };

  server.Get("/_wallet/mail/aliases", with_account([](const httplib::Request&, httplib::Response& res, MailAccount& account, const std::string&) {
    ordered_json list = ordered_json::array();
    for (const auto& a : account.aliases) list.push_back(alias_json(a));
    send(res, {{"aliases", list}});
  }));

  server.Post("/_wallet/mail/aliases",
              with_account([&](const httplib::Request& req, httplib::Response& res, MailAccount& account, const std::string& uid) {
                auto body = FakeService::json_body(req, res);
                if (!body) return;
                auto label = text_member(*body, "label", res);
                if (!label) return;
                std::string name = trimmed(*label);
                // Trimming comes first, so outer blanks do not use up the limit. Thirty plain
                // letters pass, as do fifteen emoji; sixteen emoji make 32 units and are refused.
                if (name.empty() || utf16_length(name) > kMaxLabel)
                  return invalid(res, "The label must be 1 to 30 characters");
                std::optional<std::string> domain;
                // A missing, null or blank domain all mean none; only a value of another type is
                // an error.
                if (auto it = body->find("domain"); it != body->end() && !it->is_null()) {
                  if (!it->is_string()) return invalid(res, "`domain` must be a string");
                  if (auto d = trimmed(it->get<std::string>()); !d.empty()) domain = d;
                }
                MailAliasRecord a;
                // Aliases and messages of all accounts draw from this one counter, so an id is not
                // handed out twice. It advances only after validation, and a refused request uses
                // none up.
                a.id = state.mail.next_id++;
                a.label = name;
                a.alias_address = address_for(name, a.id);
                a.domain = domain;
                account.aliases.push_back(a);
                // The first alias brings the settings into being; later ones leave them alone, so
                // changes the user made survive.
                if (!account.settings) {
                  account.settings = MailSettingsRecord{};
                  account.settings->forward_to = state.auth.users_by_id[uid].username + "@example.com";
                }
                send(res, alias_json(a), 201);
              }));

  server.Patch(R"(/_wallet/mail/aliases/([^/]+))",
               with_account([](const httplib::Request& req, httplib::Response& res, MailAccount& account, const std::string&) {
                 // The alias is looked up before the body is read, so an unknown id gives 404 even
                 // with a bad body.
                 auto* alias = find_alias(account, req.matches[1]);
                 if (!alias) return not_found(res, "Alias");
                 auto body = FakeService::json_body(req, res);
                 if (!body) return;
                 auto status = text_member(*body, "status", res);
                 if (!status) return;
                 if (*status != "active" && *status != "disabled")
                   return invalid(res, "The status must be active or disabled");
                 // Takes effect on the next delivery; messages already stored keep the status they
                 // got.
                 alias->status = *status;
                 send(res, alias_json(*alias));
               }));

  // An alias goes together with its messages.
  server.Delete(R"(/_wallet/mail/aliases/([^/]+))",
                with_account([](const httplib::Request& req, httplib::Response& res, MailAccount& account, const std::string&) {
                  auto* alias = find_alias(account, req.matches[1]);
                  if (!alias) return not_found(res, "Alias");
                  // Copied out because erasing aliases moves or destroys the element `alias`
                  // points to, while the comparison still needs the id.
                  std::int64_t id = alias->id;
                  std::erase_if(account.messages, [id](const MailMessage& m) { return m.alias_id == id; });
                  std::erase_if(account.aliases, [id](const MailAliasRecord& a) { return a.id == id; });
                  send(res, {{"deleted", true}});
                }));

  // Newest first, as the service lists them.
  server.Get("/_wallet/mail/emails", with_account([](const httplib::Request&, httplib::Response& res, MailAccount& account, const std::string&) {
    ordered_json list = ordered_json::array();
    // Deliveries are appended, so walking backwards gives the latest arrival first. A message
    // backdated with `age_seconds` keeps its place by arrival.
    for (auto it = account.messages.rbegin(); it != account.messages.rend(); ++it) list.push_back(email_json(*it));
    send(res, {{"emails", list}});
  }));

  server.Get(R"(/_wallet/mail/emails/([^/]+)/body)",
             with_account([](const httplib::Request& req, httplib::Response& res, MailAccount& account, const std::string&) {
               auto id = path_id(req.matches[1]);
               // A malformed id is mapped to end(), so the one check below covers both that and an
               // unknown message.
               auto it = id ? std::ranges::find(account.messages, *id, &MailMessage::id) : account.messages.end();
               if (it == account.messages.end()) return not_found(res, "Email");
               // A message delivered without a text answers null with status 200, which differs
               // from a message that does not exist.
               send(res, {{"body", it->body ? ordered_json(*it->body) : ordered_json(nullptr)}});
             }));

  server.Get("/_wallet/mail/settings", with_account([](const httplib::Request&, httplib::Response& res, MailAccount& account, const std::string&) {
    if (!account.settings) return not_found(res, "Mail settings");
    send(res, settings_json(*account.settings));
  }));

  server.Patch("/_wallet/mail/settings",
               with_account([](const httplib::Request& req, httplib::Response& res, MailAccount& account, const std::string&) {
                 // No settings exist before the first alias, and this request does not create
                 // them.
                 if (!account.settings) return not_found(res, "Mail settings");
                 auto body = FakeService::json_body(req, res);
                 if (!body) return;
                 if (body->size() != 1) return invalid(res, "Change exactly one setting");
                 const auto& [key, value] = *body->items().begin();
                 auto& s = *account.settings;
                 if (key == "forward_to") {
                   // The type test must precede get, which throws on other types. An @ anywhere in
                   // the text is all that is asked of an address.
                   if (!value.is_string() || value.get<std::string>().find('@') == std::string::npos)
                     return invalid(res, "`forward_to` must be an address");
                   s.forward_to = value.get<std::string>();
                 } else if (key == "spam_threshold") {
                   // Both ends are allowed. The value must be a JSON integer, so 5.0 is refused
                   // although a message's score may have a fraction.
                   if (!value.is_number_integer() || value < 1 || value > 10)
                     return invalid(res, "`spam_threshold` must be 1 to 10");
                   s.spam_threshold = value.get<int>();
                 } else if (key == "auto_alias" || key == "strip_trackers" || key == "block_remote") {
                   // The conditional below picks the member itself, not its value, and can
                   // therefore stand on the left of the assignment. A switch added here needs its
                   // own arm there, or it would land in block_remote.
                   if (!switch_value(value)) return invalid(res, "`" + key + "` must be 0 or 1");
                   (key == "auto_alias" ? s.auto_alias : key == "strip_trackers" ? s.strip_trackers : s.block_remote) =
                       value.get<int>();
                 } else {
                   return invalid(res, "Unknown setting `" + key + "`");
                 }
                 send(res, settings_json(s));
               }));

  server.Get("/_wallet/mail/breaches", with_account([](const httplib::Request&, httplib::Response& res, MailAccount& account, const std::string&) {
    auto since = Clock::now() - std::chrono::hours(24);
    ordered_json list = ordered_json::array();
    for (const auto& a : account.aliases) {
      // Counts stored messages because the alias's own counter has no times. Three blocked within
      // the day list the alias and two do not; one received 90000 seconds ago, or 25 hours, is
      // outside the window.
      auto blocked = std::ranges::count_if(account.messages, [&](const MailMessage& m) {
        return m.alias_id == a.id && m.status == "blocked" && m.received >= since;
      });
      if (blocked >= kBreachBlocked) list.push_back({{"alias_id", a.id}, {"label", a.label}, {"blocked_24h", blocked}});
    }
    send(res, {{"breaches", list}});
  }));

  server.Get("/_wallet/mail/stats", with_account([](const httplib::Request&, httplib::Response& res, MailAccount& account, const std::string&) {
    std::int64_t active = 0, forwarded = 0, blocked = 0;
    // Disabled aliases still add to the totals. A deleted alias takes its counters along, so the
    // totals can fall.
    for (const auto& a : account.aliases) {
      active += a.status == "active" ? 1 : 0;
      forwarded += a.forwarded_count;
      blocked += a.blocked_count;
    }
    send(res, {{"active_aliases", active}, {"total_forwarded", forwarded}, {"total_blocked", blocked}});
  }));

  // Test-only: a message arrives for an alias address. It is blocked when
  // the alias is disabled or its score is above the owner's threshold.
  // Body: {to, sender, subject?, snippet?, body?, spam_score?, spf?, dkim?,
  // dmarc?, age_seconds?}; answers {id, status}.
  server.Post("/_test/mail/deliver", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto to = text_member(*body, "to", res);
    if (!to) return;
    auto sender = text_member(*body, "sender", res);
    if (!sender) return;
    std::lock_guard lock(state.mutex);
    for (auto& [uid, account] : state.mail.accounts) {
      // The address must match exactly, capitals included; the addresses handed out are all lower
      // case.
      auto alias = std::ranges::find(account.aliases, *to, &MailAliasRecord::alias_address);
      if (alias == account.aliases.end()) continue;
      MailMessage m;
      m.id = state.mail.next_id++;
      m.alias_id = alias->id;
      m.sender = *sender;
      // Takes what follows the last @, so a@b@c yields c. A sender without one gets an empty
      // domain.
      m.sender_domain = sender->contains('@') ? sender->substr(sender->rfind('@') + 1) : "";
      m.subject = body->value("subject", "");
      m.snippet = body->value("snippet", "");
      // A text of another type is treated as absent, not as an error.
      if (auto it = body->find("body"); it != body->end() && it->is_string()) m.body = it->get<std::string>();
      m.spam_score = body->value("spam_score", 0.0);
      m.spf = body->value("spf", "pass");
      m.dkim = body->value("dkim", "pass");
      m.dmarc = body->value("dmarc", "pass");
      // The age moves the receipt time into the past, which lets a test place messages inside or
      // outside the breach window.
      m.received = Clock::now() - std::chrono::seconds(body->value("age_seconds", 0));
      int threshold = account.settings ? account.settings->spam_threshold : 5;
      // The score must exceed the threshold: at a threshold of 5, a score of 5 is forwarded and
      // 5.1 is blocked. A disabled alias blocks whatever the score.
      bool blocked = alias->status != "active" || m.spam_score > threshold;
      m.status = blocked ? "blocked" : "forwarded";
      // The conditional yields the counter itself, so exactly one of the two goes up. Blocked
      // messages are stored like the others, which the breach report depends on.
      ++(blocked ? alias->blocked_count : alias->forwarded_count);
      account.messages.push_back(m);
      return send(res, {{"id", m.id}, {"status", m.status}}, 201);
    }
    // Reached only when no account owns the address, since a match returns from inside the loop.
    not_found(res, "Alias");
  });
}

}  // namespace zorv::fake
