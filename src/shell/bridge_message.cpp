/*
 * Sorts one posted text into a ready notice, a command call or a refusal.
 */
#include "shell/bridge_message.h"

#include <utility>

#include "lib/refusal.h"

namespace zorv::shell {

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
  auto message = json::parse(text);
  if (!message) return std::unexpected(refusal::bridge_unparsable(message.error()));
  if (!message->value.is_object()) return std::unexpected(refusal::bridge_not_an_object());
  // Tested before "cmd", and by presence alone: {"ready":false,"cmd":"x"} still counts as ready.
  if (message->value.contains("ready")) return PageReady{};
  auto name = message->value.find("cmd");
  if (name == message->value.end() || !name->is_string()) return std::unexpected(refusal::bridge_without_name());
  // Copied out first, because the next line moves the whole document into the arguments.
  std::string command = name->get<std::string>();
  return BridgeCall{std::move(command), CallArguments(std::move(*message), "args")};
}

}  // namespace zorv::shell
