#include "platform/linux_platform.hpp"

#include "local_asr/sherpa_recognizer.hpp"

namespace velmarind {

LinuxPlatform::LinuxPlatform() : recognizers_(std::make_unique<SherpaRecognizerFactory>()) {}
LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::install(AppHandle& app) {
  app.keyring = &keyring_;
  app.http = &http_;
  app.recognizers = recognizers_.get();
}

}  // namespace velmarind
