/*
 * Fills in a table's bodies through one binder per subsystem; the table must already hold its
 * rows, since bind throws for an unknown name.
 */
#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_all_commands(CommandTable& table) {
  bind_settings_commands(table);
  bind_window_commands(table);
  bind_credential_commands(table);
  bind_network_commands(table);
  bind_storage_commands(table);
  bind_capture_commands(table);
  bind_local_asr_commands(table);
}

}  // namespace velmarind
