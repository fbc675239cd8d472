#pragma once
// An in-process core on a temporary data folder: state, dispatcher and a
// recording event sink, with every body this build binds.
#include <memory>
#include <optional>

#include "common/clock.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"

namespace velmarind::testing {

class CoreFixture {
 public:
  explicit CoreFixture(AppConfig config = {});
  ~CoreFixture();

  // Dispatches and waits for the reply (network commands included).
  Reply invoke(const std::string& command, const Json& args = Json::object(),
               std::optional<WindowLabel> caller = WindowLabel::kMain);
  Reply invoke(Invocation invocation);

  TempDir data_home;
  RecordingEventSink events;
  FakeClock clock;
  std::unique_ptr<AppHandle> app;
  std::unique_ptr<AppState> state;
  // Tests may bind their own bodies here; the dispatcher reads the table on every call.
  CommandTable table = CommandTable::with_all_commands();
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace velmarind::testing
