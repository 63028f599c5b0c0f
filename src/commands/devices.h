#pragma once

// The phones registered to the account for device routing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::devices {

enum class DevicePlatform { Android, Ios };
enum class AttestationLevel { Strongbox, Tee };

// The enumerations as their exact lower-case texts; the record reader and
// writer find these by argument-dependent lookup.
std::optional<std::string> read(const json::Json& j, DevicePlatform& out);
std::optional<std::string> read(const json::Json& j, AttestationLevel& out);
json::OrderedJson to_json(DevicePlatform platform);
json::OrderedJson to_json(AttestationLevel level);

struct DeviceInfo {
  std::string device_id;
  DevicePlatform platform = DevicePlatform::Android;
  AttestationLevel attestation_level = AttestationLevel::Strongbox;
  std::string registered_at;
  std::optional<std::string> last_seen_at;  // written as null when absent
  bool push_stale = false;

  static constexpr auto fields =
      json::record("DeviceInfo", json::field("device_id", &DeviceInfo::device_id),
                   json::field("platform", &DeviceInfo::platform),
                   json::field("attestation_level", &DeviceInfo::attestation_level),
                   json::field("registered_at", &DeviceInfo::registered_at),
                   json::nullable_field("last_seen_at", &DeviceInfo::last_seen_at),
                   json::field("push_stale", &DeviceInfo::push_stale));
};

struct DeviceListResponse {
  std::vector<DeviceInfo> devices;

  static constexpr auto fields =
      json::record("DeviceListResponse", json::field("devices", &DeviceListResponse::devices));
};

// Here the attestation level is any text the service gives.
struct DeviceRegisterResult {
  std::string device_id;
  std::string attestation_level;

  static constexpr auto fields =
      json::record("DeviceRegisterResult", json::field("device_id", &DeviceRegisterResult::device_id),
                   json::field("attestation_level", &DeviceRegisterResult::attestation_level));
};

struct DeviceRevokeResult {
  bool revoked = false;
  std::string device_id;

  static constexpr auto fields =
      json::record("DeviceRevokeResult", json::field("revoked", &DeviceRevokeResult::revoked),
                   json::field("device_id", &DeviceRevokeResult::device_id));
};

struct DeviceRevokeAllResult {
  std::uint32_t revoked_count = 0;

  static constexpr auto fields =
      json::record("DeviceRevokeAllResult", json::field("revoked_count", &DeviceRevokeAllResult::revoked_count));
};

struct DeviceUpdatePushTokenResult {
  bool updated = false;

  static constexpr auto fields =
      json::record("DeviceUpdatePushTokenResult", json::field("updated", &DeviceUpdatePushTokenResult::updated));
};

std::expected<DeviceListResponse, ZorvCommandError> device_list(const Environment& env);
std::expected<DeviceRegisterResult, ZorvCommandError> device_register(const Environment& env,
                                                                      const std::string& public_key_spki_b64,
                                                                      const std::string& push_token,
                                                                      const std::string& platform);
std::expected<DeviceRevokeResult, ZorvCommandError> device_revoke(const Environment& env, const std::string& device_id);
std::expected<DeviceRevokeAllResult, ZorvCommandError> device_revoke_all(const Environment& env);
std::expected<DeviceUpdatePushTokenResult, ZorvCommandError> device_update_push_token(
    const Environment& env, const std::string& device_id, const std::string& new_push_token);

}  // namespace zorv::devices
