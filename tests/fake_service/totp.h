#pragma once

// Time-based one-time codes as authenticator apps compute them: HMAC-SHA-1
// over 30-second steps, six digits, the shared secret in base32.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::fake {

// A fresh random secret of 20 bytes, base32 without padding.
std::string new_totp_secret();

// The code for the step holding `unix_seconds`, or nothing when the secret
// is not base32.
std::optional<std::string> totp_code(std::string_view base32_secret, std::int64_t unix_seconds);

// True when `code` is the code of the current step or of one step either
// side, the drift authenticator apps are allowed.
bool totp_accepts(std::string_view base32_secret, std::string_view code, std::int64_t unix_seconds);

// Seconds since the epoch now.
std::int64_t unix_now();

// `count` random lower-case hex digits.
std::string random_hex(std::size_t count);

}  // namespace zorv::fake
