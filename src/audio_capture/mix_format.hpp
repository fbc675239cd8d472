#pragma once
// The playback device's mix format as a device reports it (the fields of a
// wave-format block), its validation, and the decoding of one sample.
#include <array>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>

#include "common/result.hpp"

namespace velmarind {

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// Sub-format identifiers of extensible formats, in their byte layout
// (first three fields little-endian): ...0001-0000-0010-8000-00AA00389B71 and ...0003-...
using SubFormat = std::array<std::uint8_t, 16>;
inline constexpr SubFormat kSubFormatPcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
inline constexpr SubFormat kSubFormatIeeeFloat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct MixFormat {
  std::uint16_t format_tag = kWaveFormatPcm;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;  // container width; an extensible format's valid bits are not used
  std::uint16_t block_align = 0;      // bytes per frame
  SubFormat sub_format{};             // extensible formats only
};

enum class SampleEncoding { kInteger, kFloat };

struct CaptureFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t bytes_per_sample = 0;
  std::uint16_t block_align = 0;
  SampleEncoding encoding = SampleEncoding::kInteger;
};

inline constexpr const char* kUnsupportedFormatText = "The computer audio device returned an unsupported audio format.";
inline constexpr const char* kUnsupportedEncodingText = "The computer audio device uses an unsupported sample encoding.";

// Checks layout, encoding and width, in that order.
Result<CaptureFormat> check_mix_format(const MixFormat& format);

// One sample of a layout known in advance, as a float in [-1, 1]; NaN gives 0.
// The capture cycle's form: the caller has checked the width and the bytes.
template <SampleEncoding kEncoding, std::uint16_t kBits>
inline float decode_known_sample(const std::uint8_t* data) {
  float value = 0.0f;
  if constexpr (kEncoding == SampleEncoding::kInteger && kBits == 8) {
    value = static_cast<float>(static_cast<int>(data[0]) - 128) * 0.0078125f;
  } else if constexpr (kEncoding == SampleEncoding::kInteger && kBits == 16) {
    std::int16_t raw;
    std::memcpy(&raw, data, sizeof raw);  // the supported hosts are little-endian
    value = static_cast<float>(raw) * (1.0f / 32768.0f);
  } else if constexpr (kEncoding == SampleEncoding::kInteger && kBits == 24) {
    std::uint32_t raw = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                        (static_cast<std::uint32_t>(data[2]) << 16);
    if (raw & 0x800000u) raw |= 0xFF000000u;
    value = static_cast<float>(static_cast<std::int32_t>(raw)) * (1.0f / 8388608.0f);
  } else if constexpr (kEncoding == SampleEncoding::kInteger && kBits == 32) {
    std::int32_t raw;
    std::memcpy(&raw, data, sizeof raw);
    value = static_cast<float>(raw) * (1.0f / 2147483648.0f);
  } else if constexpr (kEncoding == SampleEncoding::kFloat && kBits == 32) {
    std::memcpy(&value, data, sizeof value);
  } else if constexpr (kEncoding == SampleEncoding::kFloat && kBits == 64) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    value = static_cast<float>(raw);
  } else {
    static_assert(kBits == 0, "unsupported sample layout");
  }
  if (std::isnan(value)) return 0.0f;
  if (value < -1.0f) return -1.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

// One sample of one channel as a float in [-1, 1]; NaN gives 0. Reads nothing
// and gives 0 when fewer bytes than the width are readable.
float decode_sample(const std::uint8_t* data, std::size_t readable, SampleEncoding encoding,
                    std::uint16_t bits_per_sample);

}  // namespace velmarind
