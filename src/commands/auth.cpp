#include "lib/command.h"

namespace zorv {

std::vector<CommandEntry> auth_commands() { return {}; }

}  // namespace zorv
