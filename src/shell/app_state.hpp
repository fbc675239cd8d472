#pragma once
// State that lives for the whole run: three parts, each behind its own lock.
#include <atomic>
#include <memory>

#include "common/guarded.hpp"

namespace velmarind {

class Database;
class SystemAudioCapture;
class LocalAsrEngine;

struct AppState {
  explicit AppState(std::unique_ptr<Database> database);
  ~AppState();

  Guarded<std::unique_ptr<Database>> db;
  // Destroying a capture or an engine stops it (threads joined, streams freed).
  Guarded<std::unique_ptr<SystemAudioCapture>> capture;
  Guarded<std::unique_ptr<LocalAsrEngine>> local_asr;
  // Raised when the program begins to close: long work in a command (hashing
  // a model) asks it and gives up.
  std::atomic<bool> closing{false};
};

}  // namespace velmarind
