/*
 * Wraps five service endpoints as typed calls and registers them as commands. A call takes the
 * environment, sends one request through worker_client and lets decode_as turn the reply into the
 * matching record or an error. Nothing is cached or stored here, so repeating a command repeats
 * its request.
 */
#include "commands/cloud.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::cloud {

namespace {

using json::OrderedJson;

}  // namespace

// Health and plans use get_public, while usage and export use get, as they concern one account.
std::expected<HealthResponse, ZorvCommandError> cloud_status(const Environment& env) {
  return worker_client::decode_as<HealthResponse>(worker_client::get_public(env, "/_wallet/health"));
}

std::expected<UsageResponse, ZorvCommandError> cloud_usage(const Environment& env) {
  return worker_client::decode_as<UsageResponse>(worker_client::get(env, "/_wallet/usage"));
}

std::expected<PlansResponse, ZorvCommandError> cloud_plans(const Environment& env) {
  return worker_client::decode_as<PlansResponse>(worker_client::get_public(env, "/_wallet/plans"));
}

std::expected<ExportResponse, ZorvCommandError> export_data(const Environment& env) {
  return worker_client::decode_as<ExportResponse>(worker_client::get(env, "/_wallet/export"));
}

std::expected<DeleteAccountResponse, ZorvCommandError> delete_account(const Environment& env,
                                                                      const std::string& password_hash) {
  OrderedJson body = OrderedJson::object();
  // The hash is sent just as the caller supplied it; no hashing happens on this side.
  body["password_hash"] = password_hash;
  return worker_client::decode_as<DeleteAccountResponse>(worker_client::post(env, "/_wallet/delete-account", body));
}

}  // namespace zorv::cloud

namespace zorv {

// No entry is marked Reach::Local, since all five contact the service.
std::vector<CommandEntry> cloud_commands() {
  return {
      {"cloud_status", [](const CommandCall& c) { return to_reply(cloud::cloud_status(c.env())); }},
      {"cloud_usage", [](const CommandCall& c) { return to_reply(cloud::cloud_usage(c.env())); }},
      {"cloud_plans", [](const CommandCall& c) { return to_reply(cloud::cloud_plans(c.env())); }},
      {"export_data", [](const CommandCall& c) { return to_reply(cloud::export_data(c.env())); }},
      {"delete_account",
       [](const CommandCall& c) {
         // The hash is read as a required argument, so deletion has no default to fall back on.
         return to_reply(cloud::delete_account(c.env(), c.required<std::string>("password_hash")));
       }},
  };
}

}  // namespace zorv
