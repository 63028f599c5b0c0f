#pragma once

// The Shield key chain as the browser extension runs it, written apart from
// the page's own so that each checks the other:
//   password → strong key (PBKDF2) → wrap key (HKDF) → master key (AES-GCM) → items (AES-GCM).
// The labels come from the same file the page reads (see CMakeLists.txt).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv::fake::shield {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kPbkdf2Iterations = 600000;
inline constexpr std::size_t kStrongKeyBytes = 64;
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kIvBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr const char* kHkdfInfo = "pome:garnet:silo:k5";

inline constexpr const char* kWrapLabel = ZORV_SHIELD_WRAP_LABEL;
inline constexpr const char* kItemVersion = ZORV_SHIELD_ITEM_VERSION;
inline constexpr const char* kCredentialKind = ZORV_SHIELD_CREDENTIAL_KIND;
inline constexpr const char* kDefaultProfile = ZORV_SHIELD_DEFAULT_PROFILE;

struct WrappedKey {
  std::string wrapped_key;  // base64 of ciphertext and tag
  std::string wrap_iv;      // base64 of the 12-byte IV
};

Bytes random_bytes(std::size_t n);
std::string to_base64(const Bytes& bytes);
// Nothing when the text is not standard base64.
std::optional<Bytes> from_base64(const std::string& text);
std::string to_hex(const Bytes& bytes);
// Nothing when the text is not an even run of hex digits.
std::optional<Bytes> from_hex(const std::string& text);

// The salt is the hex text when given and not empty, else SHA-256 of the user name.
Bytes strong_key(const std::string& password, const std::string& username, const std::optional<std::string>& salt_hex);
Bytes wrap_key(const Bytes& strong, const std::string& user_id);

// AES-256-GCM: ciphertext with the tag appended; nothing when the tag fails.
Bytes seal(const Bytes& key, const Bytes& iv, const Bytes& plain, const std::string& additional);
std::optional<Bytes> open(const Bytes& key, const Bytes& iv, const Bytes& sealed, const std::string& additional);

std::string wrap_data(const std::string& user_id);
std::string item_data(const std::string& kind, const std::string& profile, const std::string& domain);

WrappedKey wrap_master_key(const Bytes& master, const Bytes& wrap_key, const std::string& user_id);
std::optional<Bytes> unwrap_master_key(const WrappedKey& record, const Bytes& wrap_key, const std::string& user_id);

// base64 of IV, ciphertext and tag.
std::string encrypt_item(const Bytes& master, const std::string& plain, const std::string& kind,
                         const std::string& profile, const std::string& domain);
std::optional<std::string> decrypt_item(const Bytes& master, const std::string& item, const std::string& kind,
                                        const std::string& profile, const std::string& domain);

}  // namespace zorv::fake::shield
