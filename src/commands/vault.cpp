#include "lib/command.h"

namespace zorv {

std::vector<CommandEntry> vault_commands() { return {}; }

}  // namespace zorv
