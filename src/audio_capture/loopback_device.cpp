/*
 * Backs the capture clock with the standard steady clock and real waits, and makes it the default
 * for device factories.
 */
#include "audio_capture/loopback_device.hpp"

#include <thread>

namespace velmarind {

CaptureClock::time_point SteadyCaptureClock::now() const { return std::chrono::steady_clock::now(); }

void SteadyCaptureClock::sleep_for(std::chrono::milliseconds duration) const { std::this_thread::sleep_for(duration); }

bool SteadyCaptureClock::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                                  std::chrono::milliseconds timeout, const std::function<bool()>& ready) const {
  return wake.wait_for(lock, timeout, ready);
}

const CaptureClock& LoopbackDeviceFactory::clock() const {
  // A function-local static outlives the call, so the returned reference stays valid, and its
  // first initialization is thread-safe.
  static const SteadyCaptureClock steady;
  return steady;
}

}  // namespace velmarind
