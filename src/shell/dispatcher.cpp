/*
 * Turns a named invocation into one reply: it looks the command up, reserves the reply's place
 * among those to the same window, decodes the arguments and runs the body on the calling thread or
 * on a worker lane. The ticket is taken before anything runs, and completing it is what hands the
 * reply over, so each path after a successful lookup must complete its ticket. Refusals travel as
 * Error values, and an exception from a body becomes an error text. Shutdown closes the lanes
 * first and waits for them last.
 */
#include "shell/dispatcher.hpp"

#include <exception>
#include <limits>
#include <memory>

#include "shell/app_state.hpp"

namespace velmarind {
namespace {

Error invalid_type(const Json& value, const char* expectation) {
  return Error{"invalid type: " + describe_json_value(value) + ", expected " + expectation};
}

Error invalid_value(const Json& value, const char* expectation) {
  return Error{"invalid value: " + describe_json_value(value) + ", expected " + expectation};
}

// Accepts the full signed range. An unsigned 9223372036854775807 still fits; one more is an
// invalid value. A fraction is not an integer to the JSON library, so 3.0 is an invalid type.
Result<std::int64_t> decode_i64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid_value(value, "i64");
    return static_cast<std::int64_t>(v);
  }
  return invalid_type(value, "i64");
}

Result<ArgValue> decode_value(const ArgSpec& spec, const Json& value) {
  switch (spec.kind) {
    case ArgKind::kInteger: {
      auto v = decode_i64(value);
      if (!v) return std::move(v).take_error();
      return ArgValue{*v};
    }
    case ArgKind::kOptionalInteger: {
      // An explicit null gives the same empty optional that decode_payload_arg returns for an
      // absent key.
      if (value.is_null()) return ArgValue{std::optional<std::int64_t>{}};
      auto v = decode_i64(value);
      if (!v) return std::move(v).take_error();
      return ArgValue{std::optional<std::int64_t>{*v}};
    }
    case ArgKind::kU32: {
      if (value.is_number_integer()) {
        // Parsed JSON stores non-negative integers unsigned; values built in code may be signed.
        bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
        // 4294967295 is the largest number that passes. 4294967296 and -1 are invalid values,
        // while 1.5 never gets here and is an invalid type.
        if (negative || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
          return invalid_value(value, "u32");
        }
        return ArgValue{static_cast<std::uint32_t>(value.get<std::uint64_t>())};
      }
      return invalid_type(value, "u32");
    }
    case ArgKind::kText:
      if (!value.is_string()) return invalid_type(value, "a string");
      return ArgValue{value.get<std::string>()};
    case ArgKind::kBoolean:
      if (!value.is_boolean()) return invalid_type(value, "a boolean");
      return ArgValue{value.get<bool>()};
    case ArgKind::kSettings: {
      auto settings = app_settings_from_json(value);
      if (!settings) return std::move(settings).take_error();
      return ArgValue{std::move(settings).value()};
    }
    // decode_args filters out the window, handle and state kinds beforehand; a direct call of
    // decode_payload_arg for one of them, with its key present, ends here.
    default:
      return Error{"not a payload argument"};
  }
}

Error refusal(const std::string& command, const std::string& key, const std::string& reason) {
  return Error{"invalid args `" + key + "` for command `" + command + "`: " + reason};
}

// A kind not listed here counts as payload. A new kind that the shell supplies itself must be
// added, or decode_args will look for it in the page's JSON.
bool from_payload(ArgKind kind) {
  return kind != ArgKind::kCallingWindow && kind != ArgKind::kAppHandle && kind != ArgKind::kAppState;
}

// Decodes every argument in row order; the first failure is the reply.
Result<Args> decode_args(const CommandSpec& spec, const Invocation& invocation) {
  Args args;
  for (const ArgSpec& arg : spec.args) {
    if (from_payload(arg.kind)) {
      auto value = decode_payload_arg(spec.name, arg, invocation.payload);
      if (!value) return refusal(spec.name, arg.key, value.error());
      args.set(arg.key, std::move(value).value());
    } else if (arg.kind == ArgKind::kCallingWindow && !invocation.caller) {
      // Refusing here keeps a body that acts on the calling window from running without one. The
      // handle and state kinds need no such test, as the dispatcher holds references to both.
      return refusal(spec.name, arg.key, "the command was not sent by a window of this program");
    }
  }
  return args;
}

// Rethrowing is how the type behind the pointer is recovered. The pointer must not be null; run
// calls this inside its handler, where an exception is current.
std::string describe_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

Result<ArgValue> decode_payload_arg(const std::string& command, const ArgSpec& spec,
                                    const std::variant<Json, BytesPayload>& payload) {
  // Even an optional argument is refused with a bytes payload. A command that takes no payload
  // arguments never calls this function, so it accepts one.
  if (std::holds_alternative<BytesPayload>(payload)) {
    return Error{"command " + command + " expected a value for key " + spec.key +
                 " but the IPC call used a bytes payload"};
  }
  const Json& object = std::get<Json>(payload);
  const Json* value = nullptr;
  // JSON that is not an object, such as an array, is treated as an object without the key.
  if (object.is_object()) {
    auto it = object.find(spec.key);
    if (it != object.end()) value = &*it;
  }
  if (!value) {
    if (spec.kind == ArgKind::kOptionalInteger) return ArgValue{std::optional<std::int64_t>{}};
    return Error{"command " + command + " missing required key " + spec.key};
  }
  return decode_value(spec, *value);
}

