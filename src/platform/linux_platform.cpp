#include "platform/linux_platform.hpp"

namespace velmarind {

LinuxPlatform::LinuxPlatform() = default;
LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::install(AppHandle& app) {
  app.keyring = &keyring_;
  app.http = &http_;
}

}  // namespace velmarind
