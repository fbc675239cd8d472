#pragma once

namespace velmarind {

// A running playback capture; destroying it stops the capture and joins its thread.
class SystemAudioCapture {
 public:
  virtual ~SystemAudioCapture() = default;
};

}  // namespace velmarind
