/*
 * Converts between bytes and base64 text, three bytes to four symbols, through a 24-bit group held
 * in an unsigned integer. Encoding indexes the alphabet directly; decoding uses a reverse table
 * built from it at compile time, so the two cannot disagree. Decoding checks symbols first, then
 * length, then the unused bits of the last group.
 */
#include "common/base64.hpp"

#include <array>

namespace velmarind {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  // -1 marks bytes outside the alphabet, '=' among them.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 5 bytes give (5 + 2) / 3 * 4 = 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Through unsigned char, as a negative char would spread its sign bits over the whole group.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills two symbols, the second padded with four zero bits: "M" (0x4D) splits into 19
    // and 16, giving "TQ==".
    unsigned v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  std::size_t data_len = text.size() - pad;
  // Only the trailing padding is exempt, so a '=' anywhere earlier is reported here with its
  // offset.
  for (std::size_t i = 0; i < data_len; ++i) {
    if (kTable[static_cast<unsigned char>(text[i])] < 0) {
      return Error{"Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
                   std::to_string(i) + "."};
    }
  }
  if (text.size() % 4 != 0) {
    return Error{"Invalid input length."};
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Real symbols in this group: 2 yield one byte, 3 yield two, 4 yield three.
    std::size_t n = last ? 4 - pad : 4;
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 6) | (k < n ? kTable[static_cast<unsigned char>(text[i + k])] : 0);
    out += static_cast<char>((v >> 16) & 0xFF);
    if (n > 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (n > 3) out += static_cast<char>(v & 0xFF);
    if (last && pad > 0) {
      // Bits below the last whole byte must be zero, so each byte string has a single accepted
      // spelling: "TQ==" passes, while "TR==" leaves 0x1000 and is refused at offset 1.
      unsigned spare = pad == 2 ? v & 0xFFFF : v & 0xFF;
      if (spare != 0) return Error{"Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[i + n - 1])) +
                                   ", offset " + std::to_string(i + n - 1) + "."};
    }
  }
  return out;
}

}  // namespace velmarind
