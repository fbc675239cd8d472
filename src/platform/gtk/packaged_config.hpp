#pragma once
// The packaged configuration (app/app-config.json), compiled into the program.
// No GTK here: the build-time generator validates the file with the same code.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmarind {

struct WindowDefinition {
  std::string label;
  std::string url;  // a page of the packaged front end, relative to the origin
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct PackagedConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string content_security_policy;
  std::vector<WindowDefinition> windows;
};

// Reads the configuration; the error names the first missing or mistyped field.
Result<PackagedConfig> parse_packaged_config(const Json& document);

}  // namespace velmarind
