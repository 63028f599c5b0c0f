#pragma once

#include <string_view>

namespace zorv::shell {

// The name of the script message handler the page's bridge talks to.
inline constexpr std::string_view kBridgeHandler = "zorv";

// Runs at document start in the top frame, before any page script: defines
// window.zorv (invoke, listen, ready) and the drag strip behaviour.
//
// Every native reply is a string whose first character says what it is:
// "r" + result JSON, "e" + IpcError JSON, or "t" + the shell's plain
// refusal text. Results are parsed here so records keep their member order.
std::string_view bridge_script();

}  // namespace zorv::shell
