#pragma once
// The seam between the capture code and the platform's audio system.
//
// Contract (every implementation, the live one and the test fake, keeps it;
// tests/unit/audio_capture/loopback_contract.hpp checks it against both):
//  1. Thread affinity: an AudioDeviceManager and every LoopbackDevice it opens
//     are used only on the thread that called connect(); each thread has its
//     own connection. The factory itself may be called from any thread.
//  2. Lifetime: a device is destroyed before its manager. Destroying either
//     releases everything it holds, running or not, without blocking longer
//     than the implementation's own bounded time-outs.
//  3. Every call returns within a bounded time; nothing waits forever on the
//     audio system.
//  4. Order: mix_format, initialize (a stream in exactly that format, not yet
//     running), start, then any number of next_packet_frames / get_packet /
//     release_packet, then stop. get_packet follows a next_packet_frames that
//     reported more than 0 frames; release_packet follows each get_packet with
//     the frame count it returned.
//  5. A packet holds whole frames; its data stays valid until release_packet.
//     A silent packet may have no data.
//  6. Nothing is delivered after stop, and no callback of ours runs after a
//     call has returned.
//  7. The device opened is the one named by the id, never whatever the audio
//     system considers the default at the moment, and the stream stays on it:
//     it is not moved to another device, and its loss is reported as an error.
// Errors are plain texts; the caller adds the step's sentence in front.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio_capture/mix_format.hpp"
#include "common/result.hpp"

namespace velmarind {

// Time as the capture threads see it; injectable so tests control waits.
class CaptureClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~CaptureClock() = default;
  virtual time_point now() const = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) const = 0;
  // Waits on `wake` (its mutex held through `lock`) until `ready()` holds or
  // `timeout` has passed on this clock; returns ready().
  virtual bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                        std::chrono::milliseconds timeout, const std::function<bool()>& ready) const = 0;
};

class SteadyCaptureClock final : public CaptureClock {
 public:
  time_point now() const override;
  void sleep_for(std::chrono::milliseconds duration) const override;
  bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::chrono::milliseconds timeout,
                const std::function<bool()>& ready) const override;
};

struct LoopbackPacket {
  const std::uint8_t* data = nullptr;  // null for a silent packet without data
  std::uint32_t frames = 0;
  bool silent = false;
};

class LoopbackDevice {
 public:
  virtual ~LoopbackDevice() = default;
  virtual Result<MixFormat> mix_format() = 0;
  virtual Status initialize(const MixFormat& format) = 0;
  virtual Status start() = 0;
  // Frames in the next ready packet, 0 when none is ready.
  virtual Result<std::uint32_t> next_packet_frames() = 0;
  virtual Result<LoopbackPacket> get_packet() = 0;
  virtual Status release_packet(std::uint32_t frames) = 0;
  virtual Status stop() = 0;
};

class AudioDeviceManager {
 public:
  virtual ~AudioDeviceManager() = default;
  // The id of the current default playback device; empty when there is none.
  virtual Result<std::string> default_device_id() = 0;
  // The playback device with that id, opened for loopback capture.
  virtual Result<std::unique_ptr<LoopbackDevice>> open_device(const std::string& device_id) = 0;
};

class LoopbackDeviceFactory {
 public:
  virtual ~LoopbackDeviceFactory() = default;
  // A connection to the audio system for the calling thread.
  virtual Result<std::unique_ptr<AudioDeviceManager>> connect() = 0;
  // The clock the capture threads pace themselves with.
  virtual const CaptureClock& clock() const;
};

}  // namespace velmarind
