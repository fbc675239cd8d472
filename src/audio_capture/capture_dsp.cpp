/*
 * Designs the low-pass filter that precedes the conversion to 16 kHz, judges whether a PCM segment
 * is loud enough to count as speech, and lays samples out as bytes. The filter is worked out in
 * double precision and narrowed to float only as the last step. The WAV form is a 44-byte header
 * followed by the same bytes the raw PCM form gives. No state is kept between calls.
 */
#include "audio_capture/capture_dsp.hpp"

#include <algorithm>
#include <numbers>

namespace velmarind {

std::vector<double> blackman_sinc_taps(std::size_t count, double order, double cutoff) {
  constexpr double pi = std::numbers::pi;
  std::vector<double> taps(count);
  for (std::size_t n = 0; n < count; ++n) {
    const double nd = static_cast<double>(n);
    const double x = nd - order * 0.5;
    // The centre tap, n = 31 for order 62, has x = 0, where the quotient would be 0 / 0; its
    // limit, twice the cutoff, stands in.
    const double h = (x != 0.0) ? std::sin(2.0 * pi * cutoff * x) / (pi * x) : cutoff + cutoff;
    const double w = 0.42 - 0.5 * std::cos(2.0 * pi * nd / order) + 0.08 * std::cos(4.0 * pi * nd / order);
    taps[n] = w * h;
  }
  return taps;
}

std::vector<float> taps_to_f32(const std::vector<double>& taps) {
  std::vector<float> out(taps.size());
  std::transform(taps.begin(), taps.end(), out.begin(), [](double t) { return static_cast<float>(t); });
  return out;
}

AntiAliasFilter design_anti_alias_filter(std::uint32_t sample_rate) {
  AntiAliasFilter filter;
  if (sample_rate <= kOutputRate) return filter;
  const double order = static_cast<double>(kFilterTapCount - 1);
  // The cutoff is a fraction of the device rate: 7200 / 48000 = 0.15.
  const double cutoff = 7200.0 / static_cast<double>(sample_rate);
  std::vector<double> taps = blackman_sinc_taps(kFilterTapCount, order, cutoff);
  double sum = -0.0;
  for (double t : taps) sum += t;
  if (sum != 0.0) {
    for (double& t : taps) t /= sum;  // unit gain at 0 Hz
  }
  filter.taps = taps_to_f32(taps);
  // filter_sample wraps its ring index by the tap count, so the history must have exactly that
  // length; zeros make it start from silence.
  filter.history.assign(kFilterTapCount, 0.0f);
  filter.pos = 0;
  return filter;
}

bool segment_has_speech(std::span<const std::int16_t> samples) {
  if (samples.empty()) return false;
  std::int32_t peak = 0;
  double sum = 0.0;
  constexpr double scale = 1.0 / 32768.0;  // 2^-15
  for (std::int16_t s : samples) {
    // -32768 counts as 32767, so both extremes give the same peak.
    const std::int32_t magnitude = (s == -32768) ? 32767 : std::abs(static_cast<std::int32_t>(s));
    peak = std::max(peak, magnitude);
    const double v = static_cast<double>(s) * scale;
    sum += v * v;
  }
  const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
  const float peak_level = static_cast<float>(peak) * static_cast<float>(scale);
  // Either test is enough: a single sample of 164 (0.005005) passes however quiet the rest is,
  // while 163 (0.00497) needs the RMS.
  return rms >= 0.001 || peak_level >= 0.005f;
}

namespace {

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

void append_pcm16_bytes(std::span<const std::int16_t> samples, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + samples.size() * 2);
  // Taken after the resize, which may move the buffer.
  char* p = out.data() + start;
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    *p++ = static_cast<char>(u & 0xFF);
    *p++ = static_cast<char>(u >> 8);
  }
}

void append_wav_bytes(std::span<const std::int16_t> samples, std::string& out) {
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
  out.reserve(out.size() + 44 + data_size);
  out.append("RIFF");
  // Counts what follows this field: 36 header bytes plus the samples, so one second (32000 bytes)
  // gives 32036.
  put_u32(out, 36 + data_size);
  out.append("WAVE");
  out.append("fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // one channel
  put_u32(out, kOutputRate);
  put_u32(out, kOutputRate * 2);  // byte rate
  put_u16(out, 2);                // block align
  put_u16(out, 16);               // bits per sample
  out.append("data");
  put_u32(out, data_size);
  append_pcm16_bytes(samples, out);
}

std::string pcm16_to_bytes(std::span<const std::int16_t> samples) {
  std::string out;
  append_pcm16_bytes(samples, out);
  return out;
}

std::string build_wav_bytes(std::span<const std::int16_t> samples) {
  std::string out;
  append_wav_bytes(samples, out);
  return out;
}

}  // namespace velmarind
