// The block converter against the per-sample reference: the same 16 kHz
// samples, bit for bit, for every rate, packet split, kernel and stop point.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>

#include "audio_capture/anti_alias_resampler.hpp"
#include "audio_capture/capture_dsp.hpp"

namespace velmarind {
namespace {

using Samples = std::vector<std::int16_t>;

// Filter every input, resample after each packet, flush at the end.
Samples reference(std::uint32_t rate, const std::vector<float>& signal, const std::vector<std::size_t>& sizes) {
  AntiAliasFilter filter = design_anti_alias_filter(rate);
  ResamplerState state(rate);
  Samples out;
  auto sink = [&](std::int16_t s) { out.push_back(s); };
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    // The index runs on from the previous packet; min() cuts the last packet, since random sizes
    // may add up to more than the signal.
    for (std::size_t end = std::min(at + size, signal.size()); at < end; ++at) {
      state.input.push_back(filter_sample(filter, signal[at]));
    }
    resample_pending(state, sink);
  }
  flush_pending(state, sink);
  return out;
}

struct Run {
  Samples out;
  // Running totals, not counts per packet: packets that yield 2 and 3 samples are stored as 2 and
  // 5. What the flush adds is in out alone.
  std::vector<std::size_t> per_packet;  // samples produced after each packet
};

// Walks the packets exactly as reference() does, so that the two differ only in the converter. Raw
// samples go in, because the resampler does its own filtering.
Run blocks(std::uint32_t rate, FilterKernel kernel, const std::vector<float>& signal,
           const std::vector<std::size_t>& sizes) {
  AntiAliasResampler resampler(rate, kernel);
  Run run;
  auto sink = [&](std::int16_t s) { run.out.push_back(s); };
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    for (std::size_t end = std::min(at + size, signal.size()); at < end; ++at) resampler.push(signal[at]);
    resampler.resample_pending(sink);
    run.per_packet.push_back(run.out.size());
  }
  resampler.flush(sink);
  return run;
}

// Draws sizes from 1 to largest until they cover total. The last one may reach past it by up to
// largest - 1, so callers must clip.
std::vector<std::size_t> random_sizes(std::mt19937& rng, std::size_t total, std::size_t largest) {
  std::uniform_int_distribution<std::size_t> size(1, largest);
  std::vector<std::size_t> sizes;
  for (std::size_t sum = 0; sum < total; sum += sizes.back()) sizes.push_back(size(rng));
  return sizes;
}

// Half a second of signal at each rate goes through both converters. Rates of 16000 and below are
// included because they have no filter taps and so take the unfiltered path.
TEST(AntiAliasResampler, MatchesThePerSampleReferenceBitForBit) {
  const std::uint32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  for (std::uint32_t rate : rates) {
    // Seeded with the rate, so a failing case repeats with the same signal and packet sizes.
    std::mt19937 rng(rate);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> signal(rate / 2);
    for (float& v : signal) v = value(rng);
    // Full scale, tiny values near the smallest normal, and both zeros.
    for (std::size_t i = 100; i < 300; ++i) signal[i] = (i % 2) ? 1.0f : -1.0f;
    // Gives 0 to 6 times the smallest normal float. Multiplied by a small tap these become
    // subnormal, so such products pass through the sums too.
    for (std::size_t i = 300; i < 400; ++i) signal[i] = std::numeric_limits<float>::min() * static_cast<float>(i % 7);
    for (std::size_t i = 400; i < 500; ++i) signal[i] = (i % 2) ? -0.0f : 0.0f;
    // Size 1 resamples after every single input; at 8000 Hz the signal has 4000 samples, so a size
    // drawn from up to 5000 can hold it whole.
    for (std::size_t largest : {1u, 7u, 480u, 5000u}) {
      const auto sizes = random_sizes(rng, signal.size(), largest);
      const Samples want = reference(rate, signal, sizes);
      for (FilterKernel kernel : {FilterKernel::kVector, FilterKernel::kScalar}) {
        EXPECT_EQ(blocks(rate, kernel, signal, sizes).out, want)
            << rate << " Hz, packets up to " << largest << ", vector " << (kernel == FilterKernel::kVector);
      }
    }
  }
}

