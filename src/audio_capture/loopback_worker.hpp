#pragma once
// The capture worker: opens one playback device for loopback, tells its
// supervisor whether it started, and streams the device's audio until told to stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio_capture/loopback_device.hpp"
#include "common/result.hpp"

namespace velmarind {

class AppHandle;

inline constexpr const char* kWorkerThreadName = "parlivo-default-output";
inline constexpr std::chrono::milliseconds kWorkerCycle{10};

// Carries at most one start reply from a worker to its supervisor.
struct StartReplySlot {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Status> reply;
  bool closed = false;  // the sender is gone
};

class StartReplySender {
 public:
  explicit StartReplySender(std::shared_ptr<StartReplySlot> slot) : slot_(std::move(slot)) {}
  StartReplySender(StartReplySender&&) = default;
  StartReplySender& operator=(StartReplySender&&) = delete;
  ~StartReplySender();
  // Only the first reply counts; never blocks.
  void send(Status reply);

 private:
  std::shared_ptr<StartReplySlot> slot_;
};

// Waits up to `timeout` on `clock`; nullopt when nothing came or the sender
// went away without a reply.
std::optional<Status> wait_for_start_reply(StartReplySlot& slot, const CaptureClock& clock,
                                           std::chrono::milliseconds timeout);

// The body of a worker thread. Start failures are sent as the reply and returned.
Status loopback_worker_thread(const AppHandle& app, const std::string& device_id, std::uint32_t chunk_seconds,
                              const std::atomic<bool>& worker_stop, StartReplySender reply);

// Runs an opened device: start, capture loop, stop sequence.
Status run_loopback_capture(const AppHandle& app, std::uint32_t chunk_seconds, const std::atomic<bool>& worker_stop,
                            LoopbackDevice& device, StartReplySender& reply);

}  // namespace velmarind
