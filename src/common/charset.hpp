#pragma once
// Text in a named character set converted to UTF-8 with glibc's iconv.
#include <string>
#include <string_view>

namespace velmarind {

// A web label ("latin1", "utf-16", "Shift_JIS") as the name iconv knows it
// decoded by, read the way browsers read it: ISO-8859-1 and US-ASCII mean
// windows-1252, UTF-16 without a byte order means little-endian.
std::string iconv_charset_for_label(std::string_view label);

struct CharsetConversion {
  enum class Outcome { kConverted, kUnsupported, kInvalid };
  Outcome outcome = Outcome::kConverted;
  std::string text;  // UTF-8 when converted
};

// With `cut`, a last character that the end of bytes split off is dropped,
// not counted as invalid.
CharsetConversion convert_to_utf8(std::string_view bytes, const std::string& iconv_charset, bool cut);

}  // namespace velmarind
