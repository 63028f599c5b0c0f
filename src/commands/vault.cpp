#include "commands/vault.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::vault {

namespace {

using json::FieldReader;
using json::Json;
using json::OrderedJson;

}  // namespace

OrderedJson AddRefRequest::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["ref_name"] = ref_name;
  o["secret_value"] = secret_value;
  o["provider"] = provider;
  o["upstream_url"] = upstream_url;
  o["inject_method"] = inject_method;
  json::put_if(o, "inject_header", inject_header);
  json::put_if(o, "inject_format", inject_format);
  if (extra_headers) o["extra_headers"] = json::to_ordered(Json(*extra_headers));
  json::put_if(o, "refresh_token", refresh_token);
  if (refresh_config) o["refresh_config"] = json::to_ordered(*refresh_config);
  json::put_if(o, "route_via_device", route_via_device);
  json::put_if(o, "route_device_id", route_device_id);
  return o;
}

std::expected<AddRefResponse, std::string> AddRefResponse::from_json(const Json& j) {
  AddRefResponse out;
  FieldReader r(j, "AddRefResponse");
  r.required("ref_name", out.ref_name).required("zorvw_token", out.zorvw_token);
  return r.finish(std::move(out));
}

OrderedJson AddRefResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["ref_name"] = ref_name;
  o["zorvw_token"] = zorvw_token;
  return o;
}

std::expected<RemoveRefResponse, std::string> RemoveRefResponse::from_json(const Json& j) {
  RemoveRefResponse out;
  FieldReader r(j, "RemoveRefResponse");
  r.required("removed", out.removed).required("tokens_revoked", out.tokens_revoked);
  return r.finish(std::move(out));
}

OrderedJson RemoveRefResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["removed"] = removed;
  o["tokens_revoked"] = tokens_revoked;
  return o;
}

std::expected<UpdateRefResponse, std::string> UpdateRefResponse::from_json(const Json& j) {
  UpdateRefResponse out;
  FieldReader r(j, "UpdateRefResponse");
  r.required("updated", out.updated).required("ref_name", out.ref_name);
  return r.finish(std::move(out));
}

OrderedJson UpdateRefResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["updated"] = updated;
  o["ref_name"] = ref_name;
  return o;
}

std::expected<RefEntry, std::string> RefEntry::from_json(const Json& j) {
  RefEntry out;
  FieldReader r(j, "RefEntry");
  r.required("token_id", out.token_id).required("expires", out.expires);
  return r.finish(std::move(out));
}

OrderedJson RefEntry::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["token_id"] = token_id;
  o["expires"] = expires;
  return o;
}

std::expected<ListRefsResponse, std::string> ListRefsResponse::from_json(const Json& j) {
  ListRefsResponse out;
  FieldReader r(j, "ListRefsResponse");
  r.required("refs", out.refs).required("tier", out.tier).required("limits", out.limits);
  return r.finish(std::move(out));
}

OrderedJson ListRefsResponse::to_json() const {
  OrderedJson refs_out = OrderedJson::object();
  for (const auto& [name, entry] : refs) refs_out[name] = entry.to_json();
  OrderedJson o = OrderedJson::object();
  o["refs"] = std::move(refs_out);
  o["tier"] = tier;
  o["limits"] = json::to_ordered(limits);
  return o;
}

std::expected<ToggleResponse, std::string> ToggleResponse::from_json(const Json& j) {
  ToggleResponse out;
  FieldReader r(j, "ToggleResponse");
  r.required("ref_name", out.ref_name).required("enabled", out.enabled).required("toggled_at", out.toggled_at);
  return r.finish(std::move(out));
}

OrderedJson ToggleResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["ref_name"] = ref_name;
  o["enabled"] = enabled;
  o["toggled_at"] = toggled_at;
  return o;
}

std::expected<RenameResponse, std::string> RenameResponse::from_json(const Json& j) {
  RenameResponse out;
  FieldReader r(j, "RenameResponse");
  r.required("old_name", out.old_name)
      .required("new_name", out.new_name)
      .required("zorvw_token", out.zorvw_token)
      .required("tokens_revoked", out.tokens_revoked)
      .required("grants_revoked", out.grants_revoked);
  return r.finish(std::move(out));
}

OrderedJson RenameResponse::to_json() const {
  OrderedJson o = OrderedJson::object();
  o["old_name"] = old_name;
  o["new_name"] = new_name;
  o["zorvw_token"] = zorvw_token;
  o["tokens_revoked"] = tokens_revoked;
  o["grants_revoked"] = grants_revoked;
  return o;
}

