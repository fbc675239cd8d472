#pragma once
// A scripted audio system for capture tests: named devices with a format and
// queued packets, a settable default, failures and holds at any step, hooks,
// and virtual time. It checks the seam's contract as it is used.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_capture/loopback_device.hpp"

namespace velmarind::testing {

// Virtual time. A sleep moves it forward at once (after a short real pause,
// so polling loops stay cheap); a wait ends when its condition holds or when
// virtual time passes its deadline, which only advance() or a sleep brings.
class FakeCaptureClock final : public CaptureClock {
 public:
  time_point now() const override;
  void sleep_for(std::chrono::milliseconds duration) const override;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::chrono::milliseconds timeout,
                const std::function<bool()>& ready) const override;

  void advance(std::chrono::milliseconds duration);
  // Blocks (up to a generous real safety limit) until exactly `count` threads are in wait_for.
  bool wait_for_waiters(int count) const;

 private:
  mutable std::mutex mutex_;
  mutable time_point now_{};
  mutable std::atomic<int> waiters_{0};
};

enum class FakeStep {
  kConnect, kDefaultId, kOpen, kMixFormat, kInitialize, kStart, kPacketSize, kGetPacket, kRelease, kStop
};

struct FakePacket {
  std::vector<std::uint8_t> bytes;
  std::uint32_t frames = 0;
  bool silent = false;
  bool gap = false;  // not a packet: ends one cycle's drain
};

// Helpers that build packets in common layouts.
FakePacket float_packet(const std::vector<float>& interleaved, std::uint16_t channels);
FakePacket s16_packet(const std::vector<std::int16_t>& interleaved, std::uint16_t channels);
FakePacket silent_packet(std::uint32_t frames);
FakePacket cycle_gap();

MixFormat float_format(std::uint32_t rate, std::uint16_t channels);
MixFormat s16_format(std::uint32_t rate, std::uint16_t channels);

class FakeLoopbackFactory final : public LoopbackDeviceFactory {
 public:
  FakeLoopbackFactory();

  Result<std::unique_ptr<AudioDeviceManager>> connect() override;
  const CaptureClock& clock() const override { return clock_; }
  FakeCaptureClock& fake_clock() { return clock_; }

  void add_device(const std::string& id, MixFormat format);
  void set_default(const std::string& id);  // "" for none
  void queue(const std::string& id, std::vector<FakePacket> packets);

  // The next call of `step` (on `device`, or any device when empty) fails with `text`.
  void fail_next(FakeStep step, std::string text, std::string device = "");
  // Calls of `step` block until released.
  void hold(FakeStep step);
  void release(FakeStep step);

  // Runs on the calling thread before every step, outside the fake's lock.
  std::function<void(FakeStep, const std::string& device)> before_step;
  // Runs when a device's queue is empty and the worker asks for more.
  std::function<void(const std::string& device)> on_drained;

  std::vector<std::string> log() const;         // "open:<id>", "start:<id>", "stop:<id>", "close:<id>", ...
  std::vector<std::string> violations() const;  // contract breaches seen
  int live_devices() const;

  // Used by the fake's devices and managers.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  FakeCaptureClock clock_;
};

}  // namespace velmarind::testing
