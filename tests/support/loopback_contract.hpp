#pragma once
// The capture seam's contract as one check, run against the fake and against
// the live PulseAudio layer. The factory's default device must be playing
// (or have queued) at least `min_frames` frames.
#include <chrono>
#include <cstdint>

#include "audio_capture/loopback_device.hpp"

namespace velmarind::testing {

struct ContractResult {
  MixFormat format;
  std::uint64_t frames = 0;
  std::uint64_t silent_frames = 0;
};

// Reports breaches through gtest failures.
ContractResult check_loopback_contract(LoopbackDeviceFactory& factory, std::uint64_t min_frames,
                                       std::chrono::milliseconds safety_timeout);

}  // namespace velmarind::testing
