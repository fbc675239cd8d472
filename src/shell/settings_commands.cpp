/*
 * Connects the settings commands to the database: one turns the stored rows into JSON, the other
 * writes the settings argument that the dispatcher has already decoded and checked.
 */
#include "shell/command_bindings.hpp"
#include "storage/db_command.hpp"
#include "storage/settings_rows.hpp"

namespace velmarind {

void bind_settings_commands(CommandTable& table) {
  table.bind("get_settings", [](const Args&, CallContext& c) -> Reply {
    return with_database(c.state, [](Database& db) { return reply_from(read_settings(db), app_settings_to_json); });
  });
  table.bind("save_settings", [](const Args& a, CallContext& c) -> Reply {
    return with_database(c.state, [&](Database& db) { return reply_from(write_settings(db, a.settings("settings"))); });
  });
}

}  // namespace velmarind
