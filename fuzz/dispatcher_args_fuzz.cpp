// Argument decoding and refusals for every command of the table, on any JSON
// a page can send. Each body reads back every argument its row declares, so a
// decoded value of the wrong kind shows as a failed read (a thrown refusal).
#include <algorithm>
#include <cstdint>
#include <future>
#include <string>

#include "common/clock.hpp"
#include "fuzz_check.hpp"
#include "shell/app_handle.hpp"
#include "shell/app_state.hpp"
#include "shell/dispatcher.hpp"
#include "storage/database.hpp"
#include "support/echo_args.hpp"

using namespace velmarind;

namespace {

// Sends one invocation per input through a real dispatcher whose commands all have echoing bodies.
// The input picks the command, the calling window and the payload form, and its remaining bytes
// become the JSON, the bytes payload or an unknown command name. The reply is then checked against
// the row's declared arguments. Bodies capture this, so the harness must stay at one address.
struct Harness {
  Harness() : app(AppConfig{}, events, clock), state(nullptr), table(CommandTable::with_all_commands()) {
    for (const CommandSpec& spec : table.commands()) {
      const std::string name = spec.name;
      table.bind(name, [this, name](const Args& args, CallContext& call) -> Reply {
        // The row is looked up by name at call time, so the body does not depend on the loop's
        // reference.
        const CommandSpec& spec = *table.find(name);
        const bool takes_window = std::any_of(spec.args.begin(), spec.args.end(),
                                              [](const ArgSpec& arg) { return arg.kind == ArgKind::kCallingWindow; });
        FUZZ_CHECK(!takes_window || call.caller.has_value(), "a window command runs only with its window");
        return testing::echo_args(spec, args);
      });
    }
    dispatcher = std::make_unique<Dispatcher>(table, app, state, 1);
  }

  fuzz::TextEventSink events;
  FakeClock clock;
  AppHandle app;
  AppState state;
  CommandTable table;
  std::unique_ptr<Dispatcher> dispatcher;
};

// True when no declared argument has to come from the payload, which includes a command with no
// arguments.
bool all_bytes_payload_args(const CommandSpec& spec) {
  for (const ArgSpec& arg : spec.args) {
    if (arg.kind != ArgKind::kCallingWindow && arg.kind != ArgKind::kAppHandle && arg.kind != ArgKind::kAppState)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and shared by all inputs, so the table is not bound again on each run.
  static Harness harness;
  fuzz::InputReader input(data, size);
  const auto& commands = harness.table.commands();
  // The extra slot stands for an unknown command: with 10 commands, byte 21 gives 21 % 11 = 10,
  // which is past the last row.
  const unsigned which = input.byte() % (commands.size() + 1);
  const unsigned caller = input.byte() % 3;
  const bool bytes_payload = input.byte() & 1;
  const std::string text = input.rest();

  Invocation invocation;
  const CommandSpec* spec = which < commands.size() ? &commands[which] : nullptr;
  invocation.command = spec ? spec->name : text;
  if (caller != 0) invocation.caller = caller == 1 ? WindowLabel::kMain : WindowLabel::kCoach;
  if (bytes_payload) {
    invocation.payload = BytesPayload{text};
  } else if (spec) {
    auto parsed = parse_json(text);
    // The dispatcher takes parsed values, so text that is not JSON has nothing to test here.
    if (!parsed.ok) return 0;
    invocation.payload = std::move(parsed.value);
  }

  // The reply may arrive on another thread. Waiting on the future keeps the promise, captured by
  // reference, alive until then, and a second reply would make set_value throw.
  std::promise<Reply> replied;
  auto reply_future = replied.get_future();
  harness.dispatcher->dispatch_or_refuse(std::move(invocation), [&](Reply reply) { replied.set_value(std::move(reply)); });
  const Reply reply = reply_future.get();
  (void)to_json_text(reply.ok() ? reply.value() : Json(reply.error()));

  if (!spec) {
    // The text may spell a name of the table (then it runs with no arguments); only other names are unknown.
    if (harness.table.find(text) == nullptr)
      FUZZ_CHECK(!reply.ok() && reply.error() == "Command " + text + " not found", "an unknown name is refused by name");
    return 0;
  }
  if (reply.ok()) {
    // Success with a bytes payload is accepted only if the command needed nothing from JSON.
    FUZZ_CHECK(!bytes_payload || all_bytes_payload_args(*spec), "a bytes payload carries no JSON argument");
    return 0;
  }
  const std::string prefix = "invalid args `";
  FUZZ_CHECK(reply.error().starts_with(prefix), "every refusal names the argument");
  // Takes the text between the backticks: in "invalid args `callId` for", the key starts at 14 and
  // the closing backtick is at 20, giving six characters.
  const std::string key = reply.error().substr(prefix.size(), reply.error().find('`', prefix.size()) - prefix.size());
  bool declared = false;
  for (const ArgSpec& arg : spec->args) declared = declared || arg.key == key;
  FUZZ_CHECK(declared, "the refused argument is one of the command's");
  FUZZ_CHECK(reply.error().starts_with(prefix + key + "` for command `" + spec->name + "`: "),
             "the refusal names the command");
  FUZZ_CHECK(is_valid_utf8(reply.error()), "the refusal is UTF-8 text");
  return 0;
}
