#include "platform/linux_platform.hpp"

#include "platform/pulse/pulse_loopback.hpp"

namespace velmarind {

LinuxPlatform::LinuxPlatform() : loopback_devices_(std::make_unique<PulseLoopbackFactory>()) {}
LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::install(AppHandle& app) { app.loopback_devices = loopback_devices_.get(); }

}  // namespace velmarind