// Batches and chunks leave at the same packets as before: each packet yields
// exactly the samples the reference yields for it.
TEST(AntiAliasResampler, EachPacketYieldsWhatTheReferenceYields) {
  for (std::uint32_t rate : {44100u, 48000u, 192000u}) {
    // A constant signal is enough here, as only the number of samples is compared.
    std::vector<float> signal(rate / 5, 0.25f);
    std::mt19937 rng(7);
    const auto sizes = random_sizes(rng, signal.size(), 700);
    std::vector<std::size_t> want;
    AntiAliasFilter filter = design_anti_alias_filter(rate);
    ResamplerState state(rate);
    std::size_t produced = 0, at = 0;
    for (std::size_t size : sizes) {
      for (std::size_t end = std::min(at + size, signal.size()); at < end; ++at) {
        state.input.push_back(filter_sample(filter, signal[at]));
      }
      resample_pending(state, [&](std::int16_t) { ++produced; });
      want.push_back(produced);
    }
    // The totals are taken before the flush, so a resampler that held samples back for a later
    // packet fails here even if its complete output is right.
    EXPECT_EQ(blocks(rate, FilterKernel::kVector, signal, sizes).per_packet, want) << rate;
  }
}

// After a stop the filter keeps its memory and the position its place, as the
// pipeline did with the reference (flush, then clear the input).
TEST(AntiAliasResampler, ContinuesAfterAFlushAsTheReferenceDid) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    std::vector<float> signal(rate / 10);
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    AntiAliasFilter filter = design_anti_alias_filter(rate);
    ResamplerState state(rate);
    AntiAliasResampler resampler(rate);
    Samples want, got;
    // The second round starts from the filter history and read position that the first left
    // behind; a flush that reset either could change its samples.
    for (int round = 0; round < 2; ++round) {
      for (float v : signal) {
        state.input.push_back(filter_sample(filter, v));
        resampler.push(v);
      }
      resample_pending(state, [&](std::int16_t s) { want.push_back(s); });
      flush_pending(state, [&](std::int16_t s) { want.push_back(s); });
      // The reference input is emptied by hand after its flush. The resampler's own flush has to
      // do the same, which the pending() check confirms.
      state.input.clear();
      resampler.resample_pending([&](std::int16_t s) { got.push_back(s); });
      resampler.flush([&](std::int16_t s) { got.push_back(s); });
      EXPECT_EQ(resampler.pending(), 0u);
    }
    EXPECT_EQ(got, want) << rate;
  }
}

// Output k is the sum of signal[62 + k * stride - t] * taps[t]. With 63 taps the first output
// needs 62 earlier samples, so it sits at index 62 and its last tap reads index 0.
TEST(FilterStrided, EveryStrideMatchesTheScalarSum) {
  const std::vector<float> taps = design_anti_alias_filter(48000).taps;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // 62 samples of history, then room for 40 outputs at stride 12: the furthest index read is 62 +
  // 39 * 12 = 530 of 543 values.
  std::vector<float> signal(62 + 40 * 12 + 1);
  for (float& v : signal) v = value(rng);
  FilterScratch scratch;
  for (std::size_t stride : {1u, 2u, 3u, 5u, 12u}) {
    for (std::size_t count : {1u, 15u, 16u, 17u, 40u}) {
      std::vector<float> want(count), got(count);
      filter_strided(FilterKernel::kScalar, taps, signal.data(), stride, count, want.data(), scratch);
      filter_strided(FilterKernel::kVector, taps, signal.data(), stride, count, got.data(), scratch);
      for (std::size_t k = 0; k < count; ++k) {
        float sum = 0.0f;
        // Adds from tap 0 upward. Float addition is not associative, so both kernels must round as
        // this order does.
        for (std::size_t t = 0; t < taps.size(); ++t) sum = sum + signal[62 + k * stride - t] * taps[t];
        // Compares the bits because == takes 0.0 and -0.0 for equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(want[k]), std::bit_cast<std::uint32_t>(sum)) << stride << "/" << k;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(sum)) << stride << "/" << k;
      }
    }
  }
}

}  // namespace
}  // namespace velmarind
