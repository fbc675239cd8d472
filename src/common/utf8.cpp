/*
 * Decodes and encodes UTF-8 and finds places to cut it. The validating, decoding and counting
 * functions each pass a callback to for_each_code_point, which runs next_sequence over the text,
 * so they agree on what one character is. The cutting functions look only at the top bits of bytes
 * and leave validity to the caller.
 */
#include "common/utf8.hpp"

namespace velmarind {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence at bytes[i], or 0 with `invalid_len` set to the
// maximal invalid subpart to skip.
std::size_t next_sequence(std::string_view s, std::size_t i, char32_t& cp, std::size_t& invalid_len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  invalid_len = 1;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t need;
  // The limits apply to the second byte alone: E0 and F0 raise the lower one to refuse overlong
  // forms, ED lowers the upper one to refuse surrogates, and F4 lowers it to stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      invalid_len = k;
      return 0;
    }
    unsigned char t = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h) {
      // In E2 82 41 the mismatch is at k = 2: the two bytes before it are skipped as one unit and
      // 41 is decoded afresh.
      invalid_len = k;
      return 0;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  return need + 1;
}

// The flag passed to fn tells a U+FFFD really present in the text from one put in for invalid
// bytes. invalid_len is at least 1, so the loop always advances.
template <class Fn>
void for_each_code_point(std::string_view s, Fn&& fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    std::size_t invalid_len = 0;
    std::size_t len = next_sequence(s, i, cp, invalid_len);
    if (len == 0) {
      fn(kReplacement, false);
      i += invalid_len;
    } else {
      fn(cp, true);
      i += len;
    }
  }
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  for_each_code_point(bytes, [&](char32_t, bool ok) { valid = valid && ok; });
  return valid;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](char32_t cp, bool) { append_utf8(out, cp); });
  return out;
}

std::vector<char32_t> decode_code_points(std::string_view bytes) {
  std::vector<char32_t> out;
  out.reserve(bytes.size());
  for_each_code_point(bytes, [&](char32_t cp, bool) { out.push_back(cp); });
  return out;
}

std::size_t utf8_char_count(std::string_view bytes) {
  std::size_t n = 0;
  for_each_code_point(bytes, [&](char32_t, bool) { ++n; });
  return n;
}

std::size_t utf8_floor_boundary(std::string_view bytes, std::size_t max_bytes) {
  if (max_bytes >= bytes.size()) return bytes.size();
  // bytes[i] is the first byte left out, so the cut is clean when that byte begins a character:
  // "aé" cut at 2 gives 1.
  std::size_t i = max_bytes;
  // Step back over continuation bytes to the start of the character that crosses the cut.
  while (i > 0 && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) --i;
  return i;
}

namespace {

// Bytes of the character a UTF-8 lead byte begins (1 for bytes that begin none).
std::size_t sequence_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::size_t utf8_complete_length(std::string_view bytes) {
  // Four steps back reach the lead byte of the longest character. For 61 E2 82, E2 at 1 needs 3
  // bytes, 1 + 3 exceeds 3, and the result is 1.
  std::size_t start = bytes.size();
  for (int back = 0; back < 4 && start > 0; ++back) {
    --start;
    unsigned char byte = static_cast<unsigned char>(bytes[start]);
    if ((byte & 0xC0) == 0x80) continue;
    return start + sequence_length(byte) > bytes.size() ? start : bytes.size();
  }
  return bytes.size();
}

std::string utf8_first_chars(const std::string& text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls just before the first character too many, so the last one kept has its
    // continuation bytes.
    if (chars++ == max_chars) return text.substr(0, i);
  }
  return text;
}

}  // namespace velmarind
