#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_window_commands(CommandTable& /*table*/) {}

}  // namespace velmarind
