/*
 * Gives each event target its text name, with "*" for all windows.
 */
#include "common/event_sink.hpp"

namespace velmarind {

const char* event_target_name(EventTarget target) {
  switch (target) {
    case EventTarget::kMain: return "main";
    case EventTarget::kCoach: return "coach";
    case EventTarget::kAll: break;
  }
  return "*";
}

}  // namespace velmarind
