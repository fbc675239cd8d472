#pragma once
// The Linux implementations of the platform seams that both programs share.
#include <memory>

#include "platform/http_client.hpp"
#include "platform/keyring.hpp"
#include "shell/app_handle.hpp"

namespace velmarind {

class SherpaRecognizerFactory;
class PulseLoopbackFactory;

class LinuxPlatform {
 public:
  LinuxPlatform();
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  // Points the handle's seams at this platform's implementations.
  void install(AppHandle& app);

  // The program is closing: ends the keyring calls and transfers in flight
  // (they fail at once from here on) so their threads can be joined.
  void cancel_all();

 private:
  LinuxKeyring keyring_;
  CurlHttpClient http_;
  std::unique_ptr<SherpaRecognizerFactory> recognizers_;
  std::unique_ptr<PulseLoopbackFactory> loopback_devices_;
};

}  // namespace velmarind
