#pragma once
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "common/json.hpp"
#include "shell/command.hpp"
#include "shell/command_table.hpp"

namespace velmarind {

class WorkerPool;

// The page sent raw bytes instead of a JSON argument object.
struct BytesPayload {
  std::string bytes;
};

struct Invocation {
  std::string command;
  std::variant<Json, BytesPayload> payload = Json::object();
  // Set by the shell from the sending view. Commands that act on the calling
  // window are refused without it.
  std::optional<WindowLabel> caller;
};

// One-shot; may be called from a worker thread for the network commands.
using Responder = std::function<void(Reply)>;

// Decodes one argument of the payload; the error is the refusal reason.
Result<ArgValue> decode_payload_arg(const std::string& command, const ArgSpec& spec,
                                    const std::variant<Json, BytesPayload>& payload);

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppHandle& app, AppState& state, WorkerPool& pool);

  // False for a name outside the table: nothing is replied (see dispatch_or_refuse).
  bool dispatch(Invocation invocation, Responder respond);

  // Dispatches, and replies "Command {name} not found" for an unknown name.
  void dispatch_or_refuse(Invocation invocation, Responder respond);

 private:
  Reply run(const CommandSpec& spec, const Invocation& invocation);

  const CommandTable& table_;
  AppHandle& app_;
  AppState& state_;
  WorkerPool& pool_;
};

}  // namespace velmarind