std::expected<ListRefsResponse, ZorvCommandError> list_refs(const Environment& env) {
  return worker_client::decode_as<ListRefsResponse>(worker_client::get(env, "/_wallet/refs"));
}

std::expected<AddRefResponse, ZorvCommandError> add(const Environment& env, const AddRefRequest& request) {
  return worker_client::decode_as<AddRefResponse>(worker_client::post(env, "/_wallet/add", request.to_json()));
}

std::expected<RemoveRefResponse, ZorvCommandError> remove(const Environment& env, const std::string& ref_name) {
  OrderedJson body = OrderedJson::object();
  body["ref_name"] = ref_name;
  return worker_client::decode_as<RemoveRefResponse>(worker_client::post(env, "/_wallet/remove", body));
}

std::expected<UpdateRefResponse, ZorvCommandError> update(const Environment& env, const std::string& ref_name,
                                                          const std::string& secret_value, const RefChanges& changes) {
  // A free-form body: its keys go out in sorted order.
  Json body = {{"ref_name", ref_name}, {"secret_value", secret_value}};
  if (changes.provider) body["provider"] = *changes.provider;
  if (changes.upstream_url) body["upstream_url"] = *changes.upstream_url;
  if (changes.inject_method) body["inject_method"] = *changes.inject_method;
  return worker_client::decode_as<UpdateRefResponse>(
      worker_client::post(env, "/_wallet/update", json::to_ordered(body)));
}

std::expected<ToggleResponse, ZorvCommandError> ref_toggle(const Environment& env, const std::string& ref_name,
                                                           bool enabled) {
  Json body = {{"enabled", enabled}, {"ref_name", ref_name}};
  return worker_client::decode_as<ToggleResponse>(
      worker_client::post(env, "/_wallet/ref/toggle", json::to_ordered(body)));
}

std::expected<RenameResponse, ZorvCommandError> ref_rename(const Environment& env, const std::string& old_name,
                                                           const std::string& new_name) {
  Json body = {{"new_name", new_name}, {"old_name", old_name}};
  return worker_client::decode_as<RenameResponse>(
      worker_client::post(env, "/_wallet/ref/rename", json::to_ordered(body)));
}

}  // namespace zorv::vault

namespace zorv {

std::vector<CommandEntry> vault_commands() {
  using std::string;
  return {
      {"list_refs", [](const CommandCall& c) { return to_reply(vault::list_refs(c.env())); }},
      {"add",
       [](const CommandCall& c) {
         vault::AddRefRequest r;
         r.ref_name = c.required<string>("ref_name");
         r.secret_value = c.required<string>("secret_value");
         r.provider = c.required<string>("provider");
         r.upstream_url = c.required<string>("upstream_url");
         r.inject_method = c.required<string>("inject_method");
         r.inject_header = c.optional<string>("inject_header");
         r.inject_format = c.optional<string>("inject_format");
         r.extra_headers = c.optional<std::map<string, string>>("extra_headers");
         r.refresh_token = c.optional<string>("refresh_token");
         r.refresh_config = c.optional<json::Json>("refresh_config");
         r.route_via_device = c.optional<bool>("route_via_device");
         r.route_device_id = c.optional<string>("route_device_id");
         return to_reply(vault::add(c.env(), r));
       }},
      {"remove",
       [](const CommandCall& c) { return to_reply(vault::remove(c.env(), c.required<string>("ref_name"))); }},
      {"update",
       [](const CommandCall& c) {
         auto ref_name = c.required<string>("ref_name");
         auto secret_value = c.required<string>("secret_value");
         vault::RefChanges changes;
         changes.provider = c.optional<string>("provider");
         changes.upstream_url = c.optional<string>("upstream_url");
         changes.inject_method = c.optional<string>("inject_method");
         return to_reply(vault::update(c.env(), ref_name, secret_value, changes));
       }},
      {"ref_toggle",
       [](const CommandCall& c) {
         auto ref_name = c.required<string>("ref_name");
         auto enabled = c.required<bool>("enabled");
         return to_reply(vault::ref_toggle(c.env(), ref_name, enabled));
       }},
      {"ref_rename",
       [](const CommandCall& c) {
         auto old_name = c.required<string>("old_name");
         auto new_name = c.required<string>("new_name");
         return to_reply(vault::ref_rename(c.env(), old_name, new_name));
       }},
  };
}

}  // namespace zorv
