// Strict base64: decoding accepts exactly the canonical encodings, and a
// refusal names an offset inside the text.
#include <cstdint>
#include <string>

#include "common/base64.hpp"
#include "fuzz_check.hpp"

using namespace velmarind;

// Tries the input first as encoded text, where success must re-encode to the identical string, and
// then as raw bytes to encode and decode back. The second check runs even when the first decode
// was refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  auto decoded = base64_decode(input);
  if (decoded) {
    FUZZ_CHECK(base64_encode(*decoded) == input, "only the canonical encoding of the bytes is accepted");
  } else {
    const std::string& error = decoded.error();
    const auto offset = error.find(", offset ");
    if (offset != std::string::npos) {
      // The marker is nine characters long, and stoull stops at the first character after the
      // digits.
      const std::size_t at = std::stoull(error.substr(offset + 9));
      FUZZ_CHECK(at < input.size(), "the refusal names a position inside the text");
    } else {
      FUZZ_CHECK(error == "Invalid input length.", "a refusal is a symbol or the length");
    }
  }

  auto round_trip = base64_decode(base64_encode(input));
  FUZZ_CHECK(round_trip && *round_trip == input, "every encoding decodes back to its bytes");
  return 0;
}
