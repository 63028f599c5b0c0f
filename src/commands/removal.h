#pragma once

// Commands that remove several things try each one and then say, in one
// text, everything that stayed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/error.h"

namespace zorv {

// Something that could not be removed, named for the user, and why.
struct Leftover {
  std::string what;
  std::string why;
};

// Removes `file` (gone already is no failure), or notes that `what` stayed:
// why the removal failed, or `no_folder` when there is no folder to find it in.
void remove_or_note(std::vector<Leftover>& left, std::string what, const std::optional<std::filesystem::path>& file,
                    std::string_view no_folder);

// Nothing when nothing stayed; otherwise an Unknown error
// "Could not remove A: why; B: why" in the order given.
std::expected<void, ZorvCommandError> removal_result(const std::vector<Leftover>& left);

}  // namespace zorv
