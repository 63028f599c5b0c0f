#include "commands/removal.h"

#include "lib/atomic_file.h"

namespace zorv {

void remove_or_note(std::vector<Leftover>& left, std::string what, const std::optional<std::filesystem::path>& file,
                    std::string_view no_folder) {
  if (!file) left.push_back({std::move(what), std::string(no_folder)});
  else if (auto removed = remove_file(*file); !removed) left.push_back({std::move(what), removed.error()});
}

std::expected<void, ZorvCommandError> removal_result(const std::vector<Leftover>& left) {
  if (left.empty()) return {};
  std::string message = "Could not remove ";
  for (std::size_t i = 0; i < left.size(); ++i) message += (i == 0 ? "" : "; ") + left[i].what + ": " + left[i].why;
  return std::unexpected(ZorvCommandError::unknown(message));
}

}  // namespace zorv
