/*
 * Looks up, stores and removes secrets through libsecret's blocking calls. Each operation puts its
 * own Deadline on the stack and passes its cancellable to libsecret, so a call left waiting is
 * cancelled after 30 seconds. Success is judged by the GError alone, and error_text turns a
 * failure into the caller's message. The keychain object holds no state, so nothing carries over
 * between calls.
 */
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/keychain.h"

namespace zorv {

namespace {

// A locked keyring may put up a password prompt that nobody answers; no
// call may hold its worker longer than this.
constexpr std::chrono::seconds kCallLimit{30};

// Items are found by their two attributes alone, whoever stored them.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "dev.zorv.wallet.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

// A cancellable that a watchdog cancels once the limit has passed.
class Deadline {
 public:
  Deadline() : cancellable_(g_cancellable_new()), watchdog_([this] { watch(); }) {}
  // The flag is set under the mutex so that the watchdog cannot miss the wake-up between testing
  // it and going to sleep. The join comes before the unref because the watchdog may still be
  // cancelling the object.
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_one();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    // wait_for returns the flag's value, so false means the limit passed while the call was still
    // running.
    if (!wake_.wait_for(lock, kCallLimit, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
  }

  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  // Declared last because the thread starts during construction and at once uses the mutex,
  // condition and flag above, which must exist by then.
  std::thread watchdog_;
};

// Takes ownership of a non-null error and frees it, so callers must not touch it afterwards.
std::string error_text(GError* error) {
  std::string text = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                         ? "the Secret Service did not answer within " + std::to_string(kCallLimit.count()) + " seconds"
                         : std::string(error->message);
  g_error_free(error);
  return text;
}

// No bus, or nothing on it that provides the Secret Service.
bool no_secret_service(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
}

class SecretServiceKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& service,
                                                              const std::string& account) override {
    Deadline deadline;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), deadline.cancellable(), &error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(error_text(error));
    // Null without an error means that no item matched.
    if (secret == nullptr) return std::nullopt;
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  std::expected<void, std::string> set(const std::string& service, const std::string& account,
                                       const std::string& secret) override {
    Deadline deadline;
    GError* error = nullptr;
    // Service "a" and account "b" give the label "a (b)"; lookups go by the attributes, not by
    // this text.
    std::string label = service + " (" + account + ")";
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                               deadline.cancellable(), &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (error != nullptr) return std::unexpected(error_text(error));
    return {};
  }

  std::expected<void, std::string> remove(const std::string& service, const std::string& account) override {
    Deadline deadline;
    GError* error = nullptr;
    secret_password_clear_sync(schema(), deadline.cancellable(), &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    // Clearing also resets the pointer to null, so the next test falls through to success. Only
    // removal does this; get and set report the same errors.
    if (error != nullptr && no_secret_service(error)) g_clear_error(&error);
    if (error != nullptr) return std::unexpected(error_text(error));
    return {};
  }
};

}  // namespace

std::shared_ptr<Keychain> make_secret_service_keychain() { return std::make_shared<SecretServiceKeychain>(); }

}  // namespace zorv
