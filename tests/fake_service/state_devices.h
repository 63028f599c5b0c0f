/*
 * Keeps the registered devices of all users in one flat list, with the owner in user_id, so
 * finding one user's devices means scanning it.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorv::fake {

struct StoredDevice {
  std::string device_id;
  std::string user_id;
  std::string platform;
  std::string attestation_level;
  std::string public_key_spki_b64;
  std::string push_token;
  std::string registered_at;
  std::optional<std::string> last_seen_at;
  bool push_stale = false;
};

struct DeviceState {
  std::vector<StoredDevice> devices;  // registered and not revoked
};

}  // namespace zorv::fake
