#pragma once
#include <string>
#include <vector>

#include "shell/command.hpp"

namespace velmarind {

// The 42 commands with their arguments in decode order. Bodies are bound by
// the subsystems that own them (bind_all_commands).
class CommandTable {
 public:
  static CommandTable with_all_commands();

  const CommandSpec* find(const std::string& name) const;
  const std::vector<CommandSpec>& commands() const { return commands_; }

  // The page's view of the table: each command's payload arguments in decode
  // order with their JSON kind ("i64", "u32", "string", "boolean",
  // "AppSettings" with its fields) and whether they may be absent. The front
  // end keeps it as web/src/platform/commandContract.json.
  Json describe() const;

  // Binds the body of a command of the table; throws std::logic_error for a
  // name outside the table.
  void bind(const std::string& name, CommandBody body);

 private:
  std::vector<CommandSpec> commands_;
};

// Text a command replies while its body is not part of this build.
std::string not_built_text(const std::string& command);

// Binds every body this build has.
void bind_all_commands(CommandTable& table);

}  // namespace velmarind
