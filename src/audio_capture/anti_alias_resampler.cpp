#include "audio_capture/anti_alias_resampler.hpp"

#include <algorithm>
#include <cstring>

namespace velmarind {

namespace {

constexpr std::size_t kLanes = 8;
constexpr std::size_t kSums = 2;  // independent sums hide the add latency
constexpr std::size_t kBlock = kSums * kLanes;

using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

// Each lane is one output; lane arithmetic rounds exactly as the scalar form
// (the build forbids fused multiply-add), so the bits do not depend on the clone.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void dot_rows(const float* const* rows, const float* taps, std::size_t tap_count, std::size_t blocks, float* out) {
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t k = b * kBlock;
    Lanes sums[kSums] = {};
    for (std::size_t t = 0; t < tap_count; ++t) {
      for (std::size_t s = 0; s < kSums; ++s) {
        Lanes x;
        std::memcpy(&x, rows[t] + k + s * kLanes, sizeof x);
        sums[s] = sums[s] + x * taps[t];
      }
    }
    std::memcpy(out + k, sums, sizeof sums);
  }
}

void filter_scalar(std::span<const float> taps, const float* signal, std::size_t stride, std::size_t count,
                   float* out) {
  const std::size_t h = taps.size() - 1;
  for (std::size_t k = 0; k < count; ++k) {
    const float* newest = signal + h + k * stride;
    float acc = 0.0f;
    for (std::size_t t = 0; t < taps.size(); ++t) acc = acc + *(newest - t) * taps[t];
    out[k] = acc;
  }
}

// The signal split into `stride` phases (phase r holds values r, r + stride, ...)
// so that the value tap t meets in consecutive outputs sits in consecutive memory.
void filter_phased(std::span<const float> taps, const float* signal, std::size_t stride, std::size_t count,
                   float* out, FilterScratch& scratch) {
  const std::size_t h = taps.size() - 1;
  const std::size_t span = h + (count - 1) * stride + 1;
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  const std::size_t row_len = (span + stride - 1) / stride + kBlock;  // zero padding for the last block
  scratch.phases.assign(stride * row_len, 0.0f);
  for (std::size_t r = 0; r < stride; ++r) {
    float* phase = scratch.phases.data() + r * row_len;
    for (std::size_t m = 0, at = r; at < span; ++m, at += stride) phase[m] = signal[at];
  }
  scratch.rows.resize(taps.size());
  for (std::size_t t = 0; t < taps.size(); ++t) {
    const std::size_t at = h - t;  // where tap t reads for output 0
    scratch.rows[t] = scratch.phases.data() + (at % stride) * row_len + at / stride;
  }
  scratch.out.resize(blocks * kBlock);
  dot_rows(scratch.rows.data(), taps.data(), taps.size(), blocks, scratch.out.data());
  std::copy_n(scratch.out.begin(), count, out);
}

}  // namespace

void filter_strided(FilterKernel kernel, std::span<const float> taps, const float* signal, std::size_t stride,
                    std::size_t count, float* out, FilterScratch& scratch) {
  if (count == 0) return;
  if (taps.empty()) {
    for (std::size_t k = 0; k < count; ++k) out[k] = signal[k * stride];
  } else if (kernel == FilterKernel::kScalar) {
    filter_scalar(taps, signal, stride, count, out);
  } else {
    filter_phased(taps, signal, stride, count, out, scratch);
  }
}

AntiAliasResampler::AntiAliasResampler(std::uint32_t sample_rate, FilterKernel kernel)
    : taps_(design_anti_alias_filter(sample_rate).taps),
      history_(taps_.empty() ? 0 : taps_.size() - 1),
      rate_(sample_rate),
      stride_(sample_rate % kOutputRate == 0 ? sample_rate / kOutputRate : 0),
      kernel_(kernel) {
  signal_.reserve(history_ + 8192);
  signal_.assign(history_, 0.0f);  // the filter starts from silence
  filtered_.reserve(8192);
}

std::size_t AntiAliasResampler::filter_ready() {
  const std::uint64_t end = static_cast<std::uint64_t>(pending()) * kOutputRate;
  if (position_ + kOutputRate >= end) return 0;
  const std::uint64_t room = end - kOutputRate - position_;
  const auto ready = static_cast<std::size_t>((room - 1) / rate_ + 1);
  const auto first = static_cast<std::size_t>(position_ / kOutputRate);
  const float* from = signal_.data() + first;  // history_ values before input `first`
  if (stride_ != 0) {
    filtered_.resize(ready);
    filter_strided(kernel_, taps_, from, stride_, ready, filtered_.data(), scratch_);
  } else {
    // Every input from the first output's lower neighbour to the last one's upper.
    const std::uint64_t last = (position_ + static_cast<std::uint64_t>(ready - 1) * rate_) / kOutputRate;
    const auto count = static_cast<std::size_t>(last + 2 - first);
    filtered_.resize(count);
    filter_strided(kernel_, taps_, from, 1, count, filtered_.data(), scratch_);
  }
  return ready;
}

float AntiAliasResampler::filtered_at(std::size_t input_index) {
  float value = 0.0f;
  filter_strided(FilterKernel::kScalar, taps_, signal_.data() + input_index, 1, 1, &value, scratch_);
  return value;
}

void AntiAliasResampler::trim() {
  const auto k = static_cast<std::size_t>(position_ / kOutputRate);
  if (k < 2) return;
  // Above 48 kHz the position can run past the end of the input; dropping at
  // most what exists keeps the place in the signal for the next packet.
  const std::size_t drop = std::min(k - 1, pending());
  signal_.erase(signal_.begin(), signal_.begin() + static_cast<std::ptrdiff_t>(drop));
  position_ -= static_cast<std::uint64_t>(drop) * kOutputRate;
}

}  // namespace velmarind
