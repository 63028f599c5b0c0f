/*
 * Derives the Shield's keys and seals and opens data with them, using OpenSSL's EVP calls. A
 * password passes through strong_key and wrap_key to give the key that seals the master key, and
 * the master key seals the items. Both uses share seal and open, which bind the data to a text
 * naming its owner or place, so a reader must rebuild exactly the same text. Cipher and derivation
 * calls that fail throw through check, while malformed base64 or a tag that does not match returns
 * nothing. The functions keep no state between calls.
 */
#include "fake_service/shield_keychain.h"

#include <memory>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace zorv::fake::shield {

namespace {

// Turns a failed step into an exception whose text names it: "GCM init" gives "shield key chain:
// GCM init failed". It is for faults in set-up or use, not for a wrong key, which open reports by
// returning nothing.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("shield key chain: ") + what + " failed");
}

// The pointer is good only while `text` lives and is unchanged, and the length has to be passed
// separately.
const unsigned char* data_of(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Readies a context for either direction, with key, IV and additional data loaded, so that seal
// and open differ only in what follows. The caller owns the result, which frees itself.
CipherContext gcm_context(bool encrypt, const Bytes& key, const Bytes& iv, const std::string& additional) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  check(ctx != nullptr, "cipher context");
  check(key.size() == kKeyBytes && iv.size() == kIvBytes, "key or IV size");
  // The cipher is chosen without key or IV, because the IV length must be set before the IV is
  // loaded. The two null arguments in the later call keep the cipher already chosen.
  check(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) == 1, "GCM init");
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1, "IV length");
  check(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data(), encrypt) == 1, "GCM key");
  int n = 0;
  // A null output buffer tells GCM that these bytes are authenticated but not encrypted. They must
  // go in before any message data.
  if (!additional.empty())
    check(EVP_CipherUpdate(ctx.get(), nullptr, &n, data_of(additional), static_cast<int>(additional.size())) == 1,
          "additional data");
  return ctx;
}

}  // namespace

Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  check(RAND_bytes(out.data(), static_cast<int>(n)) == 1, "random bytes");
  return out;
}

std::string to_base64(const Bytes& bytes) {
  // Three bytes become four characters, rounded up: 32 bytes give 4 * (34 / 3) = 44.
  // EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Bytes> from_base64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // Sized for the full blocks, because EVP_DecodeBlock writes three bytes for every four
  // characters even when there is padding. "AQ==" decodes to 3 bytes, of which 2 are padding,
  // leaving 1.
  Bytes out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), data_of(text), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string to_hex(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::optional<Bytes> from_hex(const std::string& text) {
  // Gives 0 to 15 for a digit in either case and -1 for anything else. "A1" thus becomes 10 * 16 +
  // 1 = 161.
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

Bytes strong_key(const std::string& password, const std::string& username, const std::optional<std::string>& salt_hex) {
  Bytes salt;
  if (salt_hex && !salt_hex->empty()) {
    auto decoded = from_hex(*salt_hex);
    // Malformed salt text throws; falling back to the user name would quietly derive a different
    // key.
    check(decoded.has_value(), "salt hex");
    salt = *decoded;
  } else {
    salt.resize(SHA256_DIGEST_LENGTH);
    // The raw 32-byte digest is the salt, not its hex text.
    SHA256(data_of(username), username.size(), salt.data());
  }
  Bytes out(kStrongKeyBytes);
  check(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          kPbkdf2Iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) == 1,
        "PBKDF2");
  return out;
}

// The user id is the HKDF salt, so two users with the same strong key still get different wrap
// keys. No mode is set, which means the usual extract and expand steps both run.
Bytes wrap_key(const Bytes& strong, const std::string& user_id) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  check(kdf != nullptr, "HKDF fetch");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
  check(ctx != nullptr, "HKDF context");
  // The parameter list holds pointers, not copies, and wants writable memory. These local copies
  // must therefore stay alive and unchanged until EVP_KDF_derive has run.
  std::string digest = "SHA256";
  std::string salt = user_id;
  std::string info = kHkdfInfo;
  Bytes key_material = strong;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key_material.data(), key_material.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(kKeyBytes);
  check(EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) == 1, "HKDF");
  return out;
}

