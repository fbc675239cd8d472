// The playback side: a sound-server sample spec or a device's mix format,
// the format check, then sample decoding, mixing, filtering and resampling of
// packet bytes in that format. Every sample decodes into [-1, 1] and every
// event the front end gets is well formed.
#include <pulse/sample.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "audio_capture/capture_texts.hpp"
#include "audio_capture/mix_format.hpp"
#include "audio_capture/playback_pipeline.hpp"
#include "common/base64.hpp"
#include "fuzz_check.hpp"
#include "platform/pulse/pulse_loopback.hpp"

using namespace velmarind;

namespace {

MixFormat mix_format_from(fuzz::InputReader& input) {
  if (input.byte() & 1) {
    pa_sample_spec spec{};
    spec.format = static_cast<pa_sample_format_t>(input.byte() % (PA_SAMPLE_MAX + 2) - 1);
    spec.channels = static_cast<std::uint8_t>(input.byte());
    spec.rate = input.take<std::uint32_t>();
    return pulse_record_format(spec).mix;
  }
  MixFormat format;
  static constexpr std::uint16_t kTags[] = {kWaveFormatPcm, kWaveFormatIeeeFloat, kWaveFormatExtensible, 2};
  format.format_tag = kTags[input.byte() % 4];
  format.channels = input.take<std::uint16_t>();
  format.sample_rate = input.take<std::uint32_t>();
  format.bits_per_sample = input.take<std::uint16_t>();
  format.block_align = input.take<std::uint16_t>();
  const unsigned sub = input.byte() % 3;
  format.sub_format = sub == 0 ? kSubFormatPcm : sub == 1 ? kSubFormatIeeeFloat : SubFormat{};
  return format;
}


void check_events(const fuzz::TextEventSink& sink) {
  for (const auto& event : sink.events) {
    const bool batch = event.name == capture_text::kPcmEvent;
    if (batch || event.name == capture_text::kAudioEvent) {
      const Json payload = Json::parse(event.payload_text);
      const Json& position = payload.at("position");
      FUZZ_CHECK(position.is_number_unsigned(), "audio events carry their first sample's position");
      auto bytes = base64_decode(payload.at(batch ? "pcm" : "wav").get<std::string>());
      FUZZ_CHECK(bytes && bytes->size() % 2 == 0, "audio events carry whole 16-bit samples");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const MixFormat mix = mix_format_from(input);
  auto format = check_mix_format(mix);
  if (!format) return 0;
  FUZZ_CHECK(format->bytes_per_sample * format->channels <= format->block_align, "a frame holds every channel");
  // Keep each run short: the rate only sets the filter and the resampling step.
  if (format->sample_rate > 1'000'000 || format->channels > 64) return 0;

  // At most a second of audio: every device frame becomes 16000 / rate output samples, so
  // a few hundred frames at a rate of a few hertz would take seconds per run.
  const std::size_t second = static_cast<std::size_t>(format->sample_rate) * format->block_align;
  const std::string packet_bytes = input.rest().substr(0, second);
  for (std::size_t at = 0; at < packet_bytes.size(); at += format->bytes_per_sample) {
    const float sample = decode_sample(reinterpret_cast<const std::uint8_t*>(packet_bytes.data()) + at,
                                       packet_bytes.size() - at, format->encoding, format->bits_per_sample);
    FUZZ_CHECK(sample >= -1.0f && sample <= 1.0f, "a decoded sample lies in [-1, 1]");
  }

  fuzz::TextEventSink sink;
  SteadyCaptureClock clock;
  PlaybackPipeline pipeline(*format, 1, sink, clock.now());
  // Whole frames per packet, as a device delivers them, in two packets and a silent one.
  const std::uint32_t frames = static_cast<std::uint32_t>(packet_bytes.size() / format->block_align);
  const std::uint32_t first = frames / 2;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(packet_bytes.data());
  pipeline.add_packet(LoopbackPacket{bytes, first, false});
  FUZZ_CHECK(pipeline.deliver(), "delivery to a working sink succeeds");
  pipeline.add_packet(LoopbackPacket{nullptr, first, true});
  pipeline.add_packet(LoopbackPacket{bytes + static_cast<std::size_t>(first) * format->block_align, frames - first, false});
  FUZZ_CHECK(pipeline.deliver(), "delivery to a working sink succeeds");
  FUZZ_CHECK(pipeline.finish(), "the final delivery succeeds");
  check_events(sink);
  return 0;
}
