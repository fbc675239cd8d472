#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmarind {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view bytes);

// Code points of text; invalid sequences count as U+FFFD.
std::vector<char32_t> decode_code_points(std::string_view bytes);

// Number of characters (code points) in text.
std::size_t utf8_char_count(std::string_view bytes);

// Longest prefix of at most max_bytes that does not end inside a character.
std::size_t utf8_floor_boundary(std::string_view bytes, std::size_t max_bytes);

// Length of bytes without a last character that a cut split off short, so a
// cut of valid UTF-8 stays valid.
std::size_t utf8_complete_length(std::string_view bytes);

// The first max_chars characters of valid UTF-8 text.
std::string utf8_first_chars(const std::string& text, std::size_t max_chars);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace velmarind
