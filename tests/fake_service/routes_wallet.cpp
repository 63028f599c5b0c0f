/*
 * Serves the wallet routes of the fake service: references that hold a secret, the owner key of
 * each one, and grants that lend a reference to another user's address. A handler first
 * authenticates the caller, then checks what it can from the request alone, and only then takes
 * state.mutex, which it holds until it returns. Under that lock it reads or changes state.wallet,
 * keyed by the caller's user id, and logs changes through wallet.record. Grants are marked as
 * revoked and kept in the list, so removing or renaming a reference must also revoke the grants
 * made under its old name.
 */
#include "fake_service/fake_service.h"

namespace zorv::fake {

namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

// An optional unsigned member: absent or null is nothing; anything else
// that is not an unsigned integer below `max` is a 400 answer.
bool count_member(const json& body, const char* key, std::uint64_t max, std::optional<std::uint64_t>& out,
                  httplib::Response& res) {
  // On true, `out` stays unset when the member was left out, so the caller can tell "not given"
  // from zero. On false the 400 answer is already written and the caller must simply return.
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  // The type test comes first, so a negative number, a fraction or a number in quotes is refused
  // before it is read as unsigned. The bound itself is allowed: with UINT32_MAX, 4294967295 passes
  // and 4294967296 does not.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > max) {
    problem(res, 400, "invalid_input", std::string("`") + key + "` must be a whole number");
    return false;
  }
  out = it->get<std::uint64_t>();
  return true;
}

// Worked out anew on each call, since expiry depends on the clock. The order sets which reason
// wins: a grant that is both revoked and expired reports "revoked".
std::string grant_status(const StoredGrant& g) {
  if (g.revoked) return "revoked";
  if (g.expires <= Clock::now()) return "expired";
  // Without max_uses a grant never runs out. With max_uses 3 it is active at uses_count 2 and
  // exhausted at 3; with max_uses 0 it is exhausted from the start.
  if (g.max_uses && g.uses_count >= *g.max_uses) return "exhausted";
  return "active";
}

// The form used by the grant list for both the owner and the grantee. The grant's zorvw_token is
// not in it; that is sent in the answer that creates the grant.
json grant_json(const StoredGrant& g) {
  json o = {{"grant_id", g.grant_id},           {"ref_name", g.ref_name},
            {"status", grant_status(g)},        {"uses_count", g.uses_count},
            {"expires_at", iso_time(g.expires)}, {"created_at", g.created_at},
            {"grantee_address", g.grantee_address}, {"owner_address", g.owner_address}};
  // An unset limit is left out of the object instead of being sent as null or zero, so a reader
  // must test for the member.
  if (g.max_uses) o["max_uses"] = *g.max_uses;
  if (g.rate_limit_per_minute) o["rate_limit_per_minute"] = *g.rate_limit_per_minute;
  return o;
}

// Revokes every live grant on one of a user's references; returns how many.
std::uint32_t revoke_grants_on(WalletState& wallet, const std::string& user_id, const std::string& ref_name) {
  // Takes no lock, so the caller must hold state.mutex. A grant that has expired or run out but
  // was not revoked is still marked and counted; one already revoked is skipped, so it is not
  // counted twice.
  std::uint32_t n = 0;
  for (auto& g : wallet.grants) {
    if (g.owner_user_id == user_id && g.ref_name == ref_name && !g.revoked) {
      g.revoked = true;
      ++n;
    }
  }
  return n;
}

// A new owner key under the reference's current name.
void issue_owner_key(FakeService& service, StoredRef& ref) {
  // ref_name must already be set, because it becomes part of the key text; a rename therefore
  // changes the name before calling this. The old token_id and key are overwritten, and the new
  // key lasts 8760 hours.
  ref.token_id = service.new_id("tok_");
  ref.zorvw_token = "zorvw_" + ref.ref_name + "_" + service.new_id("k");
  ref.expires = iso_time(Clock::now() + std::chrono::hours(24 * 365));
}

}  // namespace

