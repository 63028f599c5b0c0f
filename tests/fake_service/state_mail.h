#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorv::fake {

struct MailAliasRecord {
  std::int64_t id = 0;
  std::string label;
  std::string alias_address;
  std::optional<std::string> domain;
  std::string status = "active";
  std::int64_t forwarded_count = 0;
  std::int64_t blocked_count = 0;
};

struct MailMessage {
  std::int64_t id = 0;
  std::int64_t alias_id = 0;
  std::string sender;
  std::string sender_domain;
  std::string subject;
  std::string snippet;
  std::string status;  // "forwarded" or "blocked"
  double spam_score = 0;
  std::chrono::system_clock::time_point received;
  std::string spf, dkim, dmarc;
  std::optional<std::string> body;
};

struct MailSettingsRecord {
  std::string forward_to;
  int auto_alias = 0;
  int strip_trackers = 1;
  int block_remote = 1;
  int spam_threshold = 5;
};

// One user's mail: the settings exist from the first alias on.
struct MailAccount {
  std::vector<MailAliasRecord> aliases;    // in creation order
  std::vector<MailMessage> messages;       // in arrival order
  std::optional<MailSettingsRecord> settings;
};

struct MailState {
  std::map<std::string, MailAccount> accounts;  // by user id
  std::int64_t next_id = 1;
};

}  // namespace zorv::fake
