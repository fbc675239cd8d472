#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_network_commands(CommandTable& /*table*/) {}

}  // namespace velmarind
