#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service/shield_keychain.h"

namespace zorv::fake {

struct ShieldSessionEntry {
  std::string id;
  std::string domain;
  std::string status = "active";
  int cookie_count = 0;
  std::string captured_at;
  std::optional<std::string> profile_id;
};

struct ShieldCredentialEntry {
  std::string id;
  std::string domain;
  std::optional<std::string> profile_id;
  std::string credential_encrypted;
  std::string created_at;
};

struct ShieldProfileEntry {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  bool is_disposable = false;
  std::optional<std::string> ttl_expires_at;
};

struct ShieldAuditEntry {
  std::string id;
  std::string action;
  std::optional<std::string> domain;
  std::optional<std::string> profile_id;
  std::string actor;
  std::string created_at;
};

struct ShieldDeviceEntry {
  std::string device_id;
  std::string name;
  std::string paired_at;
};

struct ShieldAccount {
  std::optional<std::string> salt_hex;
  std::optional<shield::WrappedKey> key;
  std::vector<ShieldSessionEntry> sessions;
  std::vector<ShieldCredentialEntry> credentials;
  std::vector<ShieldProfileEntry> profiles;
  std::vector<ShieldAuditEntry> audit;  // oldest first; listed newest first
  std::vector<ShieldDeviceEntry> devices;
  std::map<std::string, nlohmann::json> blobs;

  // The paired extension's side: it holds the master key and the password
  // the user confirms in its popup.
  shield::Bytes master_key;
  std::optional<std::string> extension_password;
  int pair_polls_left = 0;  // activation polls until a started pairing completes
  std::optional<std::string> next_pair_code;  // the code the next pairing hands out, when a test chose one
};

struct ShieldState {
  std::map<std::string, ShieldAccount> accounts;  // by user id
};

}  // namespace zorv::fake
