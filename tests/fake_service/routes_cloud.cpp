/*
 * Answers HTTP requests for service health, plans and usage, exports an account's records and
 * deletes an account, with two test-only routes that set the health status or an account's tier.
 * The account handlers first turn the request into a user id with authenticate, then hold
 * state.mutex while they read or change the shared state. Limits are looked up from the stored
 * tier on each request, so a tier set by the test route shows in the next usage answer. Deletion
 * touches several containers keyed by user id, token or name, and does so under one lock.
 */
#include <algorithm>

#include "fake_service/fake_service.h"

namespace zorv::fake {

namespace {

using nlohmann::json;

// Walks the whole map, which is keyed by token and so cannot be searched by owner. The caller must
// hold state.mutex; a user without tokens gets an empty vector.
std::vector<std::string> tokens_of(const AuthState& auth, const std::string& user_id) {
  std::vector<std::string> out;
  for (const auto& [token, owner] : auth.user_id_by_token)
    if (owner == user_id) out.push_back(token);
  return out;
}

json plan_json(const PlanLimits& p) { return {{"tier", p.tier}, {"price", p.price}}; }

}  // namespace

// The handlers keep references to the service and its state, not copies, so the service must
// outlive the server that runs them.
void register_cloud_routes(FakeService& service) {
  auto& server = service.server();
  auto& state = service.state();

  server.Get("/_wallet/health", [&](const httplib::Request&, httplib::Response& res) {
    // The server runs handlers on several threads, and the test route below may be writing this
    // string at the same moment.
    std::lock_guard lock(state.mutex);
    FakeService::send_json(res, {{"status", state.cloud.health_status},
                                 {"tier", "edge"},
                                 {"engine", "zorv-fake"},
                                 {"components", {{"kv", "ok"}, {"database", "ok"}}},
                                 {"version", "test"}});
  });

  server.Get("/_wallet/plans", [](const httplib::Request&, httplib::Response& res) {
    FakeService::send_json(res, {{"plans",
                                  {plan_json(plan_limits("free")), plan_json(plan_limits("budget")),
                                   plan_json(plan_limits("pro"))}}});
  });

  server.Get("/_wallet/usage", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    // An empty id means the request was refused and `res` already holds the answer, so nothing may
    // be added to it.
    if (!uid) return;
    std::lock_guard lock(state.mutex);
    auto plan = plan_limits(state.auth.users_by_id[*uid].tier);
    auto tokens = tokens_of(state.auth, *uid);
    // Every logged request carrying one of the user's tokens counts, and
    // this one, which is logged once it has been answered.
    auto requests = service.requests();
    // The leading 1 is this request: with three earlier requests in the log under the user's
    // tokens, the answer says 4. Requests without the token header are skipped, and so are those
    // whose token no longer belongs to the user. No date is compared; the whole log counts.
    long today = 1 + std::ranges::count_if(requests, [&](const Recorded& r) {
      auto t = r.header("X-ZoRV-Token");
      return t && std::ranges::find(tokens, *t) != tokens.end();
    });
    // Indexing refs_by_user creates an empty entry for a user who has stored nothing, which gives
    // a count of 0.
    json usage = {{"secrets", state.wallet.refs_by_user[*uid].size()},
                  {"secrets_limit", plan.secrets},
                  {"tokens", tokens.size()},
                  {"tokens_limit", plan.tokens},
                  {"requests_today", today},
                  {"requests_limit", plan.requests_per_day}};
    // Never goes below zero: a limit of 100 leaves 70 after 30 requests and 0 after 130. A limit
    // of 0 reports 0 remaining without the subtraction. The explicit `long` is needed because the
    // two arguments have different types.
    usage["requests_remaining"] = plan.requests_per_day == 0 ? 0 : std::max<long>(0, plan.requests_per_day - today);
    FakeService::send_json(res, {{"tier", plan.tier},
                                 {"price", plan.price},
                                 {"usage", usage},
                                 {"limits", {{"secrets", plan.secrets}, {"devices", plan.devices}}}});
  });

