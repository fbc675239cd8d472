#pragma once
// The pipeline's conversion to 16 kHz in blocks. Gives the same bits as
// filter_sample + resample_pending (the per-sample reference in capture_dsp.hpp),
// but filters only the values the resampler reads, several outputs at a time,
// each output adding its products in the reference's order.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio_capture/capture_dsp.hpp"

namespace velmarind {

// kVector computes 16 outputs per pass in SIMD lanes (AVX2 when the CPU has it,
// the x86-64 baseline otherwise); kScalar is the portable one-at-a-time form.
enum class FilterKernel { kScalar, kVector };

// Reused buffers of the vector kernel, so the capture cycle does not allocate.
struct FilterScratch {
  std::vector<float> phases;
  std::vector<const float*> rows;
  std::vector<float> out;
};

// out[k] = sum of signal[h + k * stride - t] * taps[t] for t = 0, 1, ... in that
// order, rounding after each product and sum, where h = taps.size() - 1: the
// filter output at every stride-th input, `signal` starting h values before the first.
void filter_strided(FilterKernel kernel, std::span<const float> taps, const float* signal, std::size_t stride,
                    std::size_t count, float* out, FilterScratch& scratch);

class AntiAliasResampler {
 public:
  explicit AntiAliasResampler(std::uint32_t sample_rate, FilterKernel kernel = FilterKernel::kVector);

  // One mono value at the device rate, not yet filtered.
  void push(float mono) { signal_.push_back(mono); }
  // Room for `count` more values, written by the caller before the next call.
  std::span<float> append(std::size_t count) {
    const std::size_t at = signal_.size();
    signal_.resize(at + count);
    return {signal_.data() + at, count};
  }
  // Inputs not yet consumed (the reference's input.size()).
  std::size_t pending() const { return signal_.size() - history_; }

  // Every output that has both neighbours, then drops consumed input, as resample_pending.
  template <class Sink>
  void resample_pending(Sink&& sink) {
    const std::size_t ready = filter_ready();
    if (stride_ != 0) {
      // Whole-frame positions: the interpolation weight is 0 and the output is
      // the lower value itself (both neighbours are finite: inputs are in [-1, 1]).
      for (std::size_t j = 0; j < ready; ++j) sink(to_pcm16(filtered_[j]));
      position_ += static_cast<std::uint64_t>(ready) * rate_;
    } else {
      const std::uint64_t first = position_ / kOutputRate;
      for (std::size_t j = 0; j < ready; ++j) {
        const auto i = static_cast<std::size_t>(position_ / kOutputRate - first);
        sink(dsp_detail::interpolate(filtered_[i], filtered_[i + 1], position_));
        position_ += rate_;
      }
    }
    trim();
  }

  // At stop: consumes the input completely, as flush_pending followed by
  // clearing the input (the filter keeps its memory, the position stays).
  template <class Sink>
  void flush(Sink&& sink) {
    const std::size_t size = pending();
    const std::uint64_t end = static_cast<std::uint64_t>(size) * kOutputRate;
    while (position_ < end) {
      const auto i = static_cast<std::size_t>(position_ / kOutputRate);
      const std::size_t j = std::min(i + 1, size - 1);
      sink(dsp_detail::interpolate(filtered_at(i), filtered_at(j), position_));
      position_ += rate_;
    }
    signal_.erase(signal_.begin(), signal_.end() - static_cast<std::ptrdiff_t>(history_));
  }

 private:
  // Filters what the ready outputs read into filtered_; returns how many are ready.
  std::size_t filter_ready();
  float filtered_at(std::size_t input_index);
  void trim();

  std::vector<float> taps_;     // empty at 16 kHz and below: pass-through
  std::size_t history_;         // past inputs the filter still reads: taps - 1
  std::vector<float> signal_;   // history_ past inputs, then the unconsumed ones
  std::uint64_t position_ = 0;  // as ResamplerState::position
  std::uint32_t rate_;
  std::size_t stride_;          // rate / 16000 when every position is a whole frame, else 0
  FilterKernel kernel_;
  std::vector<float> filtered_;
  FilterScratch scratch_;
};

}  // namespace velmarind
