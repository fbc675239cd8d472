// How a sink's sample format is recorded: whatever the sink uses, the capture
// code must be able to read the stream, and the frame stride it is told must be
// the one the server delivers.
#include <gtest/gtest.h>
#include <pulse/sample.h>

#include "audio_capture/mix_format.hpp"
#include "platform/pulse/pulse_loopback.hpp"

namespace velmarind {
namespace {

TEST(PulseRecordFormat, EverySinkFormatIsRecordedInALayoutTheCaptureReads) {
  struct Case {
    pa_sample_format_t sink;
    pa_sample_format_t recorded;  // kept when readable, else 32-bit float converted by the server
    SampleEncoding encoding;
  };
  const Case cases[] = {
      {PA_SAMPLE_U8, PA_SAMPLE_U8, SampleEncoding::kInteger},
      {PA_SAMPLE_S16LE, PA_SAMPLE_S16LE, SampleEncoding::kInteger},
      {PA_SAMPLE_S24LE, PA_SAMPLE_S24LE, SampleEncoding::kInteger},
      {PA_SAMPLE_S32LE, PA_SAMPLE_S32LE, SampleEncoding::kInteger},
      {PA_SAMPLE_FLOAT32LE, PA_SAMPLE_FLOAT32LE, SampleEncoding::kFloat},
      {PA_SAMPLE_S16BE, PA_SAMPLE_FLOAT32LE, SampleEncoding::kFloat},
      {PA_SAMPLE_S24_32LE, PA_SAMPLE_FLOAT32LE, SampleEncoding::kFloat},
      {PA_SAMPLE_FLOAT32BE, PA_SAMPLE_FLOAT32LE, SampleEncoding::kFloat},
      {PA_SAMPLE_ALAW, PA_SAMPLE_FLOAT32LE, SampleEncoding::kFloat},
      {PA_SAMPLE_ULAW, PA_SAMPLE_FLOAT32LE, SampleEncoding::kFloat},
  };
  for (const auto& c : cases) {
    for (std::uint8_t channels : {1, 2, 6}) {
      const pa_sample_spec sink{c.sink, 44100, channels};
      const PulseRecordFormat record = pulse_record_format(sink);
      const std::string name = std::string(pa_sample_format_to_string(c.sink)) + " x" + std::to_string(channels);
      EXPECT_EQ(record.sample_format, c.recorded) << name;
      EXPECT_EQ(record.mix.sample_rate, 44100u) << name;
      EXPECT_EQ(record.mix.channels, channels) << name;

      auto checked = check_mix_format(record.mix);
      ASSERT_TRUE(checked.ok()) << name << ": " << checked.error();
      EXPECT_EQ(checked->encoding, c.encoding) << name;
      const pa_sample_spec recorded{static_cast<pa_sample_format_t>(record.sample_format), 44100, channels};
      EXPECT_EQ(checked->block_align, pa_frame_size(&recorded)) << name;
      EXPECT_EQ(checked->bytes_per_sample, pa_sample_size(&recorded)) << name;
    }
  }
}

}  // namespace
}  // namespace velmarind
