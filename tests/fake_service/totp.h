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

// The 30-second step whose code `code` is, looked for in the step holding
// `unix_seconds` and one step either side (the drift authenticator apps are
// allowed); nothing when it is none of them.
std::optional<std::uint64_t> totp_step(std::string_view base32_secret, std::string_view code,
                                       std::int64_t unix_seconds);

// The provisioning address authenticator apps read (Key Uri Format), with
// the label and the issuer percent-encoded: a name holding a blank, "?", "&"
// or "#" must not cut the secret off the address.
std::string otpauth_uri(std::string_view issuer, std::string_view account, std::string_view base32_secret);

// Seconds since the epoch now.
std::int64_t unix_now();

// `count` random lower-case hex digits.
std::string random_hex(std::size_t count);

}  // namespace zorv::fake
