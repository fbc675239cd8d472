#pragma once
// Playback capture through libpulse (PulseAudio, and PipeWire through
// pipewire-pulse). The device id is the default sink's name; a device is
// recorded from that sink's own monitor source, in the sink's format, with a
// stream that the server may not move elsewhere.
#include <memory>

#include "audio_capture/loopback_device.hpp"

struct pa_sample_spec;

namespace velmarind {

class PulseLoopbackFactory final : public LoopbackDeviceFactory {
 public:
  // Each connect() opens its own server connection for the calling thread.
  Result<std::unique_ptr<AudioDeviceManager>> connect() override;
};

// How a sink's sample format is recorded: the format reported to the capture
// code, and the format the record stream asks for. Layouts the capture code reads
// directly are kept; any other layout is recorded as 32-bit float, converted by
// the server.
struct PulseRecordFormat {
  MixFormat mix;
  int sample_format = 0;  // pa_sample_format_t to record in
};
PulseRecordFormat pulse_record_format(const pa_sample_spec& sink_spec);

}  // namespace velmarind
