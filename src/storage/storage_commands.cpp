#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_storage_commands(CommandTable& /*table*/) {}

}  // namespace velmarind
