#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_capture_commands(CommandTable& /*table*/) {}

}  // namespace velmarind
