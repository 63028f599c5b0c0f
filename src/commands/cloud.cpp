#include "commands/cloud.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::cloud {

namespace {

using json::FieldReader;
using json::Json;
using json::OrderedJson;

}  // namespace

std::expected<HealthResponse, std::string> HealthResponse::from_json(const Json& j) {
  HealthResponse out;
  FieldReader r(j, "HealthResponse");
  r.required("status", out.status)
      .required("tier", out.tier)
      .required("engine", out.engine)
      .required("components", out.components);
  return r.finish(std::move(out));
}

OrderedJson HealthResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["status"] = status;
  o["tier"] = tier;
  o["engine"] = engine;
  o["components"] = json::to_ordered(components);
  return o;
}

std::expected<UsageResponse, std::string> UsageResponse::from_json(const Json& j) {
  UsageResponse out;
  FieldReader r(j, "UsageResponse");
  r.required("tier", out.tier).required("price", out.price).required("usage", out.usage).required("limits", out.limits);
  return r.finish(std::move(out));
}

OrderedJson UsageResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["tier"] = tier;
  o["price"] = price;
  o["usage"] = json::to_ordered(usage);
  o["limits"] = json::to_ordered(limits);
  return o;
}

std::expected<PlansResponse, std::string> PlansResponse::from_json(const Json& j) {
  PlansResponse out;
  FieldReader r(j, "PlansResponse");
  r.required("plans", out.plans);
  return r.finish(std::move(out));
}

OrderedJson PlansResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["plans"] = json::to_ordered(plans);
  return o;
}

std::expected<ExportResponse, std::string> ExportResponse::from_json(const Json& j) {
  ExportResponse out;
  FieldReader r(j, "ExportResponse");
  r.required("user", out.user)
      .required("refs", out.refs)
      .required("tokens", out.tokens)
      .required("audit_entries", out.audit_entries);
  return r.finish(std::move(out));
}

OrderedJson ExportResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["user"] = json::to_ordered(user);
  o["refs"] = json::to_ordered(refs);
  o["tokens"] = json::to_ordered(tokens);
  o["audit_entries"] = json::to_ordered(audit_entries);
  return o;
}

std::expected<DeleteAccountResponse, std::string> DeleteAccountResponse::from_json(const Json& j) {
  DeleteAccountResponse out;
  FieldReader r(j, "DeleteAccountResponse");
  r.required("deleted", out.deleted).required("data_removed", out.data_removed);
  return r.finish(std::move(out));
}

OrderedJson DeleteAccountResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["deleted"] = deleted;
  o["data_removed"] = data_removed;
  return o;
}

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
  body["password_hash"] = password_hash;
  return worker_client::decode_as<DeleteAccountResponse>(worker_client::post(env, "/_wallet/delete-account", body));
}

}  // namespace zorv::cloud

namespace zorv {

std::vector<CommandEntry> cloud_commands() {
  return {
      {"cloud_status", [](const CommandCall& c) { return to_reply(cloud::cloud_status(c.env())); }},
      {"cloud_usage", [](const CommandCall& c) { return to_reply(cloud::cloud_usage(c.env())); }},
      {"cloud_plans", [](const CommandCall& c) { return to_reply(cloud::cloud_plans(c.env())); }},
      {"export_data", [](const CommandCall& c) { return to_reply(cloud::export_data(c.env())); }},
      {"delete_account",
       [](const CommandCall& c) {
         return to_reply(cloud::delete_account(c.env(), c.required<std::string>("password_hash")));
       }},
  };
}

}  // namespace zorv
