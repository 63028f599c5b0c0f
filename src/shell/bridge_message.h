#pragma once

// What the page's bridge posts to the shell, read once: the text is parsed
// here, and a call's arguments travel on in the parsed document.

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "lib/command.h"

namespace zorv::shell {

// The page has mounted and takes the events held back for it.
struct PageReady {};

struct BridgeCall {
  std::string name;
  CallArguments args;  // the message's "args"; {} when it has none
};

using BridgeMessage = std::variant<PageReady, BridgeCall>;

// The message, or the refusal text for one that is not a call.
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text);

}  // namespace zorv::shell
