#include "lib/keychain.h"

namespace zorv {

namespace {

// Stands in until the Secret Service store lands: every call fails, so the
// session takes its file fallback.
class UnavailableKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string&, const std::string&) override {
    return std::unexpected("no Secret Service");
  }
  std::expected<void, std::string> set(const std::string&, const std::string&, const std::string&) override {
    return std::unexpected("no Secret Service");
  }
  std::expected<void, std::string> remove(const std::string&, const std::string&) override {
    return std::unexpected("no Secret Service");
  }
};

}  // namespace

std::shared_ptr<Keychain> make_secret_service_keychain() { return std::make_shared<UnavailableKeychain>(); }

}  // namespace zorv
