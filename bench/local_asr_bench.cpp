// Cost of one feed_local_audio packet on the command thread, and the
// recognizer's real-time factor on the generated tiny model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "common/base64.hpp"
#include "common/clock.hpp"
#include "common/sha256.hpp"
#include "local_asr/local_asr_engine.hpp"
#include "local_asr/sherpa_recognizer.hpp"
#include "shell/app_handle.hpp"

namespace velmarind {
namespace {

class CountingSink final : public EventSink {
 public:
  bool emit(const std::string&, Json payload, EventTarget) noexcept override {
    benchmark::DoNotOptimize(payload);
    ++count;
    return true;
  }
  long count = 0;
};

// Stands in for the library: no decoding, a result whose text changes every
// packet so each packet emits a partial caption.
class TextStream final : public RecognizerStream {
 public:
  void accept_waveform(std::int32_t, std::span<const float> samples) override { received += samples.size(); }
  void input_finished() override {}
  bool is_ready() override { return false; }
  void decode() override {}
  std::optional<std::string> result_json() override {
    ++n;
    return R"({ "text": " words so far )" + std::to_string(n) +
           R"(", "tokens": [" words", " so", " far"], "timestamps": [0.1, 0.2, 0.3], "is_final": false})";
  }
  bool is_endpoint() override { return false; }
  void reset() override {}
  std::size_t received = 0;
  long n = 0;
};

class TextRecognizer final : public Recognizer {
 public:
  std::unique_ptr<RecognizerStream> create_stream() override { return std::make_unique<TextStream>(); }
};

std::string tone_pcm(std::size_t samples) {
  std::string bytes;
  for (std::size_t i = 0; i < samples; ++i) {
    auto s = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
    auto u = static_cast<std::uint16_t>(s);
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// One 100 ms packet (1,600 samples) as the front end sends it.
void BM_FeedPacketWithoutModel(benchmark::State& state) {
  CountingSink events;
  SystemClock clock;
  AppHandle app(AppConfig{}, events, clock);
  LocalAsrEngine engine(app, std::make_unique<TextRecognizer>());
  const std::string packet = base64_encode(tone_pcm(1600));
  for (auto _ : state) {
    auto bytes = base64_decode(packet);
    auto fed = engine.feed_speaker_audio("Customer", *bytes);
    benchmark::DoNotOptimize(fed);
  }
  state.counters["events_per_packet"] = benchmark::Counter(static_cast<double>(events.count) / state.iterations());
}
BENCHMARK(BM_FeedPacketWithoutModel);

// Seconds of processing per second of audio through the real library.
void BM_TinyModelRealTimeFactor(benchmark::State& state) {
  SherpaRecognizerFactory factory;
  auto recognizer = factory.create(local_asr_recognizer_config(TINY_MODEL_DIR, 1));
  if (!recognizer) {
    state.SkipWithError(recognizer.error().c_str());
    return;
  }
  auto stream = (*recognizer)->create_stream();
  auto samples = pcm16_bytes_to_samples(tone_pcm(1600));
  double processing_seconds = 0;
  double audio_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    stream->accept_waveform(16000, samples);
    while (stream->is_ready()) stream->decode();
    auto json = stream->result_json();
    if (stream->is_endpoint()) stream->reset();
    benchmark::DoNotOptimize(json);
    processing_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    audio_seconds += 0.1;
  }
  state.counters["real_time_factor"] = benchmark::Counter(processing_seconds / audio_seconds);
}
BENCHMARK(BM_TinyModelRealTimeFactor);

// The verified-record check hashes every model file at each start.
void BM_Sha256Throughput(benchmark::State& state) {
  std::string data(1 << 20, '\x5a');
  for (auto _ : state) {
    Sha256 hash;
    hash.update(data);
    auto digest = hash.finish();
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Sha256Throughput);

}  // namespace
}  // namespace velmarind
