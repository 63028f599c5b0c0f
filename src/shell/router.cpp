#include "shell/router.h"

namespace zorv::shell {

Router::Router(std::set<std::string, std::less<>> granted, std::vector<std::unique_ptr<Plugin>> plugins,
               CommandHandler commands)
    : granted_(std::move(granted)), plugins_(std::move(plugins)), commands_(std::move(commands)) {}

bool Router::allowed(std::string_view full_name, std::string_view window_label, bool local_origin) const {
  return local_origin && window_label == kMainWindow && granted_.contains(full_name);
}

void Router::route(std::string_view name, std::string args_json, App& app, Window& window, bool local_origin,
                   Resolver resolver) const {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) {
    if (commands_) commands_(std::string(name), std::move(args_json), std::move(resolver));
    else resolver.reject_text("Command " + json::sanitize_utf8(name) + " not found");
    return;
  }
  if (!allowed(name, window.label(), local_origin)) {
    resolver.reject_text("Command " + json::sanitize_utf8(name) + " not allowed by ACL");
    return;
  }
  std::string_view rest = name.substr(prefix.size());
  auto bar = rest.find('|');
  std::string_view plugin_name = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  auto args = json::parse_strict(args_json.empty() ? std::string_view("{}") : std::string_view(args_json));
  if (!args || !args->is_object()) {
    resolver.reject_text("invalid args for command `" + std::string(command) +
                         "`: the arguments are not one JSON object");
    return;
  }
  for (const auto& plugin : plugins_) {
    if (plugin->name() != plugin_name) continue;
    plugin->handle(PluginCall{command, *args, app, window, std::move(resolver)});
    return;
  }
  resolver.reject_text("Command " + std::string(name) + " not found");
}

}  // namespace zorv::shell
