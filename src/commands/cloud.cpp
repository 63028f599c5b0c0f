#include "lib/command.h"

namespace zorv {

std::vector<CommandEntry> cloud_commands() { return {}; }

}  // namespace zorv
