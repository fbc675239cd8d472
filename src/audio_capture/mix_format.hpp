#pragma once
// The playback device's mix format as a device reports it (the fields of a
// wave-format block), its validation, and the decoding of one sample.
#include <array>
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

// One sample of one channel as a float in [-1, 1]; NaN gives 0. Reads nothing
// and gives 0 when fewer bytes than the width are readable.
float decode_sample(const std::uint8_t* data, std::size_t readable, SampleEncoding encoding,
                    std::uint16_t bits_per_sample);

}  // namespace velmarind
