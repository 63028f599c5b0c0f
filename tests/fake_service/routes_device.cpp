/*
 * Keeps the list of registered devices: handlers list, register and revoke them and replace their
 * push tokens, and a test-only route adds a device without a phone. The devices of all accounts
 * share one container in the state, so each lookup filters by user id, and state.mutex is held
 * from the checks through to the change they permit. Both ways of registering pass through
 * device_room for the plan limit and new_device_id for the id. Helpers that refuse a request write
 * the problem answer themselves, and the handler then just returns.
 */
#include <algorithm>
#include <cstdio>
#include <random>

#include "fake_service/fake_service.h"

namespace zorv::fake {

namespace {

using nlohmann::json;

// The push token is left out of the answer, while the public key is included. A device that was
// never seen has no `last_seen_at` member at all, rather than a null one.
json device_json(const StoredDevice& d) {
  json o = {{"device_id", d.device_id},         {"platform", d.platform},
            {"attestation_level", d.attestation_level}, {"registered_at", d.registered_at},
            {"push_stale", d.push_stale},       {"public_key_spki_b64", d.public_key_spki_b64}};
  if (d.last_seen_at) o["last_seen_at"] = *d.last_seen_at;
  return o;
}

// The user's device with this id, or nullptr.
StoredDevice* find_device(DeviceState& devices, const std::string& user_id, const std::string& device_id) {
  // Both ids must match, so a device of another account looks the same as one that does not exist.
  // The pointer returned leads into the container: use it under the same lock and before devices
  // are added or removed.
  auto it = std::ranges::find_if(devices.devices, [&](const StoredDevice& d) {
    return d.user_id == user_id && d.device_id == device_id;
  });
  return it == devices.devices.end() ? nullptr : &*it;
}

// Device ids as the service writes them: distinct from their first
// characters on, which is how the page names a device.
std::string new_device_id(FakeService& service) {
  // Seeded once, on the first call, and shared by all later ones.
  static std::mt19937 generator{std::random_device{}()};  // callers hold the state lock
  // Room for eight hex digits and the terminating zero. The padding keeps the length fixed: the
  // value 48879 becomes 0000beef, and new_id receives the prefix dev_0000beef_.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(generator()));
  return service.new_id(std::string("dev_") + hex + "_");
}

// Whether the user's plan leaves room for one more device; when it does not,
// the problem answer is already written.
bool device_room(FakeState& state, const std::string& user_id, httplib::Response& res) {
  // Call this under the same lock as the insertion that follows; otherwise two requests could both
  // count the last free place and both take it.
  auto plan = plan_limits(state.auth.users_by_id[user_id].tier);
  // A plan without devices is told apart from a full one, so the caller sees 403 for the former
  // and 409 for the latter.
  if (plan.devices == 0) {
    problem(res, 403, "tier_not_allowed", "Device routing needs a paid plan");
    return false;
  }
  auto owned = std::ranges::count_if(state.devices.devices, [&](const StoredDevice& d) { return d.user_id == user_id; });
  // With a limit of 2, one owned device leaves room and two do not. The comparison is not a plain
  // equality because an account moved to a smaller plan may own more devices than it now allows.
  if (owned >= plan.devices) {
    problem(res, 409, "max_devices",
            "The " + plan.tier + " plan allows " + std::to_string(plan.devices) + " device(s)");
    return false;
  }
  return true;
}

// A push token belongs to one live device at a time.
bool push_token_taken(const DeviceState& devices, const std::string& token, const std::string& except_device) {
  // Searches the devices of all accounts, not just the user's own. `except_device` lets a device
  // send its current token again without clashing with itself.
  return std::ranges::any_of(devices.devices, [&](const StoredDevice& d) {
    return d.push_token == token && d.device_id != except_device;
  });
}

}  // namespace

void register_device_routes(FakeService& service) {
  auto& server = service.server();
  auto& state = service.state();

  server.Get("/_wallet/device/status", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    std::lock_guard lock(state.mutex);
    json list = json::array();
    // Devices are appended on registration, so the list runs from the oldest registration to the
    // newest.
    for (const auto& d : state.devices.devices)
      if (d.user_id == *uid) list.push_back(device_json(d));
    FakeService::send_json(res, {{"devices", list}});
  });

