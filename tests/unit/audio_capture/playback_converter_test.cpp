// The converter's packed stereo float path (eight frames at a time) against
// its per-frame loop, which a padded frame layout takes: the same levels and
// 16 kHz samples for any values, special ones included, and any packet split.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "audio_capture/playback_converter.hpp"

namespace velmarind {
namespace {

struct Output {
  std::vector<std::uint8_t> levels;
  std::vector<std::int16_t> samples;
};

Output convert(std::uint32_t rate, std::uint16_t block_align, const std::vector<float>& left,
               const std::vector<float>& right, const std::vector<std::size_t>& sizes) {
  const CaptureFormat format{rate, 2, 32, 4, block_align, SampleEncoding::kFloat};
  // Padding bytes hold a NaN, which must never be read as a sample.
  const float padding = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::uint8_t> bytes(left.size() * block_align);
  for (std::size_t f = 0; f < left.size(); ++f) {
    std::uint8_t* frame = bytes.data() + f * block_align;
    std::memcpy(frame, &left[f], 4);
    std::memcpy(frame + 4, &right[f], 4);
    for (std::size_t at = 8; at + 4 <= block_align; at += 4) std::memcpy(frame + at, &padding, 4);
  }
  PlaybackConverter converter(format);
  Output out;
  auto sink = [&](std::int16_t s) { out.samples.push_back(s); };
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    const LoopbackPacket packet{bytes.data() + at * block_align, static_cast<std::uint32_t>(size), false};
    out.levels.push_back(converter.add_packet(packet));
    converter.resample_pending(sink);
    at += size;
  }
  converter.flush(sink);
  return out;
}

TEST(PlaybackConverter, PackedStereoFloatMatchesThePerFrameLoop) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {nan,  -nan, inf, -inf, -0.0f, 0.0f, 1.0f, -1.0f, 1.0000001f, -1.0000001f,
                           1e-40f, -1e-40f, std::numeric_limits<float>::max(), 0.5f, -0.25f};
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(special) - 1);
  std::uniform_int_distribution<int> kind(0, 3);
  std::vector<float> left(9601);
  std::vector<float> right(left.size());
  for (std::size_t f = 0; f < left.size(); ++f) {
    left[f] = kind(rng) == 0 ? special[pick(rng)] : value(rng);
    right[f] = kind(rng) == 0 ? special[pick(rng)] : value(rng);
  }
  std::uniform_int_distribution<std::size_t> size(1, 700);
  std::vector<std::size_t> sizes;
  for (std::size_t sum = 0; sum < left.size();) {
    sizes.push_back(std::min(size(rng), left.size() - sum));
    sum += sizes.back();
  }
  // 16 kHz passes the mono signal through unfiltered; 48 kHz filters it.
  for (std::uint32_t rate : {16000u, 48000u}) {
    const Output packed = convert(rate, 8, left, right, sizes);
    const Output padded = convert(rate, 12, left, right, sizes);
    EXPECT_EQ(packed.levels, padded.levels) << rate;
    EXPECT_EQ(packed.samples, padded.samples) << rate;
    EXPECT_FALSE(packed.samples.empty());
  }
}

}  // namespace
}  // namespace velmarind
