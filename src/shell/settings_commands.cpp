#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_settings_commands(CommandTable& /*table*/) {}

}  // namespace velmarind
