/*
 * Declares the reply records of the cloud commands and the calls that return them. A record's
 * fields table ties JSON keys to members, and that table drives both decoding the service's answer
 * and writing the record out again. Parts held as json::Json keep whatever structure the service
 * sent, so it can change there without a change here.
 */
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

  // The key strings are the wire names. A new member must also be listed here, or it is neither
  // read nor written.
  static constexpr auto fields =
      json::record("HealthResponse", json::field("status", &HealthResponse::status),
                   json::field("tier", &HealthResponse::tier), json::field("engine", &HealthResponse::engine),
                   json::field("components", &HealthResponse::components));
};

struct UsageResponse {
  std::string tier;
  std::string price;
  json::Json usage;
  json::Json limits;

  static constexpr auto fields =
      json::record("UsageResponse", json::field("tier", &UsageResponse::tier),
                   json::field("price", &UsageResponse::price), json::field("usage", &UsageResponse::usage),
                   json::field("limits", &UsageResponse::limits));
};

// The reply is an object with a plans key, not a bare list, hence a record with a single member.
struct PlansResponse {
  json::Json plans;

  static constexpr auto fields = json::record("PlansResponse", json::field("plans", &PlansResponse::plans));
};

// All four parts use json::field and not optional_field, which auth.h uses for values that may be
// absent.
struct ExportResponse {
  json::Json user;
  json::Json refs;
  json::Json tokens;
  json::Json audit_entries;

  static constexpr auto fields =
      json::record("ExportResponse", json::field("user", &ExportResponse::user),
                   json::field("refs", &ExportResponse::refs), json::field("tokens", &ExportResponse::tokens),
                   json::field("audit_entries", &ExportResponse::audit_entries));
};

struct DeleteAccountResponse {
  // Starts as false, so a record that was never filled in does not report a deletion.
  bool deleted = false;
  // Typed as strings, unlike the free json::Json parts above, so the reply's list has to hold
  // strings.
  std::vector<std::string> data_removed;

  static constexpr auto fields =
      json::record("DeleteAccountResponse", json::field("deleted", &DeleteAccountResponse::deleted),
                   json::field("data_removed", &DeleteAccountResponse::data_removed));
};

// These calls report failure through the expected's error side, so check it before using the
// record.
std::expected<HealthResponse, ZorvCommandError> cloud_status(const Environment& env);
std::expected<UsageResponse, ZorvCommandError> cloud_usage(const Environment& env);
std::expected<PlansResponse, ZorvCommandError> cloud_plans(const Environment& env);
std::expected<ExportResponse, ZorvCommandError> export_data(const Environment& env);
// Asks the service to delete the account; the stored session is left as it is.
std::expected<DeleteAccountResponse, ZorvCommandError> delete_account(const Environment& env,
                                                                      const std::string& password_hash);

}  // namespace zorv::cloud
