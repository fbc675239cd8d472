#pragma once
// The start-up both programs share, before windows: data folder, database, state.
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

// Orderly stop: the running capture and recognizer are taken out and stopped.
void stop_core(AppState& state);

}  // namespace velmarind
