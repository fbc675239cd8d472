#pragma once
// Conversion of playback audio to 16 kHz mono 16-bit PCM: anti-alias filter,
// linear resampler, int16 conversion, speech gate, WAV layout.
//
// Results must be bit-identical on every build: the library is compiled with
// -ffp-contract=off and without fast-math, and every step below rounds where
// the comments say so. Keep it that way.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmarind {

inline constexpr std::uint32_t kOutputRate = 16000;
inline constexpr std::size_t kFilterTapCount = 63;

struct AntiAliasFilter {
  std::vector<float> taps;     // 63 values, or empty: pass-through
  std::vector<float> history;  // ring of past inputs, as long as taps
  std::size_t pos = 0;         // where the next input is written
};

// Blackman-windowed sinc, `count` taps, order `order` (N), normalised cutoff `cutoff`.
std::vector<double> blackman_sinc_taps(std::size_t count, double order, double cutoff);
std::vector<float> taps_to_f32(const std::vector<double>& taps);

// Low-pass at 7.2 kHz for rates above 16 kHz; pass-through otherwise.
AntiAliasFilter design_anti_alias_filter(std::uint32_t sample_rate);

inline float filter_sample(AntiAliasFilter& filter, float x) {
  const std::size_t n = filter.taps.size();
  if (n == 0) return x;
  filter.history[filter.pos] = x;
  float acc = 0.0f;
  std::size_t k = filter.pos;
  // Newest input meets tap 0; each product and sum rounds to float.
  for (std::size_t i = 0; i < n; ++i) {
    acc = acc + filter.history[k] * filter.taps[i];
    k = (k == 0) ? n - 1 : k - 1;
  }
  filter.pos = (filter.pos + 1) % n;
  return acc;
}

// Clamp to [-1, 1], scale by 32767, truncate toward zero: never yields -32768.
inline std::int16_t to_pcm16(float y) {
  if (std::isnan(y)) return 0;
  if (y < -1.0f) y = -1.0f;
  if (y > 1.0f) y = 1.0f;
  float scaled = y * 32767.0f;
  if (scaled < -32768.0f) scaled = -32768.0f;
  if (scaled > 32767.0f) scaled = 32767.0f;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}

struct ResamplerState {
  explicit ResamplerState(std::uint32_t sample_rate) : rate(sample_rate) {}

  // The fractional read position, in input frames.
  double read_pos() const { return static_cast<double>(position) / kOutputRate; }
  // How far the position moves per output sample: device rate / 16000.
  double step() const { return static_cast<double>(rate) / kOutputRate; }

  std::vector<float> input;  // filtered values at the device rate, not yet consumed
  // The position of the next output sample in `input`, counted exactly in
  // 1/16000ths of an input frame. A floating sum of steps would round
  // differently depending on where packets end, and so would the output.
  std::uint64_t position = 0;
  std::uint32_t rate;
};

namespace dsp_detail {
inline std::int16_t interpolate(float a, float b, std::uint64_t position) {
  const double fraction = static_cast<double>(position % kOutputRate) / kOutputRate;
  const float t = static_cast<float>(fraction);
  const float y = (b - a) * t + a;
  return to_pcm16(y);
}
inline std::int16_t interpolate(const std::vector<float>& input, std::size_t i, std::size_t j, std::uint64_t position) {
  return interpolate(input[i], input[j], position);
}
}  // namespace dsp_detail

// filter_sample + resample_pending + flush_pending are the per-sample reference
// of the conversion: the pipeline runs AntiAliasResampler, which must give the
// same bits (tests and the benchmark hold it to this form).

// Running pass after each packet: every sample that has both neighbours, then
// drops consumed input (keeping one value before the position).
template <class Sink>
void resample_pending(ResamplerState& state, Sink&& sink) {
  std::vector<float>& input = state.input;
  const std::uint64_t end = static_cast<std::uint64_t>(input.size()) * kOutputRate;
  while (state.position + kOutputRate < end) {
    const auto i = static_cast<std::size_t>(state.position / kOutputRate);
    sink(dsp_detail::interpolate(input, i, i + 1, state.position));
    state.position += state.rate;
  }
  const auto k = static_cast<std::size_t>(state.position / kOutputRate);
  if (k >= 2) {
    // Above 48 kHz the position can run past the end of the input; dropping at
    // most what exists keeps the place in the signal for the next packet.
    const std::size_t drop = std::min(k - 1, input.size());
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(drop));
    state.position -= static_cast<std::uint64_t>(drop) * kOutputRate;
  }
}

// Final pass at stop: consumes the input completely, the last value standing in
// for a missing upper neighbour.
template <class Sink>
void flush_pending(ResamplerState& state, Sink&& sink) {
  const std::vector<float>& input = state.input;
  const std::size_t size = input.size();
  const std::uint64_t end = static_cast<std::uint64_t>(size) * kOutputRate;
  while (state.position < end) {
    const auto i = static_cast<std::size_t>(state.position / kOutputRate);
    const std::size_t j = std::min(i + 1, size - 1);
    sink(dsp_detail::interpolate(input, i, j, state.position));
    state.position += state.rate;
  }
}

// True when a non-empty segment holds speech-level audio (peak >= 164 or RMS >= 32.768).
bool segment_has_speech(std::span<const std::int16_t> samples);

// Appends each sample as two little-endian bytes.
void append_pcm16_bytes(std::span<const std::int16_t> samples, std::string& out);
// Appends a complete 16 kHz mono 16-bit WAV file.
void append_wav_bytes(std::span<const std::int16_t> samples, std::string& out);

std::string pcm16_to_bytes(std::span<const std::int16_t> samples);
std::string build_wav_bytes(std::span<const std::int16_t> samples);

}  // namespace velmarind
