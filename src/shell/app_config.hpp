#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace velmarind {

// Values fixed at build time. Tests and the headless host may override them
// (set_config_value) to point outside services at loopback servers.
struct AppConfig {
  // Scheme and host of the live speech-to-text service.
  std::string speech_api_base = "https://api.deepgram.com";
  // The on-device model archive.
  std::string model_archive_url =
      "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/"
      "sherpa-onnx-streaming-zipformer-en-2023-06-26.tar.bz2";
  // Opened by open_portfolio_website.
  std::string portfolio_page_url = "https://halvyn.com/";
  // When set, used instead of resolving the per-user data folder.
  std::optional<std::filesystem::path> data_folder_override;
};

// Sets one value by its field name; unknown names are refused.
Status set_config_value(AppConfig& config, const std::string& name, const std::string& value);

}  // namespace velmarind
