#pragma once
#include <string>
#include <string_view>

namespace velmarind {

// Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Removes White_Space characters from both ends; the middle is kept byte for byte.
std::string trim_white_space(std::string_view text);

// ASCII letters in lower case; every other byte as it is.
std::string lower_ascii(std::string_view text);

}  // namespace velmarind
