/*
 * Collects emitted events in memory under one mutex, so that one thread can emit while a test on
 * another reads the list or switches refusal on.
 */
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "common/event_sink.hpp"

namespace velmarind::testing {

struct RecordedEvent {
  std::string event;
  Json payload;
  EventTarget target;
};

// Keeps every event; can be told to refuse them, as a closed window would.
class RecordingEventSink final : public EventSink {
 public:
  bool emit(const std::string& event, Json payload, EventTarget target) noexcept override {
    std::lock_guard lock(mutex_);
    // A refused event is not recorded: events() lists just those that emit() answered with true.
    if (refuse_) return false;
    events_.push_back({event, std::move(payload), target});
    return true;
  }
  // Returns a copy made under the lock, so a caller can walk it while further events arrive.
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void set_refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  bool refuse_ = false;
};

}  // namespace velmarind::testing
