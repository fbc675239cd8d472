#pragma once
#include <string>

#include "common/json.hpp"

namespace velmarind {

// Which window an event goes to.
enum class EventTarget { kMain, kCoach, kAll };

const char* event_target_name(EventTarget target);

// One event on its way to the windows.
struct NativeEvent {
  std::string event;
  Json payload;
  EventTarget target = EventTarget::kAll;
};

// Delivers native events to the windows. Callable from any thread; never blocks
// on the receiver (implementations queue and return).
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Returns false when the event could not be queued (the receiver is gone).
  virtual bool emit(const std::string& event, Json payload, EventTarget target = EventTarget::kAll) noexcept = 0;
};

}  // namespace velmarind
