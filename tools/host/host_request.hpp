#pragma once
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/dispatcher.hpp"

namespace velmarind {

// One request line: {"id": any, "cmd": "name", "args": any, "window": "main"|"coach"|null}.
// "bytes" (base64) in place of "args" sends a raw-bytes payload; "window": null
// sends a command with no calling window.
struct HostRequest {
  Json id;
  Invocation invocation;
};

// The error text for a line that is not such an object; `id` is set when the
// line was an object with one. `caller` is the window whose replies it joins:
// the line's own when it could be read, else the default "main".
struct HostRequestError {
  Json id;
  std::string text;
  std::optional<WindowLabel> caller = WindowLabel::kMain;
};

std::variant<HostRequest, HostRequestError> parse_host_request(const std::string& line);

}  // namespace velmarind
