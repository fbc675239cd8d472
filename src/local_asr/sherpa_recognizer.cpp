#include "local_asr/sherpa_recognizer.hpp"

#include <algorithm>
#include <limits>

#include "local_asr/sherpa_api.hpp"

namespace velmarind {
namespace {

// Empty texts go to the library as NULL, which it reads as "default".
const char* text_or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

class SherpaStream final : public RecognizerStream {
 public:
  SherpaStream(const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream)
      : recognizer_(recognizer), stream_(stream) {}
  ~SherpaStream() override { SherpaOnnxDestroyOnlineStream(stream_); }
  SherpaStream(const SherpaStream&) = delete;
  SherpaStream& operator=(const SherpaStream&) = delete;

  void accept_waveform(std::int32_t sample_rate, std::span<const float> samples) override {
    // The library counts samples in 32 bits.
    constexpr std::size_t kMaxBatch = std::numeric_limits<std::int32_t>::max();
    while (!samples.empty()) {
      std::size_t n = std::min(samples.size(), kMaxBatch);
      SherpaOnnxOnlineStreamAcceptWaveform(stream_, sample_rate, samples.data(), static_cast<std::int32_t>(n));
      samples = samples.subspan(n);
    }
  }
  bool is_ready() override { return SherpaOnnxIsOnlineStreamReady(recognizer_, stream_) != 0; }
  void decode() override { SherpaOnnxDecodeOnlineStream(recognizer_, stream_); }
  std::optional<std::string> result_json() override {
    const char* json = SherpaOnnxGetOnlineStreamResultAsJson(recognizer_, stream_);
    if (!json) return std::nullopt;
    std::string copy(json);
    SherpaOnnxDestroyOnlineStreamResultJson(json);
    return copy;
  }
  bool is_endpoint() override { return SherpaOnnxOnlineStreamIsEndpoint(recognizer_, stream_) != 0; }
  void reset() override { SherpaOnnxOnlineStreamReset(recognizer_, stream_); }

 private:
  const SherpaOnnxOnlineRecognizer* recognizer_;
  const SherpaOnnxOnlineStream* stream_;
};

class SherpaRecognizer final : public Recognizer {
 public:
  explicit SherpaRecognizer(const SherpaOnnxOnlineRecognizer* recognizer) : recognizer_(recognizer) {}
  ~SherpaRecognizer() override { SherpaOnnxDestroyOnlineRecognizer(recognizer_); }
  SherpaRecognizer(const SherpaRecognizer&) = delete;
  SherpaRecognizer& operator=(const SherpaRecognizer&) = delete;

  std::unique_ptr<RecognizerStream> create_stream() override {
    return std::make_unique<SherpaStream>(recognizer_, SherpaOnnxCreateOnlineStream(recognizer_));
  }

 private:
  const SherpaOnnxOnlineRecognizer* recognizer_;
};

}  // namespace

std::string sherpa_onnx_version() {
  const char* version = SherpaOnnxGetVersionStr();
  return version ? version : "";
}

Result<std::unique_ptr<Recognizer>> SherpaRecognizerFactory::create(const RecognizerConfig& config) {
  if (std::string version = sherpa_onnx_version(); version != kSherpaOnnxVersion) {
    return Error{"sherpa-onnx " + version + " is loaded, " + kSherpaOnnxVersion + " is required"};
  }
  SherpaOnnxOnlineRecognizerConfig c{};
  c.feat_config.sample_rate = config.sample_rate;
  c.feat_config.feature_dim = config.feature_dim;
  c.model_config.transducer.encoder = text_or_null(config.encoder);
  c.model_config.transducer.decoder = text_or_null(config.decoder);
  c.model_config.transducer.joiner = text_or_null(config.joiner);
  c.model_config.tokens = text_or_null(config.tokens);
  c.model_config.num_threads = config.num_threads;
  c.model_config.provider = text_or_null(config.provider);
  c.model_config.debug = config.debug ? 1 : 0;
  c.model_config.model_type = text_or_null(config.model_type);
  c.decoding_method = text_or_null(config.decoding_method);
  c.enable_endpoint = config.enable_endpoint ? 1 : 0;
  c.rule1_min_trailing_silence = config.rule1_min_trailing_silence;
  c.rule2_min_trailing_silence = config.rule2_min_trailing_silence;
  c.rule3_min_utterance_length = config.rule3_min_utterance_length;
  const SherpaOnnxOnlineRecognizer* recognizer = SherpaOnnxCreateOnlineRecognizer(&c);
  if (!recognizer) return Error{"the library refused the configuration or the model"};
  return std::unique_ptr<Recognizer>(std::make_unique<SherpaRecognizer>(recognizer));
}

}  // namespace velmarind
