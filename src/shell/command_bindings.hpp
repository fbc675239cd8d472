#pragma once
// Each subsystem binds the bodies of its own commands.
#include "shell/command_table.hpp"

namespace velmarind {

void bind_settings_commands(CommandTable& table);    // shell/settings_commands.cpp
void bind_window_commands(CommandTable& table);      // shell/window_commands.cpp
void bind_credential_commands(CommandTable& table);  // shell/credential_commands.cpp
void bind_network_commands(CommandTable& table);     // shell/network_commands.cpp
void bind_storage_commands(CommandTable& table);     // storage/storage_commands.cpp
void bind_capture_commands(CommandTable& table);     // audio_capture/capture_commands.cpp
void bind_local_asr_commands(CommandTable& table);   // local_asr/local_asr_commands.cpp

}  // namespace velmarind
