#pragma once
// Shared by the capture tests: a sink that records and can refuse chosen
// events, tone packets, and readers for the capture's event payloads.
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "common/event_sink.hpp"
#include "support/fake_loopback.hpp"
#include "support/recording_event_sink.hpp"

namespace velmarind::testing {

class SelectiveSink final : public EventSink {
 public:
  bool emit(const std::string& event, Json payload, EventTarget target) noexcept override {
    std::function<void(const std::string&, const Json&)> hook;
    {
      std::lock_guard lock(mutex_);
      if (refused_.count(event)) return false;
      events_.push_back({event, payload, target});
      hook = on_event_;
    }
    if (hook) hook(event, payload);
    return true;
  }
  void refuse(const std::string& event) {
    std::lock_guard lock(mutex_);
    refused_.insert(event);
  }
  // Runs on the emitting thread after the event was recorded.
  void on_event(std::function<void(const std::string&, const Json&)> hook) {
    std::lock_guard lock(mutex_);
    on_event_ = std::move(hook);
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> refused_;
  std::vector<RecordedEvent> events_;
  std::function<void(const std::string&, const Json&)> on_event_;
};

// Interleaved float packets of a sine on every channel.
inline std::vector<FakePacket> tone_packets(std::uint32_t rate, std::uint16_t channels, double seconds,
                                            double frequency, float amplitude, std::uint32_t frames_per_packet,
                                            bool gap_after_each = false) {
  std::vector<FakePacket> packets;
  const auto total = static_cast<std::uint64_t>(seconds * rate);
  for (std::uint64_t at = 0; at < total; at += frames_per_packet) {
    std::vector<float> values;
    for (std::uint64_t f = at; f < std::min<std::uint64_t>(at + frames_per_packet, total); ++f) {
      const float v = amplitude * static_cast<float>(std::sin(2.0 * 3.141592653589793 * frequency * f / rate));
      for (std::uint16_t c = 0; c < channels; ++c) values.push_back(v);
    }
    packets.push_back(float_packet(values, channels));
    if (gap_after_each) packets.push_back(cycle_gap());
  }
  return packets;
}

inline std::vector<std::string> event_names(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.event);
  return names;
}

// What an event says: a running capture wraps its workers' payloads as
// {"capture": number, "payload": …}; a worker run alone sends them bare.
inline const Json& body(const Json& payload) {
  return payload.is_object() && payload.contains("capture") ? payload.at("payload") : payload;
}

// The base64 audio of a PCM batch or WAV chunk payload.
inline std::string pcm_text(const Json& payload) { return body(payload).at("pcm").get<std::string>(); }
inline std::string wav_text(const Json& payload) { return body(payload).at("wav").get<std::string>(); }

// Sample count of a PCM payload, or of the samples in a WAV payload.
inline std::size_t pcm_samples(const Json& payload) { return base64_decode(pcm_text(payload))->size() / 2; }
inline std::size_t wav_samples(const Json& payload) { return (base64_decode(wav_text(payload))->size() - 44) / 2; }

inline std::vector<std::size_t> sizes_of(const std::vector<RecordedEvent>& events, const std::string& name) {
  std::vector<std::size_t> sizes;
  for (const auto& e : events) {
    if (e.event != name) continue;
    sizes.push_back(name == "native-customer-audio" ? wav_samples(e.payload) : pcm_samples(e.payload));
  }
  return sizes;
}

inline std::vector<std::string> statuses(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.event == "native-playback-status") out.push_back(body(e.payload).get<std::string>());
  }
  return out;
}

// Polls until `done` holds; the limit is only a safety net against a hang.
template <class Fn>
bool eventually(Fn done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace velmarind::testing
