/*
 * Maps window labels to their texts and back; the two functions must agree, and parsing is exact,
 * with other text giving nullopt.
 */
#include "shell/command.hpp"

namespace velmarind {

const char* window_label_name(WindowLabel label) { return label == WindowLabel::kMain ? "main" : "coach"; }

std::optional<WindowLabel> parse_window_label(const std::string& text) {
  if (text == "main") return WindowLabel::kMain;
  if (text == "coach") return WindowLabel::kCoach;
  return std::nullopt;
}

}  // namespace velmarind