  // Makes the health route report another state ("degraded"), or "ok" again.
  server.Post("/_test/cloud/health", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto status = text_member(*body, "status", res);
    if (!status) return;
    std::lock_guard lock(state.mutex);
    // Any string is accepted and stays in force for later health requests until another one is
    // posted.
    state.cloud.health_status = *status;
    FakeService::send_json(res, {{"status", *status}});
  });

  // Puts an account on a plan, as a paid checkout would.
  server.Post("/_test/cloud/plan", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto username = text_member(*body, "username", res);
    if (!username) return;
    auto tier = text_member(*body, "tier", res);
    if (!tier) return;
    std::lock_guard lock(state.mutex);
    // Looking up the name and changing the tier share one lock, so the account cannot be deleted
    // between the two steps.
    auto owner = user_id_named(state.auth, *username, res);
    if (!owner) return;
    state.auth.users_by_id[*owner].tier = *tier;
    FakeService::send_json(res, {{"username", *username}, {"tier", *tier}});
  });

  // Everything the account holds except secret values and whole tokens. The
  // export record has four members, so the account's devices and the keys it
  // handed out travel inside its user record.
  server.Get("/_wallet/export", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state.mutex);
    // A reference into the map, valid only while the lock is held; the answer is therefore built
    // before the handler returns.
    const auto& user = state.auth.users_by_id[*uid];
    json refs = json::array();
    for (const auto& [name, ref] : state.wallet.refs_by_user[*uid])
      refs.push_back({{"ref_name", name},
                      {"provider", ref.provider},
                      {"upstream_url", ref.upstream_url},
                      {"inject_method", ref.inject_method},
                      {"enabled", ref.enabled},
                      {"created_at", ref.created_at}});
    json tokens = json::array();
    // Eight characters are enough to tell tokens apart in a listing; a shorter token would be
    // written whole.
    for (const auto& t : tokens_of(state.auth, *uid)) tokens.push_back({{"token_prefix", t.substr(0, 8)}});
    json audit = json::array();
    for (const auto& a : state.wallet.audit)
      if (a.user_id == *uid) audit.push_back({{"action", a.action}, {"target", a.target}, {"at", a.at}});
    // A device that was never seen gets an explicit null here, whereas the device status route
    // leaves the member out. Both arms of the conditional are wrapped in json because they must
    // have one type.
    json devices = json::array();
    for (const auto& d : state.devices.devices)
      if (d.user_id == *uid)
        devices.push_back({{"device_id", d.device_id},
                           {"platform", d.platform},
                           {"attestation_level", d.attestation_level},
                           {"registered_at", d.registered_at},
                           {"last_seen_at", d.last_seen_at ? json(*d.last_seen_at) : json(nullptr)},
                           {"push_stale", d.push_stale}});
    // Lists grants this user gave, revoked ones included; grants received from others are not part
    // of the export.
    json grants = json::array();
    for (const auto& g : state.wallet.grants)
      if (g.owner_user_id == *uid)
        grants.push_back({{"grant_id", g.grant_id},
                          {"ref_name", g.ref_name},
                          {"grantee_address", g.grantee_address},
                          {"revoked", g.revoked},
                          {"uses_count", g.uses_count},
                          {"created_at", g.created_at}});
    FakeService::send_json(res, {{"user",
                                  {{"user_id", user.user_id},
                                   {"username", user.username},
                                   {"email", user.email},
                                   {"tier", user.tier},
                                   {"wallet_address", wallet_address_of(user.username)},
                                   {"devices", devices},
                                   {"grants", grants}}},
                                 {"refs", refs},
                                 {"tokens", tokens},
                                 {"audit_entries", audit},
                                 {"exported_at", iso_now()}});
  });

  server.Post("/_wallet/delete-account", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto hash = body->find("password_hash");
    // The test against end() must come first, since the iterator may not be dereferenced when the
    // member is missing.
    if (hash == body->end() || !hash->is_string())
      return problem(res, 400, "invalid_input", "`password_hash` must be a string");
    std::lock_guard lock(state.mutex);
    // A copy, so the username and hash do not depend on the map entry that is erased further down.
    auto user = state.auth.users_by_id[*uid];
    if (*hash != user.password_hash)
      return problem(res, 403, "invalid_password", "The password is not correct");
    auto address = wallet_address_of(user.username);
    state.wallet.refs_by_user.erase(*uid);
    // Grants the user gave disappear, while grants the user received stay in their owners' lists
    // and are only marked revoked. A grant to oneself falls under the first rule and is gone
    // before the loop runs.
    std::erase_if(state.wallet.grants, [&](const StoredGrant& g) { return g.owner_user_id == *uid; });
    for (auto& g : state.wallet.grants)
      if (g.grantee_address == address) g.revoked = true;
    std::erase_if(state.wallet.audit, [&](const AuditEntry& a) { return a.user_id == *uid; });
    state.wallet.address_created_at.erase(*uid);
    std::erase_if(state.devices.devices, [&](const StoredDevice& d) { return d.user_id == *uid; });
    std::erase_if(state.auth.user_id_by_token, [&](const auto& entry) { return entry.second == *uid; });
    state.account.forget(*uid);
    // The name index must go together with the user record; a leftover name would lead to an id
    // without a record, and indexing users_by_id with it would create a blank user.
    state.auth.user_id_by_name.erase(user.username);
    state.auth.users_by_id.erase(*uid);
    // The list of removed data is fixed and reads the same for an account that had no devices or
    // grants.
    FakeService::send_json(res, {{"deleted", true},
                                 {"data_removed", {"refs", "grants", "devices", "tokens", "audit_log", "profile", "two_factor", "links", "account"}}});
  });
}

}  // namespace zorv::fake
