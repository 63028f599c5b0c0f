#include "commands/devices.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::devices {

using json::Json;
using json::OrderedJson;

namespace {

std::optional<std::string> unknown_variant(const Json& j, const char* expected) {
  if (!j.is_string()) return std::string("invalid type: ") + j.type_name() + ", expected a string";
  return "unknown variant `" + json::sanitize_utf8(j.get<std::string>()) + "`, expected " + expected;
}

}  // namespace

std::optional<std::string> read(const Json& j, DevicePlatform& out) {
  if (j == "android") out = DevicePlatform::Android;
  else if (j == "ios") out = DevicePlatform::Ios;
  else return unknown_variant(j, "`android` or `ios`");
  return std::nullopt;
}

std::optional<std::string> read(const Json& j, AttestationLevel& out) {
  if (j == "strongbox") out = AttestationLevel::Strongbox;
  else if (j == "tee") out = AttestationLevel::Tee;
  else return unknown_variant(j, "`strongbox` or `tee`");
  return std::nullopt;
}

OrderedJson to_json(DevicePlatform platform) { return platform == DevicePlatform::Android ? "android" : "ios"; }

OrderedJson to_json(AttestationLevel level) { return level == AttestationLevel::Strongbox ? "strongbox" : "tee"; }

std::expected<DeviceListResponse, ZorvCommandError> device_list(const Environment& env) {
  return worker_client::decode_as<DeviceListResponse>(worker_client::get(env, "/_wallet/device/status"));
}

std::expected<DeviceRegisterResult, ZorvCommandError> device_register(const Environment& env,
                                                                      const std::string& public_key_spki_b64,
                                                                      const std::string& push_token,
                                                                      const std::string& platform) {
  OrderedJson body = OrderedJson::object();
  body["public_key_spki_b64"] = public_key_spki_b64;
  body["push_token"] = push_token;
  body["platform"] = platform;
  return worker_client::decode_as<DeviceRegisterResult>(worker_client::post(env, "/_wallet/device/register", body));
}

std::expected<DeviceRevokeResult, ZorvCommandError> device_revoke(const Environment& env, const std::string& device_id) {
  OrderedJson body = OrderedJson::object();
  body["device_id"] = device_id;
  return worker_client::decode_as<DeviceRevokeResult>(worker_client::post(env, "/_wallet/device/revoke", body));
}

std::expected<DeviceRevokeAllResult, ZorvCommandError> device_revoke_all(const Environment& env) {
  return worker_client::decode_as<DeviceRevokeAllResult>(
      worker_client::post(env, "/_wallet/device/revoke-all", OrderedJson::object()));
}

std::expected<DeviceUpdatePushTokenResult, ZorvCommandError> device_update_push_token(
    const Environment& env, const std::string& device_id, const std::string& new_push_token) {
  OrderedJson body = OrderedJson::object();
  body["device_id"] = device_id;
  body["new_push_token"] = new_push_token;
  return worker_client::decode_as<DeviceUpdatePushTokenResult>(
      worker_client::post(env, "/_wallet/device/update-push-token", body));
}

}  // namespace zorv::devices

namespace zorv {

std::vector<CommandEntry> devices_commands() {
  using std::string;
  return {
      {"device_list", [](const CommandCall& c) { return to_reply(devices::device_list(c.env())); }},
      {"device_register",
       [](const CommandCall& c) {
         auto public_key = c.required<string>("public_key_spki_b64");
         auto push_token = c.required<string>("push_token");
         auto platform = c.required<string>("platform");
         return to_reply(devices::device_register(c.env(), public_key, push_token, platform));
       }},
      {"device_revoke",
       [](const CommandCall& c) { return to_reply(devices::device_revoke(c.env(), c.required<string>("device_id"))); }},
      {"device_revoke_all", [](const CommandCall& c) { return to_reply(devices::device_revoke_all(c.env())); }},
      {"device_update_push_token",
       [](const CommandCall& c) {
         auto device_id = c.required<string>("device_id");
         auto new_push_token = c.required<string>("new_push_token");
         return to_reply(devices::device_update_push_token(c.env(), device_id, new_push_token));
       }},
  };
}

}  // namespace zorv
