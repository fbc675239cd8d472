/*
 * Turns one input line into an Invocation or an error that can still be answered. The id is read
 * first and the window before the payload, so that each later error can carry what is already
 * known about where its reply belongs.
 */
#include "host_request.hpp"

#include "common/base64.hpp"

namespace velmarind {

std::variant<HostRequest, HostRequestError> parse_host_request(const std::string& line) {
  auto parsed = parse_json(line);
  if (!parsed.ok) return HostRequestError{nullptr, "request is not JSON: " + parsed.error};
  const Json& request = parsed.value;
  if (!request.is_object()) return HostRequestError{nullptr, "request must be a JSON object"};
  Json id = request.contains("id") ? request.at("id") : Json(nullptr);
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return HostRequestError{id, "request needs \"cmd\" as a string"};

  HostRequest out{id, {}};
  out.invocation.command = cmd->get<std::string>();
  out.invocation.caller = WindowLabel::kMain;
  if (auto window = request.find("window"); window != request.end()) {
    if (window->is_null()) {
      out.invocation.caller.reset();
    } else if (auto label = window->is_string() ? parse_window_label(window->get<std::string>()) : std::nullopt) {
      out.invocation.caller = label;
    } else {
      // The given window is unusable here, so the error keeps its default caller, main.
      return HostRequestError{id, "\"window\" must be \"main\", \"coach\" or null"};
    }
  }
  // When both are present, bytes wins and args is ignored. Errors from here on pass the parsed
  // caller, which is empty for a null window.
  if (auto bytes = request.find("bytes"); bytes != request.end()) {
    if (!bytes->is_string()) return HostRequestError{id, "\"bytes\" must be base64 text", out.invocation.caller};
    auto decoded = base64_decode(bytes->get<std::string>());
    if (!decoded) return HostRequestError{id, "\"bytes\" is not base64: " + decoded.error(), out.invocation.caller};
    out.invocation.payload = BytesPayload{std::move(decoded).value()};
  } else if (auto args = request.find("args"); args != request.end()) {
    out.invocation.payload = *args;
  } else {
    // Without args the command gets an empty object, not null.
    out.invocation.payload = Json::object();
  }
  return out;
}

}  // namespace velmarind
