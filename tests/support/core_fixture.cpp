/*
 * Starts a core on the fixture's own clock, event sink and folder, and turns each dispatched
 * command into a blocking call that waits on a future until the reply callback fulfils it.
 */
#include "support/core_fixture.hpp"

#include <future>
#include <stdexcept>

namespace velmarind::testing {

CoreFixture::CoreFixture(AppConfig config) {
  if (!config.data_folder_override) config.data_folder_override = data_home.path() / "com.halvyn.velmarind";
  app = std::make_unique<AppHandle>(config, events, clock);
  auto started = start_core(*app);
  if (!started) throw std::runtime_error("start_core: " + started.error());
  state = std::move(started->state);
  bind_all_commands(table);
  dispatcher = std::make_unique<Dispatcher>(table, *app, *state, 4);
}

CoreFixture::~CoreFixture() {
  // The dispatcher was built over the state, so it shuts down before the core stops.
  dispatcher->shutdown();
  stop_core(*state);
}

Reply CoreFixture::invoke(const std::string& command, const Json& args, std::optional<WindowLabel> caller) {
  Invocation invocation;
  invocation.command = command;
  invocation.payload = args;
  invocation.caller = caller;
  return invoke(std::move(invocation));
}

Reply CoreFixture::invoke(Invocation invocation) {
  // Shared because a std::promise cannot be copied, while a callback that holds a pointer to it
  // can.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  dispatcher->dispatch_or_refuse(std::move(invocation), [promise](Reply reply) { promise->set_value(std::move(reply)); });
  return future.get();
}

}  // namespace velmarind::testing
