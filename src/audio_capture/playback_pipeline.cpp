#include "audio_capture/playback_pipeline.hpp"

#include <algorithm>
#include <cmath>

#include "audio_capture/capture_texts.hpp"
#include "common/base64.hpp"

namespace velmarind {

namespace text = capture_text;

std::uint8_t packet_level(double sum_of_squares, std::uint32_t frames) {
  if (frames == 0) return 0;
  const double level = std::round(std::sqrt(sum_of_squares / static_cast<double>(frames)) * 1000.0);
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 100.0));
}

PlaybackPipeline::PlaybackPipeline(const CaptureFormat& format, std::uint32_t chunk_seconds, EventSink& events,
                                   CaptureClock::time_point now)
    : format_(format),
      events_(events),
      filter_(design_anti_alias_filter(format.sample_rate)),
      resampler_(format.sample_rate),
      chunk_len_(static_cast<std::size_t>(chunk_seconds) * kOutputRate),
      level_timer_(now) {
  resampler_.input.reserve(8192);
  chunk_.reserve(chunk_len_ + 2000);
  batch_.reserve(2 * kBatchSamples);
  bytes_.reserve((chunk_len_ + 2000) * 2 + 44);
}

void PlaybackPipeline::add_packet(const LoopbackPacket& packet) {
  std::vector<float>& input = resampler_.input;
  if (packet.silent || packet.data == nullptr) {
    // Silence still runs through the filter so its memory decays.
    for (std::uint32_t f = 0; f < packet.frames; ++f) input.push_back(filter_sample(filter_, 0.0f));
    return;
  }
  const std::size_t total = static_cast<std::size_t>(packet.frames) * format_.block_align;
  const float channels = static_cast<float>(format_.channels);
  double sum_of_squares = 0.0;
  for (std::uint32_t f = 0; f < packet.frames; ++f) {
    const std::size_t frame_start = static_cast<std::size_t>(f) * format_.block_align;
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < format_.channels; ++c) {
      const std::size_t at = frame_start + static_cast<std::size_t>(c) * format_.bytes_per_sample;
      sum += decode_sample(packet.data + at, total - at, format_.encoding, format_.bits_per_sample);
    }
    const float mono = sum / channels;
    input.push_back(filter_sample(filter_, mono));
    const double wide = static_cast<double>(mono);
    sum_of_squares += wide * wide;
  }
  if (packet.frames > 0) level_ = std::max(level_, packet_level(sum_of_squares, packet.frames));
}

void PlaybackPipeline::add_sample(std::int16_t sample) {
  chunk_.push_back(sample);
  batch_.push_back(sample);
  if (batch_.size() == kBatchSamples) emit_batch();
}

void PlaybackPipeline::emit_batch() {
  bytes_.clear();
  append_pcm16_bytes(batch_, bytes_);
  (void)events_.emit(text::kPcmEvent, base64_encode(bytes_));  // a lost batch is not an error
  batch_.clear();
}

bool PlaybackPipeline::emit_chunk(std::span<const std::int16_t> samples) {
  bytes_.clear();
  append_wav_bytes(samples, bytes_);
  return events_.emit(text::kAudioEvent, base64_encode(bytes_));
}

Status PlaybackPipeline::deliver() {
  resample_pending(resampler_, [this](std::int16_t s) { add_sample(s); });
  while (chunk_len_ > 0 && chunk_.size() >= chunk_len_) {
    const std::span<const std::int16_t> whole(chunk_.data(), chunk_len_);
    if (segment_has_speech(whole)) {
      if (!emit_chunk(whole)) return Error{std::string(text::kDeliverFailed) + text::kEventRefused};
    } else {
      (void)events_.emit(text::kStatusEvent, text::kSegmentBelowSpeech);
    }
    chunk_.erase(chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(chunk_len_));
  }
  return {};
}

void PlaybackPipeline::report_level(CaptureClock::time_point now) {
  if (now - level_timer_ < kLevelInterval) return;
  if (level_ > 0) (void)events_.emit(text::kLevelEvent, level_);
  level_timer_ = now;
  level_ = 0;
}

Status PlaybackPipeline::finish() {
  // The rest goes to the chunk only; the batch keeps what it had.
  flush_pending(resampler_, [this](std::int16_t s) { chunk_.push_back(s); });
  resampler_.input.clear();
  if (!batch_.empty()) emit_batch();
  if (!chunk_.empty()) {
    if (segment_has_speech(chunk_)) {
      if (!emit_chunk(chunk_)) return Error{std::string(text::kDeliverFinalFailed) + text::kEventRefused};
    } else {
      (void)events_.emit(text::kStatusEvent, text::kFinalBelowSpeech);
    }
    chunk_.clear();
  }
  (void)events_.emit(text::kLevelEvent, 0);
  return {};
}

}  // namespace velmarind
