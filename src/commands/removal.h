#pragma once

// Commands that remove several things try each one and then say, in one
// text, everything that stayed.

#include <expected>
#include <string>
#include <vector>

#include "commands/error.h"

namespace zorv {

// Something that could not be removed, named for the user, and why.
struct Leftover {
  std::string what;
  std::string why;
};

// Nothing when nothing stayed; otherwise an Unknown error
// "Could not remove A: why; B: why" in the order given.
std::expected<void, ZorvCommandError> removal_result(const std::vector<Leftover>& left);

}  // namespace zorv
