#pragma once
// What a page posts on the bridge, read without the toolkit: the envelope with
// the run's token, then the request it carries.
#include <optional>
#include <string>
#include <variant>

#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/dispatcher.hpp"

namespace velmarind {

inline constexpr const char* kBridgeRefusedText = "this page may not use the bridge";

// The message without its token, when the text is a JSON object carrying this
// run's token; nullopt otherwise.
std::optional<Json> open_bridge_envelope(const std::string& text, const std::string& token);

struct BridgeInvoke {
  Invocation invocation;
};
struct BridgeEmit {
  std::string event;
  Json payload;
  EventTarget target;
};
struct BridgeDrag {};
using BridgeRequest = std::variant<BridgeInvoke, BridgeEmit, BridgeDrag>;

// The request of an opened message sent by `sender`; the error is the reply.
Result<BridgeRequest> read_bridge_request(const Json& message, WindowLabel sender);

}  // namespace velmarind
