/*
 * Turns the text a page sends into a typed request in two steps. open_bridge_envelope parses it
 * and lets it through only with the expected token; read_bridge_request then maps its kind to an
 * invoke, an emit or a drag.
 */
#include "shell/bridge_message.hpp"

namespace velmarind {
namespace {

// Null means the key is absent; a key holding JSON null still gives a pointer, which leads into
// message.
const Json* member(const Json& message, const char* key) {
  auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Json> open_bridge_envelope(const std::string& text, const std::string& token) {
  auto parsed = parse_json(text);
  if (!parsed.ok || !parsed.value.is_object()) return std::nullopt;
  const Json* sent = member(parsed.value, "token");
  if (!sent || !sent->is_string() || sent->get_ref<const std::string&>() != token) return std::nullopt;
  // Removed so that the token does not travel on with the message.
  parsed.value.erase("token");
  return std::move(parsed.value);
}

Result<BridgeRequest> read_bridge_request(const Json& message, WindowLabel sender) {
  const Json* kind = member(message, "kind");
  const std::string name = kind && kind->is_string() ? kind->get<std::string>() : "";
  if (name == "invoke") {
    const Json* command = member(message, "command");
    const Json* args = member(message, "args");
    BridgeInvoke invoke;
    // A missing or non-text command becomes an empty name and is passed on, not refused here.
    invoke.invocation.command = command && command->is_string() ? command->get<std::string>() : "";
    invoke.invocation.payload = args ? *args : Json::object();
    // Taken from the sender argument, not from the message, so a page cannot name another window
    // as the caller.
    invoke.invocation.caller = sender;
    return BridgeRequest{std::move(invoke)};
  }
  if (name == "emit") {
    const Json* target = member(message, "target");
    const Json* event = member(message, "event");
    const Json* payload = member(message, "payload");
    auto label = target && target->is_string() ? parse_window_label(target->get<std::string>()) : std::nullopt;
    // The target and event are required, but a missing payload is accepted and sent as null.
    if (!label || !event || !event->is_string()) return Error{"unknown window or event"};
    return BridgeRequest{BridgeEmit{event->get<std::string>(), payload ? *payload : Json(),
                                    *label == WindowLabel::kMain ? EventTarget::kMain : EventTarget::kCoach}};
  }
  if (name == "drag") return BridgeRequest{BridgeDrag{}};
  return Error{"unknown bridge message"};
}

}  // namespace velmarind
