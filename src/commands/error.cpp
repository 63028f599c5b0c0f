#include "commands/error.h"

namespace zorv {

std::string_view ZorvCommandError::code() const {
  switch (kind_) {
    case ErrorKind::RefNotFound: return "ref_not_found";
    case ErrorKind::RefAlreadyExists: return "ref_already_exists";
    case ErrorKind::InvalidInput: return "invalid_input";
    case ErrorKind::TokenNotFound: return "token_not_found";
    case ErrorKind::IoError: return "io_error";
    case ErrorKind::DeviceNotFound: return "device_not_found";
    case ErrorKind::MaxDevicesReached: return "max_devices_reached";
    case ErrorKind::TierNotAllowed: return "tier_not_allowed";
    case ErrorKind::PushTokenConflict: return "push_token_conflict";
    case ErrorKind::DeviceRoutingDisabled: return "device_routing_disabled";
    case ErrorKind::Unknown: return "unknown";
  }
  return "unknown";
}

std::string ZorvCommandError::message() const {
  switch (kind_) {
    case ErrorKind::RefNotFound: return "Ref not found: " + detail_;
    case ErrorKind::RefAlreadyExists: return "Ref already exists: " + detail_;
    case ErrorKind::InvalidInput: return "Invalid input: " + detail_;
    case ErrorKind::TokenNotFound: return "Token not found: " + detail_;
    case ErrorKind::IoError: return "I/O error: " + detail_;
    case ErrorKind::DeviceNotFound: return "Device not found: " + detail_;
    case ErrorKind::MaxDevicesReached: return "Maximum devices reached: " + detail_;
    case ErrorKind::TierNotAllowed: return "Tier not allowed: " + detail_;
    case ErrorKind::PushTokenConflict: return "Push token conflict: " + detail_;
    case ErrorKind::DeviceRoutingDisabled: return "Device routing is disabled";
    case ErrorKind::Unknown: return detail_;
  }
  return detail_;
}

std::optional<std::string> ZorvCommandError::fix_command() const {
  switch (kind_) {
    case ErrorKind::RefNotFound: return "Check available refs ('" + detail_ + "' not found).";
    case ErrorKind::RefAlreadyExists: return "Remove '" + detail_ + "' first, then re-add.";
    case ErrorKind::TokenNotFound: return "Check active tokens.";
    case ErrorKind::IoError: return "Check network connection.";
    case ErrorKind::DeviceNotFound: return "Check registered devices.";
    case ErrorKind::MaxDevicesReached: return "Revoke an existing device first.";
    case ErrorKind::TierNotAllowed: return "Upgrade your plan.";
    case ErrorKind::PushTokenConflict: return "Revoke the existing device first.";
    case ErrorKind::InvalidInput:
    case ErrorKind::DeviceRoutingDisabled:
    case ErrorKind::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

nlohmann::json ZorvCommandError::to_ipc() const {
  nlohmann::json record = nlohmann::json::object();
  record["code"] = code();
  record["message"] = message();
  auto fix = fix_command();
  record["fix_command"] = fix ? nlohmann::json(*fix) : nlohmann::json(nullptr);
  return record;
}

}  // namespace zorv
