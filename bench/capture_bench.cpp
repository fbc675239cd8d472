// Playback conversion: throughput as a multiple of real time, the worst
// 10 ms capture cycle (a 15 s WAV chunk included), and heap allocations
// once the buffers have grown.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio_capture/capture_dsp.hpp"
#include "audio_capture/mix_format.hpp"
#include "audio_capture/playback_converter.hpp"
#include "audio_capture/playback_pipeline.hpp"
#include "common/event_sink.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counts every allocation of the program; malloc and free underneath.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace velmarind {
namespace {

// Takes every event and drops it, as a window that keeps up would.
class DroppingSink final : public EventSink {
 public:
  bool emit(const std::string&, Json payload, EventTarget) noexcept override {
    benchmark::DoNotOptimize(payload);
    return true;
  }
};

// Ten-millisecond packets of stereo 32-bit float, speech-level tone and noise.
struct Playback {
  Playback(std::uint32_t rate, double seconds) : rate(rate), frames_per_packet(rate / 100) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    samples.resize(frames * 2);
    std::uint32_t noise = 12345;
    for (std::size_t f = 0; f < frames; ++f) {
      noise = noise * 1664525u + 1013904223u;
      const float v = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * f / rate)) +
                      0.05f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
      samples[2 * f] = v;
      samples[2 * f + 1] = -v;
    }
  }
  std::size_t packets() const { return samples.size() / 2 / frames_per_packet; }
  LoopbackPacket packet(std::size_t i) const {
    return {reinterpret_cast<const std::uint8_t*>(samples.data() + i * frames_per_packet * 2),
            static_cast<std::uint32_t>(frames_per_packet), false};
  }
  std::uint32_t rate;
  std::size_t frames_per_packet;
  std::vector<float> samples;
};

CaptureFormat stereo_float(std::uint32_t rate) {
  return *check_mix_format(MixFormat{kWaveFormatIeeeFloat, 2, rate, 32, 8, {}});
}

// Counts the 16 kHz samples so nothing is optimised away.
struct CountingSamples {
  void operator()(std::int16_t s) { sum += s; }
  std::int64_t sum = 0;
};

template <class OneSecond>
void run_seconds(benchmark::State& state, OneSecond&& one_second) {
  one_second();  // warm-up: the buffers grow once
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) one_second();
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs_per_audio_s"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

// Decode, mix, meter, filter and resample: the product's converter without
// events, the part of the cycle that must not allocate. Second argument: 1 for
// the vector kernel, 0 for the portable scalar one.
void BM_ConvertOnly(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const Playback playback(rate, 1.0);
  PlaybackConverter converter(stereo_float(rate), state.range(1) ? FilterKernel::kVector : FilterKernel::kScalar);
  CountingSamples samples;
  run_seconds(state, [&] {
    for (std::size_t p = 0; p < playback.packets(); ++p) {
      benchmark::DoNotOptimize(converter.add_packet(playback.packet(p)));
      converter.resample_pending(samples);
    }
  });
  benchmark::DoNotOptimize(samples.sum);
}

// The per-sample reference the converter must match bit for bit (every input
// filtered, then resampled), as the pipeline ran it before: the baseline.
void BM_ConvertPerSampleReference(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const Playback playback(rate, 1.0);
  const CaptureFormat format = stereo_float(rate);
  AntiAliasFilter filter = design_anti_alias_filter(rate);
  ResamplerState resampler(rate);
  resampler.input.reserve(8192);
  CountingSamples samples;
  run_seconds(state, [&] {
    for (std::size_t p = 0; p < playback.packets(); ++p) {
      const LoopbackPacket packet = playback.packet(p);
      const std::size_t total = static_cast<std::size_t>(packet.frames) * format.block_align;
      for (std::uint32_t f = 0; f < packet.frames; ++f) {
        const std::size_t at = static_cast<std::size_t>(f) * format.block_align;
        float sum = 0.0f;
        for (std::uint16_t c = 0; c < format.channels; ++c) {
          const std::size_t from = at + static_cast<std::size_t>(c) * format.bytes_per_sample;
          sum += decode_sample(packet.data + from, total - from, format.encoding, format.bits_per_sample);
        }
        resampler.input.push_back(filter_sample(filter, sum / static_cast<float>(format.channels)));
      }
      resample_pending(resampler, samples);
    }
  });
  benchmark::DoNotOptimize(samples.sum);
}

// The worker's whole per-packet path with its events (PCM batches, WAV chunks).
void BM_PipelineWithEvents(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const Playback playback(rate, 1.0);
  DroppingSink sink;
  PlaybackPipeline pipeline(stereo_float(rate), 8, sink, {});
  auto one_second = [&] {
    for (std::size_t p = 0; p < playback.packets(); ++p) {
      pipeline.add_packet(playback.packet(p));
      (void)pipeline.deliver();
    }
  };
  for (int i = 0; i < 9; ++i) one_second();  // warm-up past the first chunk
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) one_second();
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs_per_audio_s"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

// Every 10 ms cycle of 32 s of 48 kHz audio with 15 s chunks, timed one by
// one: the worst is the cycle that builds and encodes a 15 s WAV.
void BM_WorstCycle(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const Playback playback(rate, 32.0);
  DroppingSink sink;
  double worst_us = 0, total_us = 0;
  std::size_t cycles = 0;
  for (auto _ : state) {
    PlaybackPipeline pipeline(stereo_float(rate), 15, sink, {});
    for (std::size_t p = 0; p < playback.packets(); ++p) {
      const auto start = std::chrono::steady_clock::now();
      pipeline.add_packet(playback.packet(p));
      (void)pipeline.deliver();
      pipeline.report_level(start);
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      worst_us = std::max(worst_us, us);
      total_us += us;
      ++cycles;
    }
    (void)pipeline.finish();
  }
  state.counters["worst_cycle_us"] = worst_us;
  state.counters["mean_cycle_us"] = total_us / static_cast<double>(cycles);
}

BENCHMARK(BM_ConvertOnly)
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {1, 0}})
    ->ArgNames({"rate", "vector"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPerSampleReference)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineWithEvents)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstCycle)->Arg(48000)->Arg(192000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmarind


