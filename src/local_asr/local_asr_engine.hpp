#pragma once

namespace velmarind {

// The running on-device recognizer; destroying it frees the recognizer and its streams.
class LocalAsrEngine {
 public:
  virtual ~LocalAsrEngine() = default;
};

}  // namespace velmarind
