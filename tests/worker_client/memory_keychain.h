#pragma once

// Keychains for tests: one that keeps items in memory (and can be told to
// refuse writes or removals, as a locked keyring does) and one that behaves
// like a missing Secret Service.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "lib/keychain.h"

namespace zorv::testing {

class MemoryKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                              const std::string& account) override {
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  std::expected<void, std::string> set(const std::string& service, const std::string& account,
                                       const std::string& secret) override {
    std::lock_guard lock(mutex_);
    if (refuse_writes) return std::unexpected("Cannot write to a locked collection");
    items_[{service, account}] = secret;
    return {};
  }
  std::expected<void, std::string> remove(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    if (refuse_removes) return std::unexpected("Cannot delete from a locked collection");
    items_.erase({service, account});
    return {};
  }

  bool refuse_writes = false;
  bool refuse_removes = false;

  // The session item as the app stores it.
  std::optional<std::string> session() {
    auto v = get(kAppId, "session");
    return v ? *v : std::nullopt;
  }
  void set_session(const std::string& secret) { (void)set(kAppId, "session", secret); }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

class RefusingKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string&, const std::string&) override {
    return std::unexpected("The name org.freedesktop.secrets was not provided by any .service files");
  }
  std::expected<void, std::string> set(const std::string&, const std::string&, const std::string&) override {
    return std::unexpected("The name org.freedesktop.secrets was not provided by any .service files");
  }
  // Where there is no store there is nothing to remove.
  std::expected<void, std::string> remove(const std::string&, const std::string&) override { return {}; }
};

}  // namespace zorv::testing
