/*
 * Wraps the JSON library for parsing and writing, and renders values as readable text for
 * messages. Parsing measures nesting on the raw text first and turns the library's exceptions into
 * an error string. The describing function builds on the float and quoting helpers here.
 */
#include "common/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/utf8.hpp"

namespace velmarind {

std::string to_json_text(const Json& value) {
  // Replace rather than throw on invalid UTF-8 so a reply is always written.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The deepest nesting of arrays and objects, strings skipped. Exact for valid
// JSON; for anything else the parser fails anyway.
std::size_t nesting_depth(const std::string& text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        // The character after a backslash is skipped whatever it is, so an escaped quote does not
        // end the string.
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closing brackets must not take the unsigned depth below zero.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

JsonParse parse_json(const std::string& text) {
  JsonParse out;
  if (nesting_depth(text) > kMaxJsonDepth) {
    out.error = "the JSON text nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return out;
  }
  try {
    out.value = Json::parse(text);
    out.ok = true;
  } catch (const nlohmann::json::exception& e) {  // a number too large to hold throws out_of_range
    out.error = e.what();
  }
  return out;
}

std::string format_float(double value) {
  // These have no digits to reshape, and "inf" would otherwise gain a ".0".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a format or precision, to_chars writes the fewest digits that read back exactly; 64
  // bytes are ample.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string raw(buf, end);
  std::string out;
  auto e = raw.find('e');
  if (e == std::string::npos) {
    out = raw;
  } else {
    // "1e+20" -> "1e20", "1.5e-07" -> "1.5e-7"
    std::string mantissa = raw.substr(0, e);
    std::string exponent = raw.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    // Steps over the sign; leading zeros then go too, but at least one digit stays: "-07" becomes
    // "-7".
    size_t digits = (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) ? 1 : 0;
    while (digits + 1 < exponent.size() && exponent[digits] == '0') ++digits;
    out = mantissa + "e" + (negative ? "-" : "") + exponent.substr(digits);
  }
  // Whole numbers come out bare, so 3 becomes "3.0"; "1e20" already shows it is a float.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string quote_debug(const std::string& text) {
  std::string out = "\"";
  for (char32_t c : decode_code_points(text)) {
    switch (c) {
      // Here continue moves on to the next code point, skipping the generic handling below the
      // switch.
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      append_utf8(out, c);
    }
  }
  out += "\"";
  return out;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Kept apart from the signed case because values above the int64 maximum fit only here.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote_debug(value.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "bytes";
  }
}

}  // namespace velmarind
