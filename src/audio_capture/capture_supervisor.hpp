#pragma once
// The supervisor: keeps one worker running on whatever device is the default
// playback device, until stopped or until something fails.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "audio_capture/loopback_device.hpp"
#include "common/result.hpp"

namespace velmarind {

class AppHandle;

inline constexpr const char* kSupervisorThreadName = "parlivo-output-loopback";
inline constexpr std::chrono::milliseconds kStartWait{6000};
inline constexpr std::chrono::milliseconds kWatchInterval{500};

// The default playback device's id through `manager`, or the step's error text.
Result<std::string> default_playback_device_id(AudioDeviceManager& manager);

Status run_capture_supervisor(const AppHandle& app, std::uint32_t chunk_seconds, const std::atomic<bool>& stop_flag);

// Body of the supervisor thread: reports an error end as a status event.
void capture_supervisor_thread(const AppHandle& app, std::uint32_t chunk_seconds,
                               const std::atomic<bool>& stop_flag) noexcept;

}  // namespace velmarind
