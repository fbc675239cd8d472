/*
 * Owns the Linux keyring, HTTP client, recognizer factory and loopback factory, and lends them to
 * an AppHandle.
 */
#include "platform/linux_platform.hpp"

#include "local_asr/sherpa_recognizer.hpp"
#include "platform/pulse/pulse_loopback.hpp"

namespace velmarind {

LinuxPlatform::LinuxPlatform()
    : recognizers_(std::make_unique<SherpaRecognizerFactory>()),
      loopback_devices_(std::make_unique<PulseLoopbackFactory>()) {}
LinuxPlatform::~LinuxPlatform() = default;

// The handle gets plain pointers, so this object must outlive every use of them.
void LinuxPlatform::install(AppHandle& app) {
  app.keyring = &keyring_;
  app.http = &http_;
  app.recognizers = recognizers_.get();
  app.loopback_devices = loopback_devices_.get();
}

void LinuxPlatform::cancel_all() {
  keyring_.cancel_all();
  http_.cancel_all();
}

}  // namespace velmarind
