/*
 * Turns a JSON document into a PackagedConfig and returns the first problem, in reading order, as
 * an error. The two field readers write straight into struct members, so an absent optional field
 * keeps the default from the struct's declaration. The top-level fields are read first, then the
 * content policy, then the windows in array order through parse_window; one bad window fails the
 * whole configuration.
 */
#include "platform/gtk/packaged_config.hpp"

namespace velmarind {
namespace {

// Reads `key` into `out` when present; the type must match.
template <class T>
Status read_optional(const Json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  try {
    // A null value counts as present: it fails the conversion and is reported as a wrong type
    // instead of keeping the default.
    out = it->template get<T>();
  } catch (const std::exception&) {
    return Error{std::string("configuration field ") + key + " has the wrong type"};
  }
  return {};
}

template <class T>
Status read_required(const Json& object, const char* key, T& out) {
  if (!object.contains(key)) return Error{std::string("configuration field ") + key + " is missing"};
  return read_optional(object, key, out);
}

Result<WindowDefinition> parse_window(const Json& object) {
  if (!object.is_object()) return Error{"a window definition is not an object"};
  WindowDefinition w;
  // The braced list is evaluated in full, left to right, before the loop starts. With a missing
  // label and a mistyped width, both reads happen, but the label error is the one returned.
  for (Status s : {read_required(object, "label", w.label), read_required(object, "url", w.url),
                   read_optional(object, "title", w.title), read_optional(object, "width", w.width),
                   read_optional(object, "height", w.height), read_optional(object, "minWidth", w.min_width),
                   read_optional(object, "minHeight", w.min_height), read_optional(object, "center", w.center),
                   read_optional(object, "visible", w.visible), read_optional(object, "decorations", w.decorations),
                   read_optional(object, "transparent", w.transparent),
                   read_optional(object, "resizable", w.resizable),
                   read_optional(object, "alwaysOnTop", w.always_on_top),
                   read_optional(object, "skipTaskbar", w.skip_taskbar)}) {
    if (!s) return std::move(s).take_error();
  }
  // Runs after the loop so that the label is filled in for the message. A minimum of 0 passes,
  // while a width or height of 0 does not.
  if (w.width <= 0 || w.height <= 0 || w.min_width < 0 || w.min_height < 0) {
    return Error{"window " + w.label + " has an invalid size"};
  }
  return w;
}

}  // namespace

Result<PackagedConfig> parse_packaged_config(const Json& document) {
  if (!document.is_object()) return Error{"the configuration is not an object"};
  PackagedConfig config;
  for (Status s : {read_required(document, "productName", config.product_name),
                   read_optional(document, "version", config.version),
                   read_required(document, "identifier", config.identifier),
                   read_optional(document, "description", config.description)}) {
    if (!s) return std::move(s).take_error();
  }
  // A missing security entry, or one that is not an object, leaves the policy empty without an
  // error; a csp of the wrong type inside it does fail.
  if (auto security = document.find("security"); security != document.end() && security->is_object()) {
    if (auto s = read_optional(*security, "csp", config.content_security_policy); !s) return std::move(s).take_error();
  }
  auto windows = document.find("windows");
  // An empty array passes here and gives a configuration with no windows.
  if (windows == document.end() || !windows->is_array()) return Error{"configuration field windows is missing"};
  for (const Json& entry : *windows) {
    auto window = parse_window(entry);
    if (!window) return std::move(window).take_error();
    config.windows.push_back(std::move(window).value());
  }
  return config;
}

}  // namespace velmarind
