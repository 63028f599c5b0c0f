#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorv {

// The one error of every backend command. The order of the kinds is the
// order of the table the page and the service agree on.
enum class ErrorKind {
  RefNotFound,
  RefAlreadyExists,
  InvalidInput,
  TokenNotFound,
  IoError,
  DeviceNotFound,
  MaxDevicesReached,
  TierNotAllowed,
  PushTokenConflict,
  DeviceRoutingDisabled,
  Unknown,
};

class ZorvCommandError {
 public:
  ZorvCommandError(ErrorKind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  static ZorvCommandError unknown(std::string message) { return {ErrorKind::Unknown, std::move(message)}; }
  static ZorvCommandError io_error(std::string detail) { return {ErrorKind::IoError, std::move(detail)}; }
  // The failure of a command whose file lives in the app's config folder
  // when no such folder can be named.
  static ZorvCommandError no_config_dir() { return unknown("No config dir"); }

  ErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  std::string_view code() const;
  // The display text: the kind's fixed prefix followed by the detail.
  std::string message() const;
  std::optional<std::string> fix_command() const;

  // The IpcError record the page receives. Its members are written in
  // ascending key order (code, fix_command, message), as the page gets any
  // free JSON value.
  nlohmann::json to_ipc() const;

  friend bool operator==(const ZorvCommandError&, const ZorvCommandError&) = default;

 private:
  ErrorKind kind_;
  std::string detail_;
};

}  // namespace zorv
