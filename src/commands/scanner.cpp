#include "lib/command.h"

namespace zorv {

std::vector<CommandEntry> scanner_commands() { return {}; }

}  // namespace zorv
