#pragma once
// The seam between the engine and the recognition library: one streaming
// recognizer with streams of its own. The sherpa-onnx implementation lives in
// sherpa_recognizer.*; tests use a scripted fake.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/result.hpp"

namespace velmarind {

// The values the engine hands to the library; empty texts and zeros mean the
// library's default.
struct RecognizerConfig {
  std::int32_t sample_rate = 0;
  std::int32_t feature_dim = 0;
  std::string encoder;
  std::string decoder;
  std::string joiner;
  std::string tokens;
  std::int32_t num_threads = 0;
  std::string provider;
  bool debug = false;
  std::string model_type;
  std::string decoding_method;
  bool enable_endpoint = false;
  float rule1_min_trailing_silence = 0;
  float rule2_min_trailing_silence = 0;
  float rule3_min_utterance_length = 0;
};

// One speaker's stream. Used only with the recognizer that made it, one
// thread at a time; destroyed before that recognizer.
class RecognizerStream {
 public:
  virtual ~RecognizerStream() = default;
  virtual void accept_waveform(std::int32_t sample_rate, std::span<const float> samples) = 0;
  // No more audio comes: what the stream holds becomes ready to decode.
  virtual void input_finished() = 0;
  virtual bool is_ready() = 0;
  virtual void decode() = 0;
  // The current result as JSON text, or nullopt when the library gives none.
  virtual std::optional<std::string> result_json() = 0;
  virtual bool is_endpoint() = 0;
  virtual void reset() = 0;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual std::unique_ptr<RecognizerStream> create_stream() = 0;
};

class RecognizerFactory {
 public:
  virtual ~RecognizerFactory() = default;
  // The error is a short reason for tests; the engine replaces it with its own text.
  virtual Result<std::unique_ptr<Recognizer>> create(const RecognizerConfig& config) = 0;
};

}  // namespace velmarind
