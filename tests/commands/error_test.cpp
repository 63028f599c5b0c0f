/*
 * Checks how an error kind and its detail become the code, message and hint the page receives, by
 * calling ZorvCommandError directly with no service or session.
 */
#include "commands/error.h"

#include <gtest/gtest.h>

#include "lib/json.h"

namespace zorv {
namespace {

// One kind with the detail passed to the constructor and the full JSON text expected from it.
struct ErrorCase {
  ErrorKind kind;
  std::string detail;
  std::string ipc;  // the IpcError as the page receives it
};

// The detail normally follows a fixed prefix in the message. The two ref kinds also put it in the
// hint, unescaped: o'neil gives "Remove 'o'neil' first". DeviceRoutingDisabled drops the detail
// altogether.
TEST(ZorvCommandError, EveryKindHasItsCodeTextAndHint) {
  const ErrorCase cases[] = {
      {ErrorKind::RefNotFound, "stripe-live",
       R"({"code":"ref_not_found","fix_command":"Check available refs ('stripe-live' not found).","message":"Ref not found: stripe-live"})"},
      {ErrorKind::RefAlreadyExists, "o'neil",
       R"({"code":"ref_already_exists","fix_command":"Remove 'o'neil' first, then re-add.","message":"Ref already exists: o'neil"})"},
      {ErrorKind::InvalidInput, "bad", R"({"code":"invalid_input","fix_command":null,"message":"Invalid input: bad"})"},
      {ErrorKind::TokenNotFound, "t1",
       R"({"code":"token_not_found","fix_command":"Check active tokens.","message":"Token not found: t1"})"},
      {ErrorKind::IoError, "Failed to read settings: x",
       R"({"code":"io_error","fix_command":"Check network connection.","message":"I/O error: Failed to read settings: x"})"},
      {ErrorKind::DeviceNotFound, "d",
       R"({"code":"device_not_found","fix_command":"Check registered devices.","message":"Device not found: d"})"},
      {ErrorKind::MaxDevicesReached, "3",
       R"({"code":"max_devices_reached","fix_command":"Revoke an existing device first.","message":"Maximum devices reached: 3"})"},
      {ErrorKind::TierNotAllowed, "free",
       R"({"code":"tier_not_allowed","fix_command":"Upgrade your plan.","message":"Tier not allowed: free"})"},
      {ErrorKind::PushTokenConflict, "p",
       R"({"code":"push_token_conflict","fix_command":"Revoke the existing device first.","message":"Push token conflict: p"})"},
      {ErrorKind::DeviceRoutingDisabled, "ignored",
       R"({"code":"device_routing_disabled","fix_command":null,"message":"Device routing is disabled"})"},
      {ErrorKind::Unknown, "", R"({"code":"unknown","fix_command":null,"message":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ipc);
    // Compared as text, so key order counts and a missing hint must appear as null, not as an
    // absent key.
    EXPECT_EQ(json::dump(ZorvCommandError(c.kind, c.detail).to_ipc()), c.ipc);
  }
}

// This kind adds no prefix, so callers such as decode_as write their own, like "Parse error: ",
// into the detail.
TEST(ZorvCommandError, UnknownMessageIsTheDetailAlone) {
  auto e = ZorvCommandError::unknown("Network error: refused");
  EXPECT_EQ(e.message(), "Network error: refused");
  EXPECT_EQ(e.code(), "unknown");
  // The accessor gives an empty value here, which to_ipc() writes as null.
  EXPECT_FALSE(e.fix_command());
}

}  // namespace
}  // namespace zorv
