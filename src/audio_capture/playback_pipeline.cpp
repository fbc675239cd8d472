/*
 * Turns playback packets into events: add_packet queues audio in the converter and raises the peak
 * level, and deliver pulls the 16 kHz samples out. Each sample pulled there lands in both a batch,
 * sent as raw PCM, and a chunk, sent as WAV if it holds speech. Both count their own stream
 * position, and both pack into one shared byte buffer, which is cleared before each use. Call
 * finish last, since it drains the converter.
 */
#include "audio_capture/playback_pipeline.hpp"

#include <algorithm>
#include <cmath>

#include "audio_capture/capture_texts.hpp"
#include "common/base64.hpp"

namespace velmarind {

namespace text = capture_text;

PlaybackPipeline::PlaybackPipeline(const CaptureFormat& format, std::uint32_t chunk_seconds, EventSink& events,
                                   CaptureClock::time_point now)
    : events_(events),
      converter_(format),
      chunk_len_(static_cast<std::size_t>(chunk_seconds) * kOutputRate),
      level_timer_(now) {
  // Room for one chunk with 2000 samples to spare, so steady running rarely reallocates.
  chunk_.reserve(chunk_len_ + 2000);
  batch_.reserve(2 * kBatchSamples);
  bytes_.reserve((chunk_len_ + 2000) * 2 + 44);
}

void PlaybackPipeline::add_packet(const LoopbackPacket& packet) {
  level_ = std::max(level_, converter_.add_packet(packet));
}

void PlaybackPipeline::add_sample(std::int16_t sample) {
  chunk_.push_back(sample);
  batch_.push_back(sample);
  if (batch_.size() == kBatchSamples) emit_batch();
}

void PlaybackPipeline::emit_batch() {
  bytes_.clear();
  append_pcm16_bytes(batch_, bytes_);
  // A lost batch is not an error.
  (void)events_.emit(text::kPcmEvent, Json{{"pcm", base64_encode(bytes_)}, {"position", batch_position_}});
  // Counts samples, not bytes: successive full batches start at 0, 1600, 3200.
  batch_position_ += batch_.size();
  batch_.clear();
}

bool PlaybackPipeline::emit_chunk(std::span<const std::int16_t> samples) {
  bytes_.clear();
  append_wav_bytes(samples, bytes_);
  return events_.emit(text::kAudioEvent, Json{{"position", chunk_position_}, {"wav", base64_encode(bytes_)}});
}

Status PlaybackPipeline::deliver() {
  converter_.resample_pending([this](std::int16_t s) { add_sample(s); });
  // A chunk length of 0 turns splitting off; everything then waits for finish.
  while (chunk_len_ > 0 && chunk_.size() >= chunk_len_) {
    const std::span<const std::int16_t> whole(chunk_.data(), chunk_len_);
    if (segment_has_speech(whole)) {
      // Returning before the erase keeps the chunk and its position as they were.
      if (!emit_chunk(whole)) return Error{std::string(text::kDeliverFailed) + text::kEventRefused};
    } else {
      (void)events_.emit(text::kStatusEvent, text::kSegmentBelowSpeech);
    }
    // The span points into this vector, so it must not be used after the erase. Chunks without
    // speech advance the position too, which keeps later ones aligned with the stream.
    chunk_.erase(chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(chunk_len_));
    chunk_position_ += chunk_len_;
  }
  return {};
}

void PlaybackPipeline::report_level(CaptureClock::time_point now) {
  if (now - level_timer_ < kLevelInterval) return;
  if (level_ > 0) (void)events_.emit(text::kLevelEvent, level_);
  // Restarts even when the level was 0 and nothing was sent, so each report covers only its own
  // interval.
  level_timer_ = now;
  level_ = 0;
}

Status PlaybackPipeline::finish() {
  // The rest goes to the chunk only; the batch keeps what it had.
  converter_.flush([this](std::int16_t s) { chunk_.push_back(s); });
  // The last batch may be shorter than kBatchSamples.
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
