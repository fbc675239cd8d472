#pragma once
// A running playback capture: its stop flag and its supervisor thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmarind {

class AppHandle;

class SystemAudioCapture {
 public:
  SystemAudioCapture(std::uint64_t number, std::shared_ptr<std::atomic<bool>> stop_flag, std::thread supervisor_thread);
  // Stops the capture and waits until the supervisor (and so its worker) has ended.
  ~SystemAudioCapture();
  SystemAudioCapture(const SystemAudioCapture&) = delete;
  SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

  // Raises the stop flag without waiting.
  void request_stop();

  // The capture's number: every event of it carries this number, and a later
  // capture has a higher one.
  std::uint64_t number() const { return number_; }

 private:
  std::uint64_t number_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::thread supervisor_thread_;
};

// Chunk length in seconds as the capture uses it: 8..15.
std::uint32_t clamp_chunk_seconds(std::uint32_t chunk_seconds);

// An event of capture `number` as the windows receive it: {"capture": number, "payload": payload}.
Json capture_event(std::uint64_t number, Json payload);

// Starts the supervisor thread; does not wait for any device. From here on no
// event of an earlier capture reaches the windows.
Result<std::unique_ptr<SystemAudioCapture>> spawn_capture_supervisor(const AppHandle& app, std::uint32_t chunk_seconds);

// Ends a capture whatever state it is in, without waiting: the stop flag is
// raised and the capture finishes its own teardown (its worker's last events
// included, until the next capture starts) on a thread of its own; how it ended
// is discarded. A sound server that hangs therefore never holds up the caller.
void shutdown_system_audio_capture(std::unique_ptr<SystemAudioCapture> capture);

// Waits until every capture handed to shutdown_system_audio_capture so far has
// ended; the program calls it before it destroys what captures use. (A new
// supervisor waits the same way, for the captures stopped before it started,
// so one capture's last events never follow the next one's first.)
void wait_for_stopped_captures();

// The same wait, given up at `deadline` (exit does not wait for a sound server
// that hangs); false when a capture still runs then.
bool wait_for_stopped_captures(std::chrono::steady_clock::time_point deadline);

}  // namespace velmarind
