// Conversion to 16 kHz: filter taps, resampler bookkeeping, int16 conversion,
// speech gate, WAV and PCM layout, sample decoding and format checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "audio_capture/capture_dsp.hpp"
#include "audio_capture/mix_format.hpp"

namespace velmarind {
namespace {

// Feeds values straight to the resampler, without filter or flush. Input that still lacks a right
// neighbour stays in state, so calls on the same state continue one stream.
std::vector<std::int16_t> run_resampler(ResamplerState& state, const std::vector<float>& values) {
  std::vector<std::int16_t> out;
  state.input.insert(state.input.end(), values.begin(), values.end());
  resample_pending(state, [&](std::int16_t s) { out.push_back(s); });
  return out;
}

// Filter, resample in packets of the given sizes, then flush.
std::vector<std::int16_t> convert(std::uint32_t rate, const std::vector<float>& signal,
                                  const std::vector<std::size_t>& packet_sizes) {
  AntiAliasFilter filter = design_anti_alias_filter(rate);
  ResamplerState state(rate);
  std::vector<std::int16_t> out;
  auto sink = [&](std::int16_t s) { out.push_back(s); };
  std::size_t at = 0;
  for (std::size_t size : packet_sizes) {
    // min() cuts a packet that reaches past the signal, and a packet wholly beyond it is empty.
    // Sizes that add up to less than the signal leave its rest unconverted.
    for (std::size_t i = at; i < std::min(at + size, signal.size()); ++i) {
      state.input.push_back(filter_sample(filter, signal[i]));
    }
    at += size;
    resample_pending(state, sink);
  }
  flush_pending(state, sink);
  return out;
}

// Folds the bytes into one 64-bit number: xor, then multiply, wrapping on overflow. It reads
// memory as stored, so the result depends on the machine's byte order, and changing either
// constant changes every pinned value.
std::uint64_t fnv1a(const void* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

TEST(AntiAliasFilter, TapsMatchTheDesignValues) {
  const AntiAliasFilter f48 = design_anti_alias_filter(48000);
  ASSERT_EQ(f48.taps.size(), 63u);
  EXPECT_NEAR(f48.taps[31], 0.3000084, 5e-8);
  EXPECT_NEAR(f48.taps[30], 0.2564430, 5e-8);
  EXPECT_NEAR(f48.taps[32], 0.2564430, 5e-8);
  // The taps mirror around index 31, so the filter delays all frequencies equally, by 31 input
  // samples.
  for (std::size_t n = 0; n < 63; ++n) EXPECT_NEAR(f48.taps[n], f48.taps[62 - n], 1e-8f) << n;
  EXPECT_NEAR(f48.taps[0], 0.0f, 1e-9f);
  EXPECT_NEAR(f48.taps[62], 0.0f, 1e-9f);
  double sum = 0;
  for (float t : f48.taps) sum += t;
  // Taps that add up to 1 leave a constant signal at its level.
  EXPECT_NEAR(sum, 1.0, 1e-6);
  // The history starts as zeros: the first inputs are filtered as if silence had come before them.
  EXPECT_EQ(f48.history, std::vector<float>(63, 0.0f));

  const AntiAliasFilter f44 = design_anti_alias_filter(44100);
  EXPECT_NEAR(f44.taps[31], 0.3265202, 5e-8);
}

// The exact bits of the taps and of a filtered, resampled signal: any change
// of rounding (fused multiply-add, fast-math, another summation order) shows here.
TEST(AntiAliasFilter, BitsArePinned) {
  const AntiAliasFilter f48 = design_anti_alias_filter(48000);
  const AntiAliasFilter f44 = design_anti_alias_filter(44100);
  EXPECT_EQ(fnv1a(f48.taps.data(), f48.taps.size() * sizeof(float)), 0xdb300e4561332cbbull) << "48 kHz taps";
  EXPECT_EQ(fnv1a(f44.taps.data(), f44.taps.size() * sizeof(float)), 0xac447464bf241da0ull) << "44.1 kHz taps";
  // The phase is 2 pi (200 + 4000 t) t, so the momentary frequency is 200 + 8000 t: it rises from
  // 200 Hz to 8200 Hz within the second and ends just above 8 kHz, the highest frequency 16 kHz
  // output can carry.
  std::vector<float> chirp(44100);
  for (std::size_t i = 0; i < chirp.size(); ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    chirp[i] = static_cast<float>(0.8 * std::sin(2.0 * 3.141592653589793 * (200.0 + 4000.0 * t) * t));
  }
  // The packets add up to 44100 values, one second, which at a step of 2.75625 gives 16000
  // samples.
  const auto out = convert(44100, chirp, {441, 441, 43218});
  EXPECT_EQ(out.size(), 16000u);
  EXPECT_EQ(fnv1a(out.data(), out.size() * sizeof(std::int16_t)), 0xb796c5b478959978ull) << "converted chirp";
}

// Without taps filter_sample hands the input back unchanged and leaves the history empty. Nothing
// needs removing here, since a source at 16 kHz or less holds nothing above 8 kHz.
TEST(AntiAliasFilter, RatesUpTo16kHzPassThrough) {
  for (std::uint32_t rate : {16000u, 8000u, 11025u}) {
    AntiAliasFilter f = design_anti_alias_filter(rate);
    EXPECT_TRUE(f.taps.empty()) << rate;
    for (float x : {0.25f, -1.0f, 0.123456f}) EXPECT_EQ(filter_sample(f, x), x);
    EXPECT_TRUE(f.history.empty());
  }
}

TEST(AntiAliasFilter, NewestInputMeetsTapZero) {
  AntiAliasFilter f = design_anti_alias_filter(48000);
  // An impulse walks through the taps in order.
  std::vector<float> response;
  // With a single 1 among zeros each output is exactly one tap, so the responses can be compared
  // without a tolerance. The order tells whether tap 0 is applied to the newest input.
  response.push_back(filter_sample(f, 1.0f));
  for (int i = 1; i < 63; ++i) response.push_back(filter_sample(f, 0.0f));
  EXPECT_EQ(response, f.taps);
  EXPECT_EQ(filter_sample(f, 0.0f), 0.0f);  // the ring wrapped: the impulse is gone
}

TEST(Pcm16Conversion, ClampsScalesAndTruncates) {
  // Values are clamped to -1..1, multiplied by 32767 and cut toward zero: 0.5 gives 16383.5 and so
  // 16383, and -0.00002 gives -0.66 and so 0. The lowest result is therefore -32767, not -32768.
  // NaN becomes 0.
  const std::pair<float, std::int16_t> cases[] = {
      {1.0f, 32767}, {-1.0f, -32767}, {0.99999f, 32766}, {2.5f, 32767}, {-7.0f, -32767},
      {0.0f, 0},     {-0.00002f, 0},  {0.5f, 16383},     {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (auto [in, want] : cases) EXPECT_EQ(to_pcm16(in), want) << in;
}

// The step is 8000 / 16000 = 0.5 input values per output. Positions 0 and 0.5 give 0 and 0.25 *
// 32767 = 8191.75, cut to 8191; position 1 waits for a value after it.
TEST(Resampler, At8kHzEveryValueIsFollowedByTheMidpoint) {
  ResamplerState state(8000);
  EXPECT_EQ(state.step(), 0.5);
  EXPECT_EQ(run_resampler(state, {0.0f, 0.5f}), (std::vector<std::int16_t>{0, 8191}));
  EXPECT_EQ(state.read_pos(), 1.0);
}

// Positions 0, 3, ... 477 give 160 samples and leave the position at 480. The trim drops 479
// values, keeping one, and the position becomes 1. The next packet makes 481 values, read at 1, 4,
// ... 478: again 160, with the same state at its end.
TEST(Resampler, At48kHzEachTenMillisecondPacketGives160Samples) {
  ResamplerState state(48000);
  EXPECT_EQ(state.step(), 3.0);
  for (int packet = 0; packet < 5; ++packet) {
    EXPECT_EQ(run_resampler(state, std::vector<float>(480, 0.25f)).size(), 160u) << packet;
    EXPECT_EQ(state.input.size(), 1u);
    EXPECT_EQ(state.read_pos(), 1.0);
  }
}

// The step is the device rate over 16000, so 44100 Hz advances 2.75625 input values per output.
TEST(Resampler, StepsFollowTheDeviceRate) {
  EXPECT_EQ(ResamplerState(44100).step(), 2.75625);
  EXPECT_EQ(ResamplerState(16000).step(), 1.0);
}

// A value leaves only once its right neighbour is there, even at step 1 where that neighbour has
// no weight. Three inputs thus give two samples, the fourth releases 0.25 as 8191, and the flush
// releases the last.
TEST(Resampler, At16kHzOutputIsTheInputOnePacketLate) {
  ResamplerState state(16000);
  EXPECT_EQ(run_resampler(state, {0.5f, -0.5f, 0.25f}), (std::vector<std::int16_t>{16383, -16383}));
  EXPECT_EQ(run_resampler(state, {1.0f}), (std::vector<std::int16_t>{8191}));
  std::vector<std::int16_t> rest;
  flush_pending(state, [&](std::int16_t s) { rest.push_back(s); });
  EXPECT_EQ(rest, (std::vector<std::int16_t>{32767}));
}

TEST(Resampler, FinalPassUsesTheLastValueAsUpperNeighbour) {
  ResamplerState state(48000);
  state.input = {0.0f, 0.2f, 0.6f};
  // The position counts in 1/16000 of an input value: 20000 / 16000 = 1.25. The sample lies a
  // quarter of the way from 0.2 to 0.6, which is 0.3, and the next step of 3 ends the pass.
  state.position = 20000;  // 1.25 frames
  std::vector<std::int16_t> out;
  flush_pending(state, [&](std::int16_t s) { out.push_back(s); });
  // One sample between values 1 and 2; 4.25 is not below 3.
  EXPECT_EQ(out, (std::vector<std::int16_t>{to_pcm16((0.6f - 0.2f) * 0.25f + 0.2f)}));

  ResamplerState empty(48000);
  flush_pending(empty, [&](std::int16_t) { ADD_FAILURE() << "empty input gave a sample"; });
}

// Above 48 kHz the position can pass the end of the input: the trim drops what
// exists and keeps the place, so the next packet continues at the right value.
TEST(Resampler, TrimNeverDropsMoreThanTheInputHolds) {
  ResamplerState state(192000);  // step 12
  std::vector<float> ramp(40);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 64.0f;
  std::vector<std::int16_t> out = run_resampler(state, {ramp.begin(), ramp.begin() + 5});
  EXPECT_EQ(state.input.size(), 0u);  // k - 1 = 11 > 5: all five dropped
  EXPECT_EQ(state.read_pos(), 7.0);
  // At first position 7 has no value to read: the trim drops six of these seven and leaves
  // position 1 and one value, number 11. The following packet puts value 12 at index 1, where it
  // is read.
  for (std::size_t at = 5; at < ramp.size(); at += 7) {
    const auto more = run_resampler(state, {ramp.begin() + at, ramp.begin() + std::min(at + 7, ramp.size())});
    out.insert(out.end(), more.begin(), more.end());
  }
  // Positions 0, 12, 24, 36 of the whole ramp.
  EXPECT_EQ(out, (std::vector<std::int16_t>{to_pcm16(0.0f), to_pcm16(12 / 64.0f), to_pcm16(24 / 64.0f),
                                            to_pcm16(36 / 64.0f)}));
}

// None of these packets is a whole number of steps long (512 / 6, 1000 / 5.5125, 333 / 12), so the
// position keeps shifting against the packet ends. Two seconds must still give about 32000
// samples.
TEST(Resampler, FastDevicesWithOddPacketsKeepProducing) {
  struct Case {
    std::uint32_t rate;
    std::size_t packet;
  };
  for (auto c : {Case{96000, 512}, Case{88200, 1000}, Case{192000, 333}}) {
    std::vector<float> signal(c.rate * 2, 0.3f);
    // The extra packet covers the remainder of the division: 384000 / 333 is 1153.2, so 1154
    // packets are needed. Where it divides evenly, as 192000 / 512 does, the last packet is empty.
    std::vector<std::size_t> sizes(signal.size() / c.packet + 1, c.packet);
    const auto out = convert(c.rate, signal, sizes);
    EXPECT_NEAR(static_cast<double>(out.size()), 32000.0, 1.0) << c.rate;
  }
}

// The same signal split into random packets gives the same samples, bit for bit.
TEST(Resampler, OutputDoesNotDependOnPacketSizes) {
  for (std::uint32_t rate : {44100u, 48000u, 96000u, 192000u}) {
    std::mt19937 rng(rate);
    std::uniform_real_distribution<float> value(-0.95f, 0.95f);
    std::vector<float> signal(rate * 4);
    for (float& v : signal) v = value(rng);
    auto random_sizes = [&](std::size_t largest) {
      std::uniform_int_distribution<std::size_t> size(1, largest);
      std::vector<std::size_t> sizes;
      for (std::size_t total = 0; total < signal.size(); total += sizes.back()) sizes.push_back(size(rng));
      return sizes;
    };
    // The comparison run uses 10 ms packets, such as 480 values at 48000 Hz. Four seconds make 400
    // of them plus an empty one, and about 64000 samples.
    const auto reference = convert(rate, signal, std::vector<std::size_t>(signal.size() / (rate / 100) + 1, rate / 100));
    EXPECT_NEAR(static_cast<double>(reference.size()), 64000.0, 1.0) << rate;
    for (std::size_t largest : {7u, 480u, 4096u}) {
      EXPECT_EQ(convert(rate, signal, random_sizes(largest)), reference) << rate << " Hz, packets up to " << largest;
    }
  }
}

// A lone sample of 164 among 128000 has an RMS below 1, so only the peak can pass it; the limit
// lies between 163 and 164, about 0.005 of full scale. A constant 33 is far below that peak and
// passes by RMS, whose limit lies between 32 and 33, about 0.001.
TEST(SpeechGate, PeakOrRmsDecides) {
  auto lone = [](std::int16_t value) {
    std::vector<std::int16_t> chunk(128000, 0);
    chunk[64000] = value;
    return chunk;
  };
  EXPECT_TRUE(segment_has_speech(lone(164)));
  EXPECT_FALSE(segment_has_speech(lone(163)));
  EXPECT_TRUE(segment_has_speech(lone(-164)));
  // The magnitude 32768 does not fit into 16 bits, so the lowest value checks that taking it does
  // not overflow.
  EXPECT_TRUE(segment_has_speech(lone(-32768)));  // counts as 32767
  EXPECT_TRUE(segment_has_speech(std::vector<std::int16_t>(1000, 33)));
  EXPECT_FALSE(segment_has_speech(std::vector<std::int16_t>(1000, 32)));
  EXPECT_FALSE(segment_has_speech(std::vector<std::int16_t>(1, 0)));
}

// 128000 samples of 2 bytes make 256000 data bytes, and the header adds 44. The RIFF size leaves
// out its own first 8 bytes: 256044 - 8 = 256036. The byte rate is 16000 * 2 = 32000.
TEST(WavLayout, EightSecondsMakeTheDocumentedFile) {
  std::vector<std::int16_t> samples(128000, 0);
  samples[0] = -2;
  samples.back() = 0x1234;
  const std::string wav = build_wav_bytes(samples);
  ASSERT_EQ(wav.size(), 256044u);
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    // memcpy reads a number at any offset without alignment trouble, but in the machine's byte
    // order, so these checks expect a little-endian machine.
    std::memcpy(&v, wav.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, wav.data() + at, 2);
    return v;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 256036u);
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(wav.substr(12, 4), "fmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 1);
  EXPECT_EQ(u32(24), 16000u);
  EXPECT_EQ(u32(28), 32000u);
  EXPECT_EQ(u16(32), 2);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 256000u);
  // -2 is 0xFFFE, stored low byte first; the first and last samples show that the data starts
  // right after the header and runs to the file's end.
  EXPECT_EQ(wav.substr(44, 2), std::string("\xFE\xFF", 2));
  EXPECT_EQ(wav.substr(wav.size() - 2), std::string("\x34\x12", 2));
}

TEST(PcmPacking, LittleEndianLowByteFirst) {
  const std::int16_t samples[] = {1, -1, 0x1234, -32768};
  // The length 8 is given because the expected bytes contain zeros, at which a plain C string
  // would end. -32768 is 0x8000 and so becomes 00 80.
  EXPECT_EQ(pcm16_to_bytes(samples), std::string("\x01\x00\xFF\xFF\x34\x12\x00\x80", 8));
  EXPECT_EQ(pcm16_to_bytes({}), "");
}

// Gives the value's bytes as they lie in memory, in the machine's own order.
template <class T>
std::vector<std::uint8_t> bytes_of(T value) {
  std::vector<std::uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

TEST(SampleDecoding, EveryWidthAndEncoding) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    SampleEncoding encoding;
    std::uint16_t bits;
    float want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 8-bit samples are unsigned around 128: (255 - 128) / 128 = 0.9921875. The 24-bit ones need
  // their sign extended: FF FF FF is -1, not 16777215. The largest 32-bit integer rounds to 1.0 as
  // a float. Float input is clamped to -1..1, with NaN read as 0.
  const Case cases[] = {
      {{0}, SampleEncoding::kInteger, 8, -1.0f},
      {{255}, SampleEncoding::kInteger, 8, 0.9921875f},
      {{128}, SampleEncoding::kInteger, 8, 0.0f},
      {bytes_of<std::int16_t>(-32768), SampleEncoding::kInteger, 16, -1.0f},
      {bytes_of<std::int16_t>(16384), SampleEncoding::kInteger, 16, 0.5f},
      {{0x00, 0x00, 0x80}, SampleEncoding::kInteger, 24, -1.0f},
      {{0xFF, 0xFF, 0xFF}, SampleEncoding::kInteger, 24, -1.0f / 8388608.0f},
      {{0x00, 0x00, 0x40}, SampleEncoding::kInteger, 24, 0.5f},
      {bytes_of<std::int32_t>(std::numeric_limits<std::int32_t>::min()), SampleEncoding::kInteger, 32, -1.0f},
      {bytes_of<std::int32_t>(std::numeric_limits<std::int32_t>::max()), SampleEncoding::kInteger, 32, 1.0f},
      {bytes_of<float>(0.25f), SampleEncoding::kFloat, 32, 0.25f},
      {bytes_of<float>(nan), SampleEncoding::kFloat, 32, 0.0f},
      {bytes_of<float>(inf), SampleEncoding::kFloat, 32, 1.0f},
      {bytes_of<float>(-inf), SampleEncoding::kFloat, 32, -1.0f},
      {bytes_of<float>(3.0f), SampleEncoding::kFloat, 32, 1.0f},
      {bytes_of<double>(-0.1), SampleEncoding::kFloat, 64, static_cast<float>(-0.1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_sample(c.bytes.data(), c.bytes.size(), c.encoding, c.bits), c.want)
        << c.bits << "-bit, " << c.bytes.size() << " bytes";
  }
  // One byte is too short for a 16-bit sample: the result is silence instead of a read past the
  // end.
  const std::uint8_t short_read[] = {0x01};
  EXPECT_EQ(decode_sample(short_read, 1, SampleEncoding::kInteger, 16), 0.0f);
}

TEST(MixFormatCheck, AcceptsAndRefusesAsDocumented) {
  SubFormat other = kSubFormatPcm;
  other[0] = 0x92;  // some compressed sub-format
  struct Case {
    MixFormat format;
    std::optional<SampleEncoding> accepted;
    const char* refusal;
  };
  // The numbers are channels, rate, bits per sample and bytes per frame. Two channels of 24 bits
  // need 6 bytes, so 5 is refused, as are zero channels, a zero rate and 4 bits. A width the
  // encoding cannot have, such as 12-bit integer or 16-bit float, gets a text that names it.
  const Case cases[] = {
      {{kWaveFormatIeeeFloat, 2, 48000, 32, 8, {}}, SampleEncoding::kFloat, ""},
      {{kWaveFormatPcm, 2, 44100, 16, 4, {}}, SampleEncoding::kInteger, ""},
      {{kWaveFormatExtensible, 2, 48000, 32, 8, kSubFormatIeeeFloat}, SampleEncoding::kFloat, ""},
      // 20 valid bits in a 24-bit container: read as 24-bit integers.
      {{kWaveFormatExtensible, 2, 48000, 24, 6, kSubFormatPcm}, SampleEncoding::kInteger, ""},
      {{kWaveFormatExtensible, 2, 48000, 16, 4, other}, std::nullopt, kUnsupportedEncodingText},
      {{0x0055, 2, 48000, 16, 4, {}}, std::nullopt, kUnsupportedEncodingText},
      {{kWaveFormatPcm, 2, 48000, 24, 5, {}}, std::nullopt, kUnsupportedFormatText},
      {{kWaveFormatPcm, 0, 48000, 16, 4, {}}, std::nullopt, kUnsupportedFormatText},
      {{kWaveFormatPcm, 2, 0, 16, 4, {}}, std::nullopt, kUnsupportedFormatText},
      {{kWaveFormatPcm, 1, 48000, 4, 1, {}}, std::nullopt, kUnsupportedFormatText},
      {{kWaveFormatPcm, 1, 48000, 12, 2, {}}, std::nullopt,
       "The computer audio device uses an unsupported 12-bit sample format."},
      {{kWaveFormatIeeeFloat, 1, 48000, 16, 2, {}}, std::nullopt,
       "The computer audio device uses an unsupported 16-bit sample format."},
  };
  for (const auto& c : cases) {
    auto checked = check_mix_format(c.format);
    if (c.accepted) {
      ASSERT_TRUE(checked.ok()) << checked.error();
      EXPECT_EQ(checked->encoding, *c.accepted);
      // Bytes per sample follow from the container width, so 24 bits give 3 however many of them
      // are valid.
      EXPECT_EQ(checked->bytes_per_sample, c.format.bits_per_sample / 8);
    } else {
      ASSERT_FALSE(checked.ok()) << c.refusal;
      EXPECT_EQ(checked.error(), c.refusal);
    }
  }
}

}  // namespace
}  // namespace velmarind
