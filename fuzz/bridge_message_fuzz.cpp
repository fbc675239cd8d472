// The bridge's message parsing: any text a page can post, then the request it
// carries handed on the way the desktop program does (invocations copied into
// the dispatcher's form, emitted payloads written as event text).
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "shell/bridge_message.hpp"

using namespace velmarind;

namespace {
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const WindowLabel sender = data[0] & 1 ? WindowLabel::kCoach : WindowLabel::kMain;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto message = open_bridge_envelope(text, kToken);
  if (!message) return 0;
  FUZZ_CHECK(message->is_object() && !message->contains("token"), "an opened message is an object without its token");
  auto request = read_bridge_request(*message, sender);
  if (!request) {
    FUZZ_CHECK(request.error() == "unknown window or event" || request.error() == "unknown bridge message",
               "a refused message gets one of the two replies");
    return 0;
  }
  if (auto* invoke = std::get_if<BridgeInvoke>(&*request)) {
    FUZZ_CHECK(invoke->invocation.caller == sender, "an invocation comes from the window that sent it");
    Invocation handed_on = invoke->invocation;  // the dispatcher keeps its own copy for the worker pool
    (void)to_json_text(std::get<Json>(handed_on.payload));
  } else if (auto* emit = std::get_if<BridgeEmit>(&*request)) {
    FUZZ_CHECK(emit->target != EventTarget::kAll, "a page emits to one window");
    fuzz::TextEventSink sink;
    sink.emit(emit->event, emit->payload, emit->target);
  }
  return 0;
}
