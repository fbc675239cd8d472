/*
 * Trims Unicode white space from UTF-8 text and lowers ASCII letters. Trimming works inward from
 * both ends: code_point_at decodes one character, is_unicode_white_space tests it, and the first
 * character that fails the test stops that side.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cctype>

#include "common/utf8.hpp"

namespace velmarind {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

namespace {

// Decodes the character starting at i (valid UTF-8 assumed where White_Space is involved).
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto cps = decode_code_points(s.substr(i, std::min<std::size_t>(4, s.size() - i)));
  char32_t cp = cps.empty() ? 0 : cps.front();
  std::string enc;
  append_utf8(enc, cp);
  // A U+FFFD that is not spelled out in the text stands for invalid bytes; it advances 1 byte, not
  // the 3 of its own encoding.
  len = (cp == 0xFFFD && s.substr(i, 3) != enc) ? 1 : enc.size();
  return cp;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    char32_t cp = code_point_at(text, begin, len);
    if (!is_unicode_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t len = 0;
    char32_t cp = code_point_at(text, start, len);
    // In "a \x80" start steps back to the space, but 1 + 1 is not 3, so the stray byte stays and
    // ends the trim.
    if (start + len != end || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace velmarind
