#pragma once

// The plain texts with which a request from the page is turned away before
// any command answers it. The page shows a plain text as it stands, so each
// wording is built here and nowhere else.

#include <string>
#include <string_view>

#include "lib/json.h"

namespace zorv::refusal {

// A name that neither the command table nor a plugin takes.
inline std::string not_found(std::string_view name) { return "Command " + json::sanitize_utf8(name) + " not found"; }

// A platform command that the page capability does not grant.
inline std::string not_allowed(std::string_view full_name) {
  return "Command " + json::sanitize_utf8(full_name) + " not allowed by ACL";
}

inline std::string arguments_not_an_object(std::string_view command) {
  return "invalid args for command `" + std::string(command) + "`: the arguments are not one JSON object";
}

// One argument that could not be taken out of the call, and why.
inline std::string invalid_argument(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

inline std::string missing_argument(std::string_view command, std::string_view key) {
  return invalid_argument(command, key,
                          "command " + std::string(command) + " missing required key " + std::string(key));
}

// A bridge message the shell cannot read as a call.
inline std::string bridge_not_text() { return "The bridge expects a JSON text"; }
inline std::string bridge_not_an_object() { return "The bridge expects a JSON object"; }
inline std::string bridge_unparsable(std::string_view reason) {
  return "The bridge expects a JSON object: " + std::string(reason);
}
inline std::string bridge_without_name() { return "The bridge expects a command name"; }

}  // namespace zorv::refusal
