#pragma once
// The start-up both programs share, before windows: data folder, database, state.
#include <chrono>
#include <memory>

#include "common/result.hpp"
#include "shell/app_handle.hpp"
#include "shell/app_state.hpp"

namespace velmarind {

struct CoreStart {
  std::unique_ptr<AppState> state;
  // The stored capture-hiding choice, applied by the windowed program.
  bool hide_from_capture = false;
};

// Resolves and creates the data folder, opens the database and builds AppState.
// The error is the failing step's text; the program ends with it.
Result<CoreStart> start_core(const AppHandle& app);

// How long exit waits for stopped captures to finish their teardown.
inline constexpr std::chrono::milliseconds kCaptureExitWait{1500};

// Orderly stop: the model download is cancelled and waited for, the running
// capture and recognizer are taken out and stopped. Captures get
// kCaptureExitWait to finish; false when one is still stuck in the sound
// server then: the caller must end the process without destroying what the
// handle refers to (end_process_leaving_captures).
bool stop_core(AppState& state);

// Ends the process with `status` once output is flushed, without running
// destructors: a capture thread stuck in the sound server may still wake and
// use what its handle refers to.
[[noreturn]] void end_process_leaving_captures(int status);

}  // namespace velmarind
