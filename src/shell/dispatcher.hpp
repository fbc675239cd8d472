#pragma once
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "common/json.hpp"
#include "shell/command.hpp"
#include "shell/command_table.hpp"
#include "shell/reply_order.hpp"
#include "shell/worker_pool.hpp"

namespace velmarind {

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

// One-shot; may be called from a worker thread. Must only hand the reply on
// (queue it), never wait.
using Responder = std::function<void(Reply)>;

// The reply to a command that was still queued when the program began to close.
inline constexpr const char* kClosingText = "The program is closing: the command did not run.";

// Decodes one argument of the payload; the error is the refusal reason.
Result<ArgValue> decode_payload_arg(const std::string& command, const ArgSpec& spec,
                                    const std::variant<Json, BytesPayload>& payload);

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppHandle& app, AppState& state, std::size_t pool_threads = 8);
  ~Dispatcher();

  // False for a name outside the table: nothing is replied (see dispatch_or_refuse).
  bool dispatch(Invocation invocation, Responder respond);

  // Dispatches, and replies "Command {name} not found" for an unknown name.
  void dispatch_or_refuse(Invocation invocation, Responder respond);

  // A reply that runs no command (a refused message, the bridge's emit and
  // drag): handed on at once, yet behind the earlier replies to the same window.
  void reply_in_order(std::optional<WindowLabel> caller, Reply reply, Responder respond);

  // Raises AppState::closing, answers queued background commands
  // kClosingText, then `cancel_running` ends the blocking calls of those that
  // run (for instance LinuxPlatform::cancel_all), then they are waited for.
  // Later commands are answered kClosingText too.
  void shutdown(const std::function<void()>& cancel_running = {});

 private:
  Reply run(const CommandSpec& spec, const Invocation& invocation);
  void run_in_background(WorkerPool& lane, const CommandSpec& spec, Invocation invocation, ReplyOrder::Ticket ticket,
                         Responder respond);

  const CommandTable& table_;
  AppHandle& app_;
  AppState& state_;
  ReplyOrder order_;
  WorkerPool pool_;
  WorkerPool in_order_{1};
  WorkerPool recognizer_{1};
};

}  // namespace velmarind
