#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_credential_commands(CommandTable& /*table*/) {}

}  // namespace velmarind
