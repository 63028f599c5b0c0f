#pragma once

// The service's health and plans, the account's usage, its data export and
// its deletion. Pass-through fields are handed on without being looked at.

#include <expected>
#include <string>
#include <vector>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"

namespace zorv::cloud {

struct HealthResponse {
  std::string status;
  std::string tier;
  std::string engine;
  json::Json components;

  static std::expected<HealthResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct UsageResponse {
  std::string tier;
  std::string price;
  json::Json usage;
  json::Json limits;

  static std::expected<UsageResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct PlansResponse {
  json::Json plans;

  static std::expected<PlansResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct ExportResponse {
  json::Json user;
  json::Json refs;
  json::Json tokens;
  json::Json audit_entries;

  static std::expected<ExportResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

struct DeleteAccountResponse {
  bool deleted = false;
  std::vector<std::string> data_removed;

  static std::expected<DeleteAccountResponse, std::string> from_json(const json::Json& j);
  json::OrderedJson to_json() const;
};

std::expected<HealthResponse, ZorvCommandError> cloud_status(const Environment& env);
std::expected<UsageResponse, ZorvCommandError> cloud_usage(const Environment& env);
std::expected<PlansResponse, ZorvCommandError> cloud_plans(const Environment& env);
std::expected<ExportResponse, ZorvCommandError> export_data(const Environment& env);
// Asks the service to delete the account; the stored session is left as it is.
std::expected<DeleteAccountResponse, ZorvCommandError> delete_account(const Environment& env,
                                                                      const std::string& password_hash);

}  // namespace zorv::cloud
