#include "lib/command.h"

namespace zorv {

std::vector<CommandEntry> tokens_commands() { return {}; }

}  // namespace zorv
