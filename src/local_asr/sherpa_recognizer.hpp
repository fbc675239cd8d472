#pragma once
// The recognizer seam on the sherpa-onnx C library (pinned 2.0.3).
#include "local_asr/recognizer.hpp"

namespace velmarind {

inline constexpr const char* kSherpaOnnxVersion = "2.0.3";

class SherpaRecognizerFactory final : public RecognizerFactory {
 public:
  // Refuses to create anything when the loaded library is not the pinned
  // version: the configuration layout we pass is only known for that one.
  Result<std::unique_ptr<Recognizer>> create(const RecognizerConfig& config) override;
};

// The version text the loaded library reports.
std::string sherpa_onnx_version();

}  // namespace velmarind
