#include "lib/command.h"

namespace zorv {

std::vector<CommandEntry> grants_commands() { return {}; }

}  // namespace zorv
