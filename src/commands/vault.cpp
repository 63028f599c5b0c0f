/*
 * Carries out the commands on stored references, each as one request to the wallet service whose
 * answer is decoded into the response type of that command. vault_commands maps command names to
 * lambdas that pull the arguments out of the CommandCall, call the function in zorv::vault and
 * turn its result into a reply. The functions share no state.
 */
#include "commands/vault.h"

#include "lib/command.h"
#include "worker_client/worker_client.h"

namespace zorv::vault {

namespace {

using json::Json;
using json::OrderedJson;

}  // namespace

std::expected<ListRefsResponse, ZorvCommandError> list_refs(const Environment& env) {
  return worker_client::decode_as<ListRefsResponse>(worker_client::get(env, "/_wallet/refs"));
}

std::expected<AddRefResponse, ZorvCommandError> add(const Environment& env, const AddRefRequest& request) {
  return worker_client::decode_as<AddRefResponse>(worker_client::post(env, "/_wallet/add", json::to_json(request)));
}

std::expected<RemoveRefResponse, ZorvCommandError> remove(const Environment& env, const std::string& ref_name) {
  // Built by hand because the one argument has no request record; with a single key the order does
  // not matter.
  OrderedJson body = OrderedJson::object();
  body["ref_name"] = ref_name;
  return worker_client::decode_as<RemoveRefResponse>(worker_client::post(env, "/_wallet/remove", body));
}

std::expected<UpdateRefResponse, ZorvCommandError> update(const Environment& env, const std::string& ref_name,
                                                          const std::string& secret_value, const RefChanges& changes) {
  // A free-form body: its keys go out in sorted order.
  Json body = Json(json::to_json(changes));
  // Added after the optional changes. RefChanges has neither key, so nothing is overwritten: with
  // only provider given, the body holds provider, ref_name and secret_value.
  body["ref_name"] = ref_name;
  body["secret_value"] = secret_value;
  return worker_client::decode_as<UpdateRefResponse>(
      worker_client::post(env, "/_wallet/update", json::to_ordered(body)));
}

std::expected<ToggleResponse, ZorvCommandError> ref_toggle(const Environment& env, const std::string& ref_name,
                                                           bool enabled) {
  // The conversion to ordered JSON keeps the order the keys have in Json, here enabled before
  // ref_name.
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
         return to_reply(vault::add(c.env(), c.record<vault::AddRefRequest>()));
       }},
      {"remove",
       [](const CommandCall& c) { return to_reply(vault::remove(c.env(), c.required<string>("ref_name"))); }},
      {"update",
       [](const CommandCall& c) {
         // Reading into locals fixes the order, ref_name first and the changes last; as arguments
         // of one call they would be read in an unspecified order.
         auto ref_name = c.required<string>("ref_name");
         auto secret_value = c.required<string>("secret_value");
         return to_reply(vault::update(c.env(), ref_name, secret_value, c.record<vault::RefChanges>()));
       }},
      {"ref_toggle",
       [](const CommandCall& c) {
         auto ref_name = c.required<string>("ref_name");
         auto enabled = c.required<bool>("enabled");
         return to_reply(vault::ref_toggle(c.env(), ref_name, enabled));
       }},
      {"ref_rename",
       [](const CommandCall& c) {
         // Both are plain strings, so the compiler would not notice them swapped; ref_rename takes
         // the old name first.
         auto old_name = c.required<string>("old_name");
         auto new_name = c.required<string>("new_name");
         return to_reply(vault::ref_rename(c.env(), old_name, new_name));
       }},
  };
}

}  // namespace zorv