  server.Post("/_wallet/device/register", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto key = text_member(*body, "public_key_spki_b64", res);
    if (!key) return;
    auto push_token = text_member(*body, "push_token", res);
    if (!push_token) return;
    auto platform = text_member(*body, "platform", res);
    if (!platform) return;
    // The match is exact, so "Android" is refused. This comes before the check for empty values,
    // and a request with both mistakes is told about the platform.
    if (*platform != "android" && *platform != "ios")
      return problem(res, 400, "invalid_platform", "The platform must be android or ios");
    if (key->empty() || push_token->empty())
      return problem(res, 400, "invalid_input", "A key and a push token are required");
    std::lock_guard lock(state.mutex);
    // The plan limit is checked before the push token: a user with no room left gets that answer
    // even if the token is taken as well.
    if (!device_room(state, *uid, res)) return;
    if (push_token_taken(state.devices, *push_token, ""))
      return problem(res, 409, "push_token_conflict", "The push token belongs to another device");
    StoredDevice d;
    d.device_id = new_device_id(service);
    d.user_id = *uid;
    d.platform = *platform;
    // The level is derived from the platform alone: strongbox for android, tee for ios. Nothing in
    // the request influences it.
    d.attestation_level = *platform == "android" ? "strongbox" : "tee";
    d.public_key_spki_b64 = *key;
    d.push_token = *push_token;
    d.registered_at = iso_now();
    state.devices.devices.push_back(d);
    FakeService::send_json(res, {{"device_id", d.device_id}, {"attestation_level", d.attestation_level}});
  });

  server.Post("/_wallet/device/revoke", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto device_id = text_member(*body, "device_id", res);
    if (!device_id) return;
    std::lock_guard lock(state.mutex);
    // Ownership is settled here, because the removal below compares the device id only and relies
    // on ids being distinct across accounts.
    if (!find_device(state.devices, *uid, *device_id))
      return problem(res, 404, "device_not_found", "No device '" + *device_id + "'");
    std::erase_if(state.devices.devices, [&](const StoredDevice& d) { return d.device_id == *device_id; });
    FakeService::send_json(res, {{"revoked", true}, {"device_id", *device_id}});
  });

  server.Post("/_wallet/device/revoke-all", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    // No member is read, but the request must still carry a body that json_body accepts.
    if (!FakeService::json_body(req, res)) return;
    std::lock_guard lock(state.mutex);
    // erase_if returns how many devices went; a user without devices gets a count of 0 and not an
    // error.
    auto n = std::erase_if(state.devices.devices, [&](const StoredDevice& d) { return d.user_id == *uid; });
    FakeService::send_json(res, {{"revoked_count", n}});
  });

  // Phones cannot pair in a test: this registers one for the named account
  // as a finished pairing would, under the same plan limits, with the
  // platform, times and push state the test chooses.
  server.Post("/_test/devices/register", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto username = text_member(*body, "username", res);
    if (!username) return;
    auto platform = text_member(*body, "platform", res);
    if (!platform) return;
    std::optional<std::string> attestation, registered_at, last_seen_at;
    // The chain stops at the first member that fails, so just one problem answer is written.
    if (!optional_text_member(*body, "attestation_level", attestation, res) ||
        !optional_text_member(*body, "registered_at", registered_at, res) ||
        !optional_text_member(*body, "last_seen_at", last_seen_at, res))
      return;
    // This iterator points into `body` and is used again when the device is filled in, so the body
    // must stay unchanged until then.
    auto stale = body->find("push_stale");
    if (stale != body->end() && !stale->is_boolean())
      return problem(res, 400, "invalid_input", "`push_stale` must be true or false");
    std::lock_guard lock(state.mutex);
    auto owner = user_id_named(state.auth, *username, res);
    // The order matters: `owner` may be dereferenced only once it is known to hold an id.
    if (!owner || !device_room(state, *owner, res)) return;
    StoredDevice d;
    d.device_id = new_device_id(service);
    d.user_id = *owner;
    d.platform = *platform;
    // Unlike the public route, this one takes any platform text; without a given level, everything
    // but android becomes tee.
    d.attestation_level = attestation.value_or(*platform == "android" ? "strongbox" : "tee");
    // Key and push token are built from the new device id, so they differ from one test device to
    // the next without a search for conflicts.
    d.public_key_spki_b64 = "test-key-" + d.device_id;
    d.push_token = "test-push-" + d.device_id;
    d.registered_at = registered_at.value_or(iso_now());
    d.last_seen_at = last_seen_at;
    // A missing member counts as false, and the test against end() protects the read after it.
    d.push_stale = stale != body->end() && stale->get<bool>();
    state.devices.devices.push_back(d);
    FakeService::send_json(res, {{"device_id", d.device_id}});
  });

  server.Post("/_wallet/device/update-push-token", [&](const httplib::Request& req, httplib::Response& res) {
    auto uid = service.authenticate(req, res);
    if (!uid) return;
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto device_id = text_member(*body, "device_id", res);
    if (!device_id) return;
    auto push_token = text_member(*body, "new_push_token", res);
    if (!push_token) return;
    std::lock_guard lock(state.mutex);
    // Looked up under the lock that is held until the last write through this pointer.
    auto* device = find_device(state.devices, *uid, *device_id);
    if (!device)
      return problem(res, 404, "device_not_found", "No device '" + *device_id + "'");
    if (push_token_taken(state.devices, *push_token, *device_id))
      return problem(res, 409, "push_token_conflict", "The push token belongs to another device");
    device->push_token = *push_token;
    // A fresh token ends the stale state, and the update itself counts as a sign of life from the
    // device.
    device->push_stale = false;
    device->last_seen_at = iso_now();
    FakeService::send_json(res, {{"updated", true}});
  });
}

}  // namespace zorv::fake
