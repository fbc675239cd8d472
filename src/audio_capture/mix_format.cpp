/*
 * Validates the format a device reports and decodes single samples whose layout is known only at
 * run time. check_mix_format derives the byte width and rejects bad layouts, then unknown
 * encodings, then unsupported widths. The widths accepted here must match the cases in
 * decode_sample and in the converter's packet switch: a width missing there decodes to silence or
 * is dropped without an error.
 */
#include "audio_capture/mix_format.hpp"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace velmarind {

namespace {

// The tag decides alone, except for extensible formats, where all 16 bytes of sub_format must
// match.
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

}  // namespace

Result<CaptureFormat> check_mix_format(const MixFormat& format) {
  CaptureFormat out;
  out.sample_rate = format.sample_rate;
  out.channels = format.channels;
  out.bits_per_sample = format.bits_per_sample;
  // Integer division turns widths below 8 bits into 0, which the layout check refuses. A 20-bit
  // width becomes 2 bytes, passes that check and is refused by width_supported.
  out.bytes_per_sample = static_cast<std::uint16_t>(format.bits_per_sample / 8);
  out.block_align = format.block_align;
  // Frames may be padded but not too short: two 24-bit channels need 6 bytes, so a block_align of
  // 8 passes and 4 is refused.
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
  // Must come before the dispatch, since decode_known_sample reads its bytes without a length
  // check.
  if (readable < static_cast<std::size_t>(bits_per_sample / 8)) return 0.0f;
  using enum SampleEncoding;
  if (encoding == kInteger) {
    switch (bits_per_sample) {
      case 8: return decode_known_sample<kInteger, 8>(data);
      case 16: return decode_known_sample<kInteger, 16>(data);
      case 24: return decode_known_sample<kInteger, 24>(data);
      case 32: return decode_known_sample<kInteger, 32>(data);
      default: return 0.0f;
    }
  }
  switch (bits_per_sample) {
    case 32: return decode_known_sample<kFloat, 32>(data);
    case 64: return decode_known_sample<kFloat, 64>(data);
    default: return 0.0f;
  }
}

}  // namespace velmarind
