#pragma once
// The application handle given to command bodies: configuration, event
// delivery, clock, the data folder and the platform seams.
#include <filesystem>

#include "common/clock.hpp"
#include "common/event_sink.hpp"
#include "common/result.hpp"
#include "shell/app_config.hpp"

namespace velmarind {

// Platform seams; each is owned by the program (or the host, or a test) and
// outlives the handle. A seam a build lacks stays null.
class WindowHost;             // shell: the two windows
class Launcher;               // shell: opening addresses in the user's browser
class Keyring;                // platform: service keys
class HttpClient;             // platform: blocking HTTP(S)
class LoopbackDeviceFactory;  // audio_capture: playback capture devices
class RecognizerFactory;      // local_asr: the recognizer engine

class AppHandle {
 public:
  AppHandle(AppConfig config, EventSink& events, const Clock& clock)
      : config_(std::move(config)), events_(&events), clock_(clock) {}

  const AppConfig& config() const { return config_; }
  EventSink& events() const { return *events_; }

  // The same handle, its events delivered through `events` (which must outlive it).
  AppHandle with_events(EventSink& events) const {
    AppHandle copy(*this);
    copy.events_ = &events;
    return copy;
  }
  const Clock& clock() const { return clock_; }

  // The per-user application-data folder (not created here).
  Result<std::filesystem::path> data_folder() const;

  WindowHost* windows = nullptr;
  Launcher* launcher = nullptr;
  Keyring* keyring = nullptr;
  HttpClient* http = nullptr;
  LoopbackDeviceFactory* loopback_devices = nullptr;
  RecognizerFactory* recognizers = nullptr;

 private:
  AppConfig config_;
  EventSink* events_;
  const Clock& clock_;
};

}  // namespace velmarind