// The handlers run after this function has returned and reach the service and its state through
// captured references, so the service must outlive them.
void register_wallet_routes(FakeService& service) {
  auto& server = service.server();
  auto& state = service.state();

  server.Get("/_wallet/refs", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state.mutex);
    // Starts as an object so that a user without references gets {} and not null.
    json refs = json::object();
    // Indexing by user id makes an empty entry for a user seen for the first time, so no separate
    // "no wallet yet" case is needed. The secret and the owner key are left out of the listing.
    for (const auto& [name, ref] : state.wallet.refs_by_user[*uid])
      refs[name] = {{"token_id", ref.token_id}, {"expires", ref.expires}, {"provider", ref.provider},
                    {"enabled", ref.enabled}};
    auto plan = plan_limits(state.auth.users_by_id[*uid].tier);
    FakeService::send_json(res, {{"refs", refs},
                                 {"tier", state.auth.users_by_id[*uid].tier},
                                 {"limits", {{"secrets", plan.secrets}, {"requests_per_day", plan.requests_per_day}}}});
  });

  // Also the scanner's migration route, which sends only the five texts.
  server.Post("/_wallet/add", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    StoredRef ref;
    // Pairs each member name with the field it fills, so one loop checks all five. Nothing is
    // stored until the whole body has passed, as `ref` is still a local value.
    for (auto [key, out] : {std::pair{"ref_name", &ref.ref_name}, std::pair{"secret_value", &ref.secret_value},
                            std::pair{"provider", &ref.provider}, std::pair{"upstream_url", &ref.upstream_url},
                            std::pair{"inject_method", &ref.inject_method}}) {
      auto value = text_member(*body, key, res);
      if (!value) return;
      *out = *value;
    }
    if (ref.ref_name.empty() || ref.secret_value.empty())
      return problem(res, 400, "invalid_input", "ref_name and secret_value are required");
    // One lock covers the duplicate test, the plan limit and the insertion. If it were released in
    // between, two requests could both pass the tests and then add the same name or exceed the
    // limit.
    std::lock_guard lock(state.mutex);
    auto& refs = state.wallet.refs_by_user[*uid];
    if (refs.contains(ref.ref_name))
      return problem(res, 409, "ref_already_exists", "A ref named '" + ref.ref_name + "' already exists");
    // 0 secrets means the plan has no limit.
    if (auto plan = plan_limits(state.auth.users_by_id[*uid].tier);
        plan.secrets > 0 && refs.size() >= static_cast<std::size_t>(plan.secrets))
      return problem(res, 403, "tier_not_allowed",
                     "The " + plan.tier + " plan holds at most " + std::to_string(plan.secrets) + " secrets");
    ref.created_at = iso_now();
    issue_owner_key(service, ref);
    // Stored only after issue_owner_key has filled in the key and expiry, since the map takes a
    // copy of `ref`.
    refs[ref.ref_name] = ref;
    state.wallet.record(*uid, "ref.add", ref.ref_name);
    FakeService::send_json(res, {{"ref_name", ref.ref_name}, {"zorvw_token", ref.zorvw_token},
                                 {"created_at", ref.created_at}});
  });

  server.Post("/_wallet/remove", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto name = text_member(*body, "ref_name", res);
    if (!name) return;
    std::lock_guard lock(state.mutex);
    auto& refs = state.wallet.refs_by_user[*uid];
    if (refs.erase(*name) == 0)
      return problem(res, 404, "ref_not_found", "No ref named '" + *name + "'");
    // The 1 stands for the owner key that went with the reference. A reference with two unrevoked
    // grants therefore reports 3.
    std::uint32_t revoked = 1 + revoke_grants_on(state.wallet, *uid, *name);
    state.wallet.record(*uid, "ref.remove", *name);
    FakeService::send_json(res, {{"removed", *name}, {"tokens_revoked", revoked}});
  });

  server.Post("/_wallet/update", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto name = text_member(*body, "ref_name", res);
    if (!name) return;
    auto secret = text_member(*body, "secret_value", res);
    if (!secret) return;
    std::lock_guard lock(state.mutex);
    auto& refs = state.wallet.refs_by_user[*uid];
    auto it = refs.find(*name);
    if (it == refs.end())
      return problem(res, 404, "ref_not_found", "No ref named '" + *name + "'");
    it->second.secret_value = *secret;
    // These three are optional here, unlike in the add route: a member missing from the body
    // leaves the stored value alone. The owner key and the grants stay as they were, since the
    // name does not change.
    for (auto [key, out] : {std::pair{"provider", &it->second.provider},
                            std::pair{"upstream_url", &it->second.upstream_url},
                            std::pair{"inject_method", &it->second.inject_method}}) {
      if (!body->contains(key)) continue;
      auto value = text_member(*body, key, res);
      if (!value) return;
      *out = *value;
    }
    state.wallet.record(*uid, "ref.update", *name);
    FakeService::send_json(res, {{"updated", true}, {"ref_name", *name}});
  });

  // Test-only control: the secret the wallet holds for one of the caller's
  // references, so that end-to-end tests can see what an update stored.
  server.Get("/_test/wallet/secret", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    // A missing parameter reads as an empty string. The add and rename routes refuse empty names,
    // so that lookup ends in the 404 below.
    std::string name = req.get_param_value("ref_name");
    std::lock_guard lock(state.mutex);
    auto& refs = state.wallet.refs_by_user[*uid];
    auto it = refs.find(name);
    if (it == refs.end())
      return problem(res, 404, "ref_not_found", "No ref named '" + name + "'");
    FakeService::send_json(res, {{"ref_name", name}, {"secret_value", it->second.secret_value}});
  });

  server.Post("/_wallet/ref/toggle", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto name = text_member(*body, "ref_name", res);
    if (!name) return;
    // The type is tested before get<bool>, which would throw on a string or a number.
    auto enabled = body->find("enabled");
    if (enabled == body->end() || !enabled->is_boolean())
      return problem(res, 400, "invalid_input", "`enabled` must be a boolean");
    std::lock_guard lock(state.mutex);
    auto& refs = state.wallet.refs_by_user[*uid];
    auto it = refs.find(*name);
    if (it == refs.end())
      return problem(res, 404, "ref_not_found", "No ref named '" + *name + "'");
    // Only the flag changes; the key, its expiry and the grants are kept, so enabling the
    // reference again needs no new key.
    it->second.enabled = enabled->get<bool>();
    state.wallet.record(*uid, it->second.enabled ? "ref.enable" : "ref.disable", *name);
    FakeService::send_json(res, {{"ref_name", *name}, {"enabled", it->second.enabled}, {"toggled_at", iso_now()}});
  });

  server.Post("/_wallet/ref/rename", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto old_name = text_member(*body, "old_name", res);
    if (!old_name) return;
    auto new_name = text_member(*body, "new_name", res);
    if (!new_name) return;
    if (new_name->empty())
      return problem(res, 400, "invalid_input", "The new name is empty");
    std::lock_guard lock(state.mutex);
    auto& refs = state.wallet.refs_by_user[*uid];
    auto it = refs.find(*old_name);
    if (it == refs.end())
      return problem(res, 404, "ref_not_found", "No ref named '" + *old_name + "'");
    // Renaming a reference to its own name also lands here and gets 409, because the old entry is
    // still in the map.
    if (refs.contains(*new_name))
      return problem(res, 409, "ref_already_exists", "A ref named '" + *new_name + "' already exists");
    // The entry is moved out before erase destroys it, and `it` must not be used afterwards.
    // Secret, provider, created_at and the enabled flag travel along to the new name.
    StoredRef ref = std::move(it->second);
    refs.erase(it);
    ref.ref_name = *new_name;
    // The key contains the name, so a renamed reference gets a new one, and its holder must switch
    // to the key in the answer.
    issue_owner_key(service, ref);
    // Grants are matched by the name they were made under, so this takes the old name. They are
    // not carried over: the owner has to grant the renamed reference again.
    std::uint32_t grants_revoked = revoke_grants_on(state.wallet, *uid, *old_name);
    refs[*new_name] = ref;
    state.wallet.record(*uid, "ref.rename", *old_name + " -> " + *new_name);
    FakeService::send_json(res, {{"old_name", *old_name},
                                 {"new_name", *new_name},
                                 {"zorvw_token", ref.zorvw_token},
                                 {"tokens_revoked", 1},
                                 {"grants_revoked", grants_revoked}});
  });

  server.Get("/_wallet/addresses", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state.mutex);
    const auto& user = state.auth.users_by_id[*uid];
    // The innermost braces build one address object and the pair around them makes it a list, so
    // "addresses" is an array with a single entry.
    FakeService::send_json(res, {{"addresses",
                                  {{{"address", wallet_address_of(user.username)},
                                    {"address_type", "username"},
                                    {"verified", true},
                                    {"created_at", state.wallet.address_since(*uid)}}}}});
  });

  server.Post("/_wallet/grant", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto grantee = text_member(*body, "grantee_address", res);
    if (!grantee) return;
    auto ref_name = text_member(*body, "ref_name", res);
    if (!ref_name) return;
    std::optional<std::uint64_t> rate, max_uses, hours;
    // The || stops at the first bad member, so only one 400 answer is written. For max_uses the
    // bound is the largest 64-bit value, which leaves just the type test to refuse anything.
    if (!count_member(*body, "rate_limit_per_minute", UINT32_MAX, rate, res) ||
        !count_member(*body, "max_uses", UINT64_MAX, max_uses, res) ||
        !count_member(*body, "expires_in_hours", UINT32_MAX, hours, res))
      return;
    // Zero would make a grant that has expired as soon as it is made. Leaving the member out is
    // different and gives 24 hours below.
    if (hours && *hours == 0)
      return problem(res, 400, "invalid_input", "A grant must last at least an hour");
    std::lock_guard lock(state.mutex);
    if (!state.wallet.refs_by_user[*uid].contains(*ref_name))
      return problem(res, 404, "ref_not_found", "No ref named '" + *ref_name + "'");
    const std::string prefix = "zorv_";
    // The prefix test comes first because substr throws when the text is shorter than the prefix.
    // For "zorv_alice" the name looked up is "alice".
    if (!grantee->starts_with(prefix) || !state.auth.user_id_by_name.contains(grantee->substr(prefix.size())))
      return problem(res, 404, "address_not_found", "No wallet has the address '" + *grantee + "'");
    StoredGrant g;
    g.grant_id = service.new_id("gr_");
    g.owner_user_id = *uid;
    g.owner_address = wallet_address_of(state.auth.users_by_id[*uid].username);
    g.grantee_address = *grantee;
    g.ref_name = *ref_name;
    g.max_uses = max_uses;
    // The cast loses nothing, as count_member has already limited the rate to UINT32_MAX.
    if (rate) g.rate_limit_per_minute = static_cast<std::uint32_t>(*rate);
    g.expires = Clock::now() + std::chrono::hours(hours.value_or(24));
    g.created_at = iso_now();
    // The grant id makes this key differ from the owner key and from other grants on the same
    // reference.
    g.zorvw_token = "zorvw_" + *ref_name + "_" + g.grant_id;
    state.wallet.grants.push_back(g);
    state.wallet.record(*uid, "grant.create", g.grant_id);
    FakeService::send_json(res, {{"grant_id", g.grant_id},
                                 {"grantee_address", g.grantee_address},
                                 {"ref_name", g.ref_name},
                                 {"zorvw_token", g.zorvw_token},
                                 {"expires_at", iso_time(g.expires)}});
  });

  server.Get("/_wallet/grants", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state.mutex);
    auto mine = wallet_address_of(state.auth.users_by_id[*uid].username);
    json created = json::array(), received = json::array();
    for (const auto& g : state.wallet.grants) {
      // The owner is tested first, so a grant made to one's own address appears under "created"
      // only. Revoked and expired grants are listed too, told apart by their status.
      if (g.owner_user_id == *uid) created.push_back(grant_json(g));
      else if (g.grantee_address == mine) received.push_back(grant_json(g));
    }
    FakeService::send_json(res, {{"created", created}, {"received", received}});
  });

  server.Post("/_wallet/grant/revoke", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto grant_id = text_member(*body, "grant_id", res);
    if (!grant_id) return;
    std::lock_guard lock(state.mutex);
    for (auto& g : state.wallet.grants) {
      // Another user's grant is passed over like an unknown one, so both end in the same 404.
      // Revoking a grant a second time succeeds again and is logged again.
      if (g.grant_id != *grant_id || g.owner_user_id != *uid) continue;
      g.revoked = true;
      state.wallet.record(*uid, "grant.revoke", g.grant_id);
      return FakeService::send_json(res, {{"revoked", true}, {"grant_id", g.grant_id}});
    }
    problem(res, 404, "grant_not_found", "No grant '" + *grant_id + "'");
  });
}

}  // namespace zorv::fake
