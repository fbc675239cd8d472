#pragma once
// Playback packets to 16 kHz mono: decode, mix, meter, filter and resample.
// No events and no allocation once the buffers have grown.
#include <cstdint>

#include "audio_capture/anti_alias_resampler.hpp"
#include "audio_capture/loopback_device.hpp"
#include "audio_capture/mix_format.hpp"

namespace velmarind {

class PlaybackConverter {
 public:
  explicit PlaybackConverter(const CaptureFormat& format, FilterKernel kernel = FilterKernel::kVector);

  // Decodes and mixes one packet to mono and queues it for the filter; returns
  // its level (RMS x 1000, 0..100), 0 for a silent packet.
  std::uint8_t add_packet(const LoopbackPacket& packet);
  // Every 16 kHz sample the queued input allows.
  template <class Sink>
  void resample_pending(Sink&& sink) {
    resampler_.resample_pending(sink);
  }
  // At stop: the rest of the input.
  template <class Sink>
  void flush(Sink&& sink) {
    resampler_.flush(sink);
  }

 private:
  template <SampleEncoding kEncoding, std::uint16_t kBits>
  std::uint8_t mix_packet(const LoopbackPacket& packet);

  CaptureFormat format_;
  AntiAliasResampler resampler_;
};

// The level of one non-silent packet: RMS x 1000, rounded half away from zero, 0..100.
std::uint8_t packet_level(double sum_of_squares, std::uint32_t frames);

}  // namespace velmarind
