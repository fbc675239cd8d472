#pragma once
// What one capture worker does with each packet: decode and mix to mono,
// filter, resample to 16 kHz, and hand the result to the front end as PCM
// batches, WAV chunks and a level meter. Batches and chunks carry the position
// of their first sample in the worker's 16 kHz stream.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio_capture/loopback_device.hpp"
#include "audio_capture/mix_format.hpp"
#include "audio_capture/playback_converter.hpp"
#include "common/event_sink.hpp"
#include "common/result.hpp"

namespace velmarind {

inline constexpr std::size_t kBatchSamples = 1600;  // 100 ms at 16 kHz
inline constexpr std::chrono::milliseconds kLevelInterval{100};

class PlaybackPipeline {
 public:
  PlaybackPipeline(const CaptureFormat& format, std::uint32_t chunk_seconds, EventSink& events,
                   CaptureClock::time_point now);

  // Decodes, mixes, filters and meters one packet (before it is released).
  void add_packet(const LoopbackPacket& packet);
  // Resamples what is pending and emits every full batch and chunk. Fails only
  // when a chunk cannot be delivered.
  Status deliver();
  // Emits the level when 100 ms have passed since the last report.
  void report_level(CaptureClock::time_point now);
  // At stop: flushes the resampler, emits the last batch, the last chunk and level 0.
  Status finish();

  std::size_t chunk_len() const { return chunk_len_; }

 private:
  void add_sample(std::int16_t sample);
  void emit_batch();
  bool emit_chunk(std::span<const std::int16_t> samples);

  EventSink& events_;
  PlaybackConverter converter_;
  std::vector<std::int16_t> chunk_;
  std::uint64_t chunk_position_ = 0;
  std::size_t chunk_len_;
  std::vector<std::int16_t> batch_;
  std::uint64_t batch_position_ = 0;
  std::uint8_t level_ = 0;
  CaptureClock::time_point level_timer_;
  std::string bytes_;  // reused for packing
};

}  // namespace velmarind