// The table, handle and state are held by reference and must outlive the dispatcher, whose workers
// use them until shutdown has waited for them. pool_threads sizes the general pool alone.
Dispatcher::Dispatcher(const CommandTable& table, AppHandle& app, AppState& state, std::size_t pool_threads)
    : table_(table), app_(app), state_(state), pool_(pool_threads) {}

// No cancel function is passed, so running bodies are waited for however long they take. An owner
// that wants blocking calls ended calls shutdown with one first.
Dispatcher::~Dispatcher() { shutdown(); }

void Dispatcher::shutdown(const std::function<void()>& cancel_running) {
  state_.closing = true;
  // All lanes are closed before the first wait. Going lane by lane would leave the later ones
  // accepting and starting work while the first was waited for.
  in_order_.close();
  recognizer_.close();
  pool_.close();
  // Comes after the closing, so that no queued command starts once the cancel has gone by and then
  // blocks uninterrupted.
  if (cancel_running) cancel_running();
  in_order_.shutdown();
  recognizer_.shutdown();
  pool_.shutdown();
}

Reply Dispatcher::run(const CommandSpec& spec, const Invocation& invocation) {
  auto args = decode_args(spec, invocation);
  if (!args) return std::move(args).take_error();
  // Arguments are decoded first, so a command without a body still reports bad arguments before it
  // says that it is not built.
  if (!spec.body) return Error{not_built_text(spec.name)};
  CallContext context{app_, state_, invocation.caller};
  try {
    return spec.body(*args, context);
  } catch (...) {
    // A lock the body held is poisoned by now; the caller gets a text.
    return Error{"command " + spec.name + " failed: " + describe_exception(std::current_exception())};
  }
}

bool Dispatcher::dispatch(Invocation invocation, Responder respond) {
  const CommandSpec* spec = table_.find(invocation.command);
  // No ticket has been taken and respond has not been called, so the caller is free to answer in
  // its own way.
  if (!spec) return false;
  // Only worker pool commands let later replies pass. If a slow pool command is followed by an
  // event loop one from the same window, the second reply goes out at once; after a slow in-order
  // command it would wait.
  auto ticket = order_.take(invocation.caller, spec->thread != CommandThread::kWorkerPool);
  switch (spec->thread) {
    case CommandThread::kEventLoop:
      // The body runs to its end on the calling thread, before complete takes the reply lock. Its
      // reply may still be held behind an earlier one.
      order_.complete(ticket, run(*spec, invocation), std::move(respond));
      break;
    case CommandThread::kWorkerPool:
      run_in_background(pool_, *spec, std::move(invocation), ticket, std::move(respond));
      break;
    case CommandThread::kInOrderWorker:
      run_in_background(in_order_, *spec, std::move(invocation), ticket, std::move(respond));
      break;
    case CommandThread::kRecognizerWorker:
      run_in_background(recognizer_, *spec, std::move(invocation), ticket, std::move(respond));
      break;
  }
  return true;
}

void Dispatcher::run_in_background(WorkerPool& lane, const CommandSpec& spec, Invocation invocation,
                                   ReplyOrder::Ticket ticket, Responder respond) {
  // Shared because a std::function must be copyable, and copying the lane's job should not copy
  // the payload. The job refers to the table row itself, so the row must stay in place until the
  // lane is done.
  auto shared = std::make_shared<Invocation>(std::move(invocation));
  bool queued = lane.submit(
      [this, &spec, shared, ticket, respond] { order_.complete(ticket, run(spec, *shared), respond); },
      [this, ticket, respond] { order_.complete(ticket, Error{kClosingText}, respond); });
  // A lane that refuses the job runs neither function. Without this reply a holding ticket would
  // stay open and block the window's later replies for good.
  if (!queued) order_.complete(ticket, Error{kClosingText}, std::move(respond));
}

void Dispatcher::dispatch_or_refuse(Invocation invocation, Responder respond) {
  // Name and caller are copied because the invocation is moved away before the refusal needs them.
  std::string name = invocation.command;
  std::optional<WindowLabel> caller = invocation.caller;
  if (!dispatch(std::move(invocation), respond)) reply_in_order(caller, Error{"Command " + name + " not found"}, respond);
}

void Dispatcher::reply_in_order(std::optional<WindowLabel> caller, Reply reply, Responder respond) {
  // The ticket is holding and is completed at once, so the reply waits only for earlier holding
  // ones. take has released the lock before complete acquires it.
  order_.complete(order_.take(caller, true), std::move(reply), std::move(respond));
}

}  // namespace velmarind
