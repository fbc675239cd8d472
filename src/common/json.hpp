#pragma once
// JSON values keep the order in which keys were inserted, so records are written
// with every key in their declared order.
#include <nlohmann/json.hpp>
#include <string>

namespace velmarind {

using Json = nlohmann::ordered_json;

// Compact text, non-ASCII written as is, control characters escaped.
std::string to_json_text(const Json& value);

// Values nest at most this deep: copying and writing a value recurse once per
// level, and text from outside could otherwise exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses text; nullopt-like empty Result on malformed input with the parser's
// message. Text nested deeper than kMaxJsonDepth is refused unparsed.
struct JsonParse {
  bool ok = false;
  Json value;
  std::string error;
};
JsonParse parse_json(const std::string& text);

// Names a JSON value the way argument refusals do: `null`, boolean `true`,
// integer `7`, floating point `7.0`, string "x", sequence, map.
std::string describe_json_value(const Json& value);

// Shortest text that reads back to the same double, always with a fraction or
// an exponent: 2.5, 3.0, 1e20, 1.5e-7.
std::string format_float(double value);

// A string as a quoted literal with double quotes, backslashes and control
// characters escaped.
std::string quote_debug(const std::string& text);

}  // namespace velmarind
