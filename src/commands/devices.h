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

struct DeviceInfo {
  std::string device_id;
  DevicePlatform platform = DevicePlatform::Android;
  AttestationLevel attestation_level = AttestationLevel::Strongbox;
  std::string registered_at;
  std::optional<std::string> last_seen_at;  // written as null when absent
  bool push_stale = false;

  static std::expected<DeviceInfo, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct DeviceListResponse {
  std::vector<DeviceInfo> devices;

  static std::expected<DeviceListResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

// Here the attestation level is any text the service gives.
struct DeviceRegisterResult {
  std::string device_id;
  std::string attestation_level;

  static std::expected<DeviceRegisterResult, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct DeviceRevokeResult {
  bool revoked = false;
  std::string device_id;

  static std::expected<DeviceRevokeResult, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct DeviceRevokeAllResult {
  std::uint32_t revoked_count = 0;

  static std::expected<DeviceRevokeAllResult, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct DeviceUpdatePushTokenResult {
  bool updated = false;

  static std::expected<DeviceUpdatePushTokenResult, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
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
