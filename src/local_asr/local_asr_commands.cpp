#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_local_asr_commands(CommandTable& /*table*/) {}

}  // namespace velmarind
