#include "lib/command.h"

namespace zorv {

std::vector<CommandEntry> user_commands() { return {}; }

}  // namespace zorv
