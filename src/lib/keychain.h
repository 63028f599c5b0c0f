#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zorv {

// A secret store addressed by service and account. Calls may block (a
// locked keyring can prompt), so they are made on worker threads only.
class Keychain {
 public:
  virtual ~Keychain() = default;
  // The secret, nothing when the item does not exist, or the store's error.
  virtual std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                                      const std::string& account) = 0;
  virtual std::expected<void, std::string> set(const std::string& service, const std::string& account,
                                               const std::string& secret) = 0;
  // Removing an item that does not exist is no error, nor is finding no
  // secret store at all: it holds no item then.
  virtual std::expected<void, std::string> remove(const std::string& service, const std::string& account) = 0;
};

// The desktop's Secret Service through libsecret.
std::shared_ptr<Keychain> make_secret_service_keychain();

}  // namespace zorv
