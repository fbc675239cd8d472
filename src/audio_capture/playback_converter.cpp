/*
 * Mixes each packet to mono floats for the resampler and returns its level from 0 to 100.
 * add_packet chooses a mix_packet instance once per packet, so the sample layout is fixed at
 * compile time inside the loops. Packed stereo floats go through a vector pass first, and the
 * scalar loop finishes the remaining frames with the same arithmetic. The decoders do not check
 * lengths, so the format must have passed check_mix_format and the packet must hold whole frames.
 */
#include "audio_capture/playback_converter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmarind {

namespace {

constexpr std::size_t kLanes = 8;
constexpr std::size_t kStereoFloatFrame = 2 * sizeof(float);
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

// Packed stereo 32-bit float frames to mono, eight frames per pass; each lane
// computes (0 + left + right) / 2 in that order, as the per-frame loop does.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
std::size_t mix_stereo_float_blocks(const std::uint8_t* data, std::size_t frames, float* mono) {
  // Adding a scalar to a zero vector spreads it over all eight lanes.
  const Lanes low = Lanes{} - 1.0f;
  const Lanes high = Lanes{} + 1.0f;
  // Rounds down to full blocks: of 100 frames 96 are mixed here, and the returned count tells the
  // caller to do the last 4.
  const std::size_t whole = frames - frames % kLanes;
  for (std::size_t f = 0; f < whole; f += kLanes) {
    Lanes first;
    Lanes second;
    std::memcpy(&first, data + f * kStereoFloatFrame, sizeof first);
    std::memcpy(&second, data + f * kStereoFloatFrame + sizeof first, sizeof second);
    // Each vector holds four left/right pairs, so the even positions across both are the left
    // samples and the odd ones the right.
    Lanes sides[2] = {__builtin_shufflevector(first, second, 0, 2, 4, 6, 8, 10, 12, 14),
                      __builtin_shufflevector(first, second, 1, 3, 5, 7, 9, 11, 13, 15)};
    // decode_known_sample<kFloat, 32> in every lane: clamped to [-1, 1], NaN is silence.
    for (Lanes& x : sides) {
      // Comparisons with NaN are false, so NaN passes both clamps unchanged; it is then the one
      // value unequal to itself and becomes 0.
      x = x < low ? low : x;
      x = x > high ? high : x;
      x = x == x ? x : Lanes{};
    }
    const Lanes out = ((Lanes{} + sides[0]) + sides[1]) / 2.0f;
    std::memcpy(mono + f, &out, sizeof out);
  }
  return whole;
}

}  // namespace

std::uint8_t packet_level(double sum_of_squares, std::uint32_t frames) {
  if (frames == 0) return 0;
  // The scale tops out at an RMS of 0.1: 480 frames with a sum of squares of 1.2 have an RMS of
  // 0.05 and give 50, while 0.1 and louder give 100.
  const double level = std::round(std::sqrt(sum_of_squares / static_cast<double>(frames)) * 1000.0);
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 100.0));
}

PlaybackConverter::PlaybackConverter(const CaptureFormat& format, FilterKernel kernel)
    : format_(format), resampler_(format.sample_rate, kernel) {}

std::uint8_t PlaybackConverter::add_packet(const LoopbackPacket& packet) {
  if (packet.silent || packet.data == nullptr) {
    // Silence still runs through the filter so its memory decays.
    for (std::uint32_t f = 0; f < packet.frames; ++f) resampler_.push(0.0f);
    return 0;
  }
  using enum SampleEncoding;
  // Negating the width of float formats puts encoding and width into one switch key, so 32-bit
  // integer (32) and 32-bit float (-32) stay apart.
  switch (format_.encoding == kInteger ? format_.bits_per_sample : -format_.bits_per_sample) {
    case 8: return mix_packet<kInteger, 8>(packet);
    case 16: return mix_packet<kInteger, 16>(packet);
    case 24: return mix_packet<kInteger, 24>(packet);
    case 32: return mix_packet<kInteger, 32>(packet);
    case -32: return mix_packet<kFloat, 32>(packet);
    case -64: return mix_packet<kFloat, 64>(packet);
    default: return 0;  // refused by check_mix_format before a stream starts
  }
}

// Decodes and mixes each frame to mono (channels summed in order, then
// divided), then meters the packet.
template <SampleEncoding kEncoding, std::uint16_t kBits>
std::uint8_t PlaybackConverter::mix_packet(const LoopbackPacket& packet) {
  // Samples are written straight into the resampler's span, with no buffer in between.
  const std::span<float> mono = resampler_.append(packet.frames);
  const std::uint8_t* frame = packet.data;
  if (format_.channels == 2) {
    // The common layout, with the channel loop unrolled.
    const std::size_t second = format_.bytes_per_sample;
    std::size_t done = 0;
    if constexpr (kEncoding == SampleEncoding::kFloat && kBits == 32) {
      // Equality with 8 bytes means no padding between frames, which the vector pass relies on;
      // padded stereo leaves done at 0 and takes the scalar loop.
      if (format_.block_align == kStereoFloatFrame) done = mix_stereo_float_blocks(frame, mono.size(), mono.data());
    }
    frame += done * format_.block_align;
    for (float& out : mono.subspan(done)) {
      // Starting from 0.0f matches the general loop, even in the sign of zero: two samples of -0.0
      // give +0.0.
      out = (0.0f + decode_known_sample<kEncoding, kBits>(frame) + decode_known_sample<kEncoding, kBits>(frame + second)) /
            2.0f;
      frame += format_.block_align;
    }
  } else {
    const float channels = static_cast<float>(format_.channels);
    for (float& out : mono) {
      float sum = 0.0f;
      const std::uint8_t* sample = frame;
      // Steps by sample within the frame, while the outer loop steps by block_align and so skips
      // any padding after the last channel.
      for (std::uint16_t c = 0; c < format_.channels; ++c, sample += format_.bytes_per_sample) {
        sum += decode_known_sample<kEncoding, kBits>(sample);
      }
      out = sum / channels;
      frame += format_.block_align;
    }
  }
  // The level is taken from the mixed signal, so opposite channels cancel: 0.5 and -0.5 count as
  // 0. Summing in double keeps small squares from being lost in a long packet.
  double sum_of_squares = 0.0;
  for (float value : mono) {
    const double wide = static_cast<double>(value);
    sum_of_squares += wide * wide;
  }
  return packet_level(sum_of_squares, packet.frames);
}

}  // namespace velmarind
