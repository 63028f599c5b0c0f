#include "commands/removal.h"

namespace zorv {

std::expected<void, ZorvCommandError> removal_result(const std::vector<Leftover>& left) {
  if (left.empty()) return {};
  std::string message = "Could not remove ";
  for (std::size_t i = 0; i < left.size(); ++i) message += (i == 0 ? "" : "; ") + left[i].what + ": " + left[i].why;
  return std::unexpected(ZorvCommandError::unknown(message));
}

}  // namespace zorv
