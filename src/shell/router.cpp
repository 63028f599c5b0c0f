/*
 * Sends each named request down one of two paths. A name without the platform prefix goes straight
 * to the command handler. One with it must pass the capability check, is split into plugin and
 * command, and reaches the first plugin of that name with its arguments read.
 */
#include "shell/router.h"

#include <memory>
#include <utility>

#include "lib/refusal.h"

namespace zorv::shell {

Router::Router(std::set<std::string, std::less<>> granted, std::vector<std::unique_ptr<Plugin>> plugins,
               CommandHandler commands)
    : granted_(std::move(granted)), plugins_(std::move(plugins)), commands_(std::move(commands)) {}

bool Router::allowed(std::string_view full_name, std::string_view window_label, bool local_origin) const {
  // The set holds full names, prefix and bar included, and is matched exactly, so granting one
  // command of a plugin grants no other.
  return local_origin && window_label == kMainWindow && granted_.contains(full_name);
}

void Router::route(std::string_view name, CallArguments args, App& app, Window& window, bool local_origin,
                   Resolver resolver) const {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) {
    if (commands_) commands_(std::string(name), std::move(args), std::move(resolver));
    else resolver.reject_text(refusal::not_found(name));
    return;
  }
  if (!allowed(name, window.label(), local_origin)) {
    resolver.reject_text(refusal::not_allowed(name));
    return;
  }
  std::string_view rest = name.substr(prefix.size());
  auto bar = rest.find('|');
  // "plugin:shell|open" gives "shell" and "open". Without a bar, npos + 1 wraps to 0, so both
  // parts are the whole rest.
  std::string_view plugin_name = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  // The resolver stays here too, so a plugin that throws before it answered
  // is still answered; one that answered is not answered twice.
  auto answered = std::make_shared<bool>(false);
  // All three wrappers share one flag, so an answer through one silences the others. The flag is
  // set before the answer runs.
  auto once = [answered](auto answer) {
    return [answered, answer = std::move(answer)](std::string text) {
      if (std::exchange(*answered, true)) return;
      answer(std::move(text));
    };
  };
  Resolver guarded{once(resolver.resolve), once(resolver.reject), once(resolver.reject_text)};
  answer_call(command, args, guarded, [&](const json::Json& value) {
    for (const auto& plugin : plugins_) {
      if (plugin->name() != plugin_name) continue;
      plugin->handle(PluginCall{command, value, app, window, guarded});
      return;
    }
    guarded.reject_text(refusal::not_found(name));
  });
}

}  // namespace zorv::shell
