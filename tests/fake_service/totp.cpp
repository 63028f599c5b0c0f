/*
 * Makes and checks six-digit time-based codes. A random base32 secret can be handed to an app
 * through otpauth_uri; totp_code and totp_step decode it, divide the time into 30-second steps and
 * hash the step number with the key. Both go through code_for_counter, so making and checking a
 * code cannot disagree. Nothing is remembered between calls: totp_step returns the matching step
 * so that the caller can refuse a used code.
 */
#include "fake_service/totp.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace zorv::fake {

namespace {

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::int64_t kStep = 30;

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A failed draw throws, because the vector is zero-filled and would otherwise pass for random
  // bytes.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

std::string base32(const std::vector<unsigned char>& bytes) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += kBase32[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // Left-over bits are filled with zeros on the right: the single byte 0xFF gives "7", then 3 bits
  // become 11100, which is "4". A 20-byte secret is 160 bits, exactly 32 characters, and skips
  // this.
  if (bits > 0) out += kBase32[(buffer << (5 - bits)) & 31];
  return out;
}

// Authenticator apps accept lower case and ignore blanks and padding.
std::optional<std::vector<unsigned char>> from_base32(std::string_view text) {
  std::vector<unsigned char> out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == ' ' || c == '=') continue;
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    auto value = kBase32.find(upper);
    if (value == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 5) | static_cast<unsigned>(value);
    bits += 5;
    // At most 7 bits wait before 5 are added, so one byte per character is enough. Fewer than 8
    // bits left at the end are dropped.
    if (bits >= 8) {
      out.push_back(static_cast<unsigned char>((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string code_for_counter(const std::vector<unsigned char>& key, std::uint64_t counter) {
  unsigned char message[8];
  // The counter is hashed as eight bytes, most significant first, whatever the machine's byte
  // order.
  for (int i = 7; i >= 0; --i) {
    message[i] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message, sizeof message, mac, &length);
  // The low four bits of the last byte choose where to read: 0 to 15, so the four bytes end at
  // index 18 at most, inside SHA-1's 20.
  int offset = mac[length - 1] & 0x0f;
  std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                         (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                         (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  char digits[7];
  // Leading zeros belong to the code: 42 becomes "000042".
  std::snprintf(digits, sizeof digits, "%06u", binary % 1000000u);
  return digits;
}

}  // namespace

std::string new_totp_secret() { return base32(random_bytes(20)); }

std::optional<std::string> totp_code(std::string_view base32_secret, std::int64_t unix_seconds) {
  auto key = from_base32(base32_secret);
  if (!key) return std::nullopt;
  return code_for_counter(*key, static_cast<std::uint64_t>(unix_seconds / kStep));
}

std::optional<std::uint64_t> totp_step(std::string_view base32_secret, std::string_view code,
                                       std::int64_t unix_seconds) {
  auto key = from_base32(base32_secret);
  if (!key || code.size() != 6) return std::nullopt;
  auto counter = static_cast<std::uint64_t>(unix_seconds / kStep);
  // At 65 seconds the counter is 2, so the codes of steps 1, 2 and 3 pass, covering seconds 30 to
  // 119.
  for (std::uint64_t c : {counter - 1, counter, counter + 1})
    if (code_for_counter(*key, c) == code) return c;
  return std::nullopt;
}

namespace {

// Every byte but the unreserved characters of RFC 3986 as %XX.
std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string otpauth_uri(std::string_view issuer, std::string_view account, std::string_view base32_secret) {
  return "otpauth://totp/" + percent_encoded(issuer) + ":" + percent_encoded(account) + "?secret=" +
         std::string(base32_secret) + "&issuer=" + percent_encoded(issuer) + "&algorithm=SHA1&digits=6&period=30";
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string random_hex(std::size_t count) {
  std::string out;
  // An odd count rounds up and the extra digit is cut: 5 takes 3 bytes, writes 6 digits and keeps
  // 5.
  for (unsigned char b : random_bytes((count + 1) / 2)) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  out.resize(count);
  return out;
}

}  // namespace zorv::fake
