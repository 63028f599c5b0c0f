#include "lib/command.h"

namespace zorv {

std::vector<CommandEntry> devices_commands() { return {}; }

}  // namespace zorv
