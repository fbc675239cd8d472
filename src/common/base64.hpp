#pragma once
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velmarind {

// Standard alphabet with padding.
std::string base64_encode(std::string_view bytes);

// Strict standard base64: padding required, no white space, canonical trailing bits.
// The error names the first offending position.
Result<std::string> base64_decode(std::string_view text);

}  // namespace velmarind
