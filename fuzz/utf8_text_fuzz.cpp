// The UTF-8 helpers, white-space trimming, quoting, and the cut of a
// downloaded page: whatever the bytes, the results are valid UTF-8 where the
// input was, and agree with each other.
#include <cstdint>
#include <string>

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "fuzz_check.hpp"

using namespace velmarind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cut = data[0] | (data[1] << 8);
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const bool valid = is_valid_utf8(bytes);

  const std::string lossy = decode_utf8_lossy(bytes);
  FUZZ_CHECK(is_valid_utf8(lossy), "lossy decoding gives valid UTF-8");
  FUZZ_CHECK(!valid || lossy == bytes, "valid text decodes to itself");
  FUZZ_CHECK(decode_code_points(bytes).size() == utf8_char_count(bytes), "counting agrees with decoding");
  FUZZ_CHECK(decode_code_points(lossy) == decode_code_points(bytes), "replacement characters stand where they did");
  FUZZ_CHECK(is_valid_utf8(quote_debug(bytes)), "a quoted string is valid UTF-8");

  const std::size_t floor = utf8_floor_boundary(bytes, cut);
  FUZZ_CHECK(floor <= std::min(cut, bytes.size()), "the floor lies within the limit");
  FUZZ_CHECK(!valid || is_valid_utf8(bytes.substr(0, floor)), "the floor of valid text is valid");

  // A page cut at any byte: what is kept is the cut less at most one split character.
  const std::string page = bytes.substr(0, std::min(cut, bytes.size()));
  const std::size_t kept = utf8_complete_length(page);
  FUZZ_CHECK(kept <= page.size() && kept + 3 >= page.size(), "at most one split character is dropped");
  FUZZ_CHECK(!valid || is_valid_utf8(page.substr(0, kept)), "a cut of valid text stays valid");
  FUZZ_CHECK(!valid || is_valid_utf8(utf8_first_chars(lossy, cut % 300)), "an error detail stays valid");
  FUZZ_CHECK(utf8_char_count(utf8_first_chars(lossy, cut % 300)) <= cut % 300, "a detail keeps its length");

  const std::string trimmed = trim_white_space(lossy);
  FUZZ_CHECK(lossy.find(trimmed) != std::string::npos, "trimming keeps the middle byte for byte");
  FUZZ_CHECK(is_valid_utf8(trimmed), "trimmed valid text is valid");
  FUZZ_CHECK(trim_white_space(trimmed) == trimmed, "trimming twice changes nothing");
  const auto points = decode_code_points(trimmed);
  FUZZ_CHECK(points.empty() || (!is_unicode_white_space(points.front()) && !is_unicode_white_space(points.back())),
             "no white space is left at either end");
  (void)trim_white_space(bytes);
  return 0;
}
