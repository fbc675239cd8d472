#include "shell/startup.hpp"

#include <cstdio>
#include <cstdlib>

#include "audio_capture/system_audio_capture.hpp"
#include "local_asr/local_asr_engine.hpp"
#include "local_asr/model_download.hpp"
#include "platform/data_folder.hpp"
#include "storage/database.hpp"
#include "storage/settings_rows.hpp"

namespace velmarind {

Result<CoreStart> start_core(const AppHandle& app) {
  auto folder = app.data_folder();
  if (!folder) return std::move(folder).take_error();
  if (auto created = create_private_folder(*folder); !created) return std::move(created).take_error();
  auto database = open_database(*folder / kDatabaseFileName, app.clock());
  if (!database) return std::move(database).take_error();
  CoreStart start;
  // A failed read counts as off.
  start.hide_from_capture = read_flag_setting(*database.value(), kHideFromCaptureKey);
  start.state = std::make_unique<AppState>(std::move(database).value());
  return start;
}

bool stop_core(AppState& state) {
  const auto capture_deadline = std::chrono::steady_clock::now() + kCaptureExitWait;
  // The download worker uses the handle's event sink and HTTP client, which
  // the program destroys after this returns.
  stop_model_download();
  // A poisoned part is left alone; its contents are released with the state.
  std::unique_ptr<SystemAudioCapture> capture;
  (void)state.capture.with([&](auto& slot) -> Status {
    capture = std::move(slot);
    return {};
  });
  shutdown_system_audio_capture(std::move(capture));
  // Captures (this one and those stopped earlier) finish against a sound
  // server that may hang; one stuck past the deadline is left to the process's end.
  const bool captures_ended = wait_for_stopped_captures(capture_deadline);
  std::unique_ptr<LocalAsrEngine> engine;
  (void)state.local_asr.with([&](auto& slot) -> Status {
    engine = std::move(slot);
    return {};
  });
  engine.reset();
  return captures_ended;
}

void end_process_leaving_captures(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace velmarind