Bytes seal(const Bytes& key, const Bytes& iv, const Bytes& plain, const std::string& additional) {
  auto ctx = gcm_context(true, key, iv, additional);
  // GCM ciphertext is as long as the plain text, so a 32-byte master key gives 48 bytes: 32 of
  // ciphertext, then the 16-byte tag.
  Bytes out(plain.size() + kTagBytes);
  int n = 0, tail = 0;
  check(EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), static_cast<int>(plain.size())) == 1, "encrypt");
  check(EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail) == 1, "encrypt final");
  // The tag exists only once the final call has run, so this must come last.
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), out.data() + plain.size()) == 1,
        "tag");
  return out;
}

std::optional<Bytes> open(const Bytes& key, const Bytes& iv, const Bytes& sealed, const std::string& additional) {
  // Returns nothing for wrong sizes, where gcm_context would throw. It also keeps the subtraction
  // below from wrapping round; exactly 16 bytes is valid and means an empty plain text.
  if (sealed.size() < kTagBytes || iv.size() != kIvBytes || key.size() != kKeyBytes) return std::nullopt;
  auto ctx = gcm_context(false, key, iv, additional);
  std::size_t length = sealed.size() - kTagBytes;
  Bytes out(length);
  int n = 0, tail = 0;
  check(EVP_DecryptUpdate(ctx.get(), out.data(), &n, sealed.data(), static_cast<int>(length)) == 1, "decrypt");
  Bytes tag(sealed.begin() + static_cast<std::ptrdiff_t>(length), sealed.end());
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1, "tag");
  // The final call compares the tags, so the expected one has to be set before it. Until it
  // succeeds, `out` holds unverified bytes and must not be returned.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return std::nullopt;
  return out;
}

// Ties a wrapped key to its user: the right wrap key with another user id still fails to open it.
std::string wrap_data(const std::string& user_id) { return std::string(kWrapLabel) + user_id; }

// Ties an item to its kind, profile and domain, so an item copied to another domain does not open.
// An empty domain adds no trailing colon. Changing this format makes items sealed earlier
// unreadable.
std::string item_data(const std::string& kind, const std::string& profile, const std::string& domain) {
  std::string data = std::string(kItemVersion) + ":" + kind + ":" + profile;
  if (!domain.empty()) data += ":" + domain;
  return data;
}

WrappedKey wrap_master_key(const Bytes& master, const Bytes& wrap_key, const std::string& user_id) {
  // GCM must not reuse an IV under the same key, so a new one is drawn for each wrapping and
  // stored beside the result.
  Bytes iv = random_bytes(kIvBytes);
  return {to_base64(seal(wrap_key, iv, master, wrap_data(user_id))), to_base64(iv)};
}

std::optional<Bytes> unwrap_master_key(const WrappedKey& record, const Bytes& wrap_key, const std::string& user_id) {
  auto sealed = from_base64(record.wrapped_key);
  auto iv = from_base64(record.wrap_iv);
  if (!sealed || !iv) return std::nullopt;
  return open(wrap_key, *iv, *sealed, wrap_data(user_id));
}

std::string encrypt_item(const Bytes& master, const std::string& plain, const std::string& kind,
                         const std::string& profile, const std::string& domain) {
  Bytes iv = random_bytes(kIvBytes);
  Bytes sealed = seal(master, iv, Bytes(plain.begin(), plain.end()), item_data(kind, profile, domain));
  // The IV goes in front, so the item carries all but the key and its labels. "note" gives 12 + 4
  // + 16 = 32 bytes, or 44 characters.
  iv.insert(iv.end(), sealed.begin(), sealed.end());
  return to_base64(iv);
}

std::optional<std::string> decrypt_item(const Bytes& master, const std::string& item, const std::string& kind,
                                        const std::string& profile, const std::string& domain) {
  auto bytes = from_base64(item);
  // 28 bytes is an item with empty plain text. Anything shorter would put the iterators below past
  // the end.
  if (!bytes || bytes->size() < kIvBytes + kTagBytes) return std::nullopt;
  Bytes iv(bytes->begin(), bytes->begin() + kIvBytes);
  Bytes sealed(bytes->begin() + kIvBytes, bytes->end());
  auto plain = open(master, iv, sealed, item_data(kind, profile, domain));
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

}  // namespace zorv::fake::shield
