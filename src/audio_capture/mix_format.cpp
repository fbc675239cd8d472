#include "audio_capture/mix_format.hpp"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace velmarind {

namespace {

std::optional<SampleEncoding> classify(const MixFormat& format) {
  switch (format.format_tag) {
    case kWaveFormatPcm: return SampleEncoding::kInteger;
    case kWaveFormatIeeeFloat: return SampleEncoding::kFloat;
    case kWaveFormatExtensible:
      if (format.sub_format == kSubFormatPcm) return SampleEncoding::kInteger;
      if (format.sub_format == kSubFormatIeeeFloat) return SampleEncoding::kFloat;
      return std::nullopt;
    default: return std::nullopt;
  }
}

bool width_supported(SampleEncoding encoding, std::uint16_t bits) {
  if (encoding == SampleEncoding::kInteger) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
  return bits == 32 || bits == 64;
}

template <class T>
T read_le(const std::uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));  // the supported hosts are little-endian
  return value;
}

}  // namespace

Result<CaptureFormat> check_mix_format(const MixFormat& format) {
  CaptureFormat out;
  out.sample_rate = format.sample_rate;
  out.channels = format.channels;
  out.bits_per_sample = format.bits_per_sample;
  out.bytes_per_sample = static_cast<std::uint16_t>(format.bits_per_sample / 8);
  out.block_align = format.block_align;
  if (out.channels == 0 || out.sample_rate == 0 || out.bytes_per_sample == 0 ||
      static_cast<std::uint32_t>(out.bytes_per_sample) * out.channels > static_cast<std::uint32_t>(out.block_align)) {
    return Error{kUnsupportedFormatText};
  }
  auto encoding = classify(format);
  if (!encoding) return Error{kUnsupportedEncodingText};
  out.encoding = *encoding;
  if (!width_supported(out.encoding, out.bits_per_sample)) {
    return Error{"The computer audio device uses an unsupported " + std::to_string(out.bits_per_sample) +
                 "-bit sample format."};
  }
  return out;
}

float decode_sample(const std::uint8_t* data, std::size_t readable, SampleEncoding encoding,
                    std::uint16_t bits_per_sample) {
  if (readable < static_cast<std::size_t>(bits_per_sample / 8)) return 0.0f;
  float value = 0.0f;
  if (encoding == SampleEncoding::kInteger) {
    switch (bits_per_sample) {
      case 8: value = static_cast<float>(static_cast<int>(data[0]) - 128) * 0.0078125f; break;
      case 16: value = static_cast<float>(read_le<std::int16_t>(data)) * (1.0f / 32768.0f); break;
      case 24: {
        std::uint32_t raw = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                            (static_cast<std::uint32_t>(data[2]) << 16);
        if (raw & 0x800000u) raw |= 0xFF000000u;
        value = static_cast<float>(static_cast<std::int32_t>(raw)) * (1.0f / 8388608.0f);
        break;
      }
      case 32: value = static_cast<float>(read_le<std::int32_t>(data)) * (1.0f / 2147483648.0f); break;
      default: return 0.0f;
    }
  } else {
    switch (bits_per_sample) {
      case 32: value = read_le<float>(data); break;
      case 64: value = static_cast<float>(read_le<double>(data)); break;
      default: return 0.0f;
    }
  }
  if (std::isnan(value)) return 0.0f;
  if (value < -1.0f) return -1.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

}  // namespace velmarind
